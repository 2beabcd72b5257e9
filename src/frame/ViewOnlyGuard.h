#pragma once
// On a device without the manager role the administration screen is
// view-only: every click, change and input inside it is stopped before it
// reaches its target, except in the regions marked as allowed. Regions are
// marked with dynamic properties set to true:
//   quillViewOnlyAllowed          the widget or an ancestor: always allowed
//   quillAgentLocalAdminConfig    inputs inside it are allowed
//   quillAgentManagedConfigSetup  inputs and buttons inside it are allowed
// The actions themselves check the role too; this guard only keeps the
// widgets from reacting.

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;
class QEvent;

namespace qy {

class ViewOnlyGuard : public QObject
{
    Q_OBJECT
public:
    // isActive: whether the guard applies now (the device lacks the manager role).
    ViewOnlyGuard(QWidget *root, std::function<bool()> isActive, QObject *parent = nullptr);
    ~ViewOnlyGuard() override;

    // Whether an event aimed at this widget would pass the guard.
    static bool allows(QWidget *target, QWidget *root);

signals:
    void blocked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_root;
    std::function<bool()> m_isActive;
};

} // namespace qy
