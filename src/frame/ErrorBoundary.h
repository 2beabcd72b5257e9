#pragma once
// Wraps one screen's content. When building or drawing the content fails the
// boundary records a diagnostic and shows a recovery panel in its place; the
// rest of the window keeps working.

#include <QJsonObject>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedLayout;

namespace qy {

class FrameController;

class ErrorBoundary : public QWidget
{
    Q_OBJECT
public:
    using Factory = std::function<QWidget *()>;
    ErrorBoundary(const QString &name, Factory factory, FrameController &frame, QWidget *parent = nullptr);

    QString name() const { return m_name; }
    QWidget *content() const { return m_content; }
    bool failed() const { return m_failed; }
    void setFactory(Factory factory) { m_factory = std::move(factory); }
    // Builds (or rebuilds) the content; a failure shows the panel.
    void load();
    // Reports a failure of the content (build or draw).
    void fail(const QString &message, const QString &stack = QString());
    // The diagnostic context: screen, role, workspace, team, manager, config version.
    QJsonObject context() const;
    // The boundary that contains a widget, if any.
    static ErrorBoundary *enclosing(QObject *object);

signals:
    void returnToAgentRequested();
    void reloadRequested();

private:
    QWidget *buildPanel();
    QJsonObject lastEntry() const;

    QString m_name;
    Factory m_factory;
    FrameController &m_frame;
    QStackedLayout *m_stack;
    QWidget *m_content = nullptr;
    QWidget *m_panel = nullptr;
    QLabel *m_message = nullptr;
    bool m_failed = false;
    QString m_lastMessage;
    QString m_lastStack;
};

} // namespace qy
