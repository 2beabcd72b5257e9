#pragma once
// The policy area of the administration screen, top to bottom: the "Policy
// Pack" editor, the collapsible "Smart Policy Routing" panel (library,
// routing and compression settings, conflicts), and the two cards that
// import a file into the pack or fetch a knowledge-base page. The widgets
// draw the policy library's state and forward every action to it; on a
// device without the manager role each action refuses with the view-only
// message and the text fields are read-only.

#include <QWidget>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qy {

class FrameController;
class PolicyLibrary;
class PolicyRoutingPanel;

class PolicyAdminPanel : public QWidget
{
    Q_OBJECT
public:
    PolicyAdminPanel(FrameController &frame, PolicyLibrary &policy, QWidget *parent = nullptr);

    void setCompact(bool compact);
    QPlainTextEdit *packEditor() const { return m_editor; }
    PolicyRoutingPanel *routingPanel() const { return m_routing; }

    // "{n} chars • Source: {source mode}" under the editor.
    static QString packSummary(const QString &packText, const QString &sourceMode);

private:
    QWidget *buildPackCard();
    QWidget *buildImportCard();
    QWidget *buildFetchCard();
    void refreshPack();
    void refreshRole();
    void importPackFile();

    FrameController &m_frame;
    PolicyLibrary &m_policy;
    QPlainTextEdit *m_editor = nullptr;
    QLabel *m_packSummary = nullptr;
    PolicyRoutingPanel *m_routing = nullptr;
    QBoxLayout *m_cardsRow = nullptr;
    QLineEdit *m_url = nullptr;
    QPushButton *m_fetch = nullptr;
    QPushButton *m_clearPolicy = nullptr;
    bool m_compact = false;
};

} // namespace qy
