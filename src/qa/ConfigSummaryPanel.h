#pragma once
// "Configuration Summary" on the manager screen: the workspace, the
// configuration version in force, whether an AI key is present (never the
// key), the provider, endpoint, model and detail level, the configuration
// status, and "Refresh config" once the configuration sync provides it.

#include "frame/SharedWidgets.h"

#include <functional>

class QHBoxLayout;
class QLineEdit;

namespace qy {

class FieldGrid;
class FlowLayout;
class FrameController;
class QaRun;

class ConfigSummaryPanel : public Card
{
    Q_OBJECT
public:
    ConfigSummaryPanel(FrameController &frame, QaRun &qa, QWidget *parent = nullptr);
    void setCompact(bool compact);
    void refresh();
    // The manual full configuration fetch; the button shows once it is set.
    void setRefreshAction(std::function<void()> action);

private:
    void alignFields();
    QLineEdit *addField(const QString &label, const QString &help, const QString &objectName, int span);

    FrameController &m_frame;
    QaRun &m_qa;
    FieldGrid *m_grid;
    QList<Field *> m_fields;
    QLineEdit *m_workspace = nullptr;
    QLineEdit *m_version = nullptr;
    QLineEdit *m_key = nullptr;
    QLineEdit *m_provider = nullptr;
    QLineEdit *m_baseUrl = nullptr;
    QLineEdit *m_model = nullptr;
    QLineEdit *m_detail = nullptr;
    QPushButton *m_refresh = nullptr;
    QWidget *m_pills = nullptr;
    FlowLayout *m_pillLayout = nullptr;
    std::function<void()> m_refreshAction;
};

} // namespace qy
