/*
 * Builds the policy admin area and keeps its widgets in step with PolicyLibrary in both
 * directions. Edits in the pack editor and the URL field are written to the library after the
 * frame's admin-edit check. The library's packChanged signal calls refreshPack, which writes
 * library values back into the widgets only where they differ. Role changes from the frame switch
 * the fields between read-only and editable through refreshRole. Layout changes reach setCompact,
 * which resizes the editor, stacks or lines up the import and fetch cards, and passes the mode on
 * to the routing panel. The import, fetch and clear actions each check ensureCanEditAdmin before
 * calling the library.
 */
#include "policy/PolicyAdminPanel.h"

#include "common/JsText.h"
#include "frame/FrameController.h"
#include "frame/SharedWidgets.h"
#include "host/Async.h"
#include "policy/PolicyLibrary.h"
#include "policy/PolicyRoutingPanel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

namespace qy {

namespace {

// The filter list given to the file picker in importPackFile.
const QStringList kPolicyFileFilters = {QStringLiteral("Policy files (*.txt *.md *.json *.pdf)")};

// The editor's height for a number of text rows, never below the floor.
int editorHeight(const QPlainTextEdit *editor, int rows, int floor)
{
    const int text = editor->fontMetrics().lineSpacing() * rows;
    const int chrome = int(editor->document()->documentMargin() * 2) + editor->frameWidth() * 2 + 18;
    return std::max(floor, text + chrome);
}

} // namespace

// The count is the text's length in UTF-16 code units, formatted by groupedLocale.
QString PolicyAdminPanel::packSummary(const QString &packText, const QString &sourceMode)
{
    return groupedLocale(double(packText.size())) + QStringLiteral(" chars \u2022 Source: ") + sourceMode;
}

// Every widget is built before the connections and the first refresh, because refreshPack and
// refreshRole dereference m_editor, m_url, m_fetch and m_packSummary.
PolicyAdminPanel::PolicyAdminPanel(FrameController &frame, PolicyLibrary &policy, QWidget *parent)
    : QWidget(parent), m_frame(frame), m_policy(policy)
{
    setObjectName(QStringLiteral("policyAdminArea"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(16);
    l->addWidget(buildPackCard());
    m_routing = new PolicyRoutingPanel(frame, policy, this);
    l->addWidget(m_routing);
    auto *row = new QWidget(this);
    m_cardsRow = new QBoxLayout(QBoxLayout::LeftToRight, row);
    m_cardsRow->setContentsMargins(0, 0, 0, 0);
    m_cardsRow->setSpacing(16);
    m_cardsRow->addWidget(buildImportCard(), 1);
    m_cardsRow->addWidget(buildFetchCard(), 1);
    l->addWidget(row);

    // The library reports its own errors and notices; the frame shows them.
    connect(&policy, &PolicyLibrary::errorChanged, this, [this](const QString &text) { m_frame.showError(text); });
    connect(&policy, &PolicyLibrary::notify, this,
            [this](const QString &text, const QString &tone) { m_frame.notify(tone, text); });
    // Any pack, URL or fetching-state change in the library redraws the editor, the summary, the
    // URL field and the Fetch button.
    connect(&policy, &PolicyLibrary::packChanged, this, &PolicyAdminPanel::refreshPack);
    connect(&frame, &FrameController::changed, this, &PolicyAdminPanel::refreshRole);
    connect(&frame, &FrameController::layoutChanged, this, &PolicyAdminPanel::setCompact);
    refreshPack();
    refreshRole();
    // m_compact is set to the opposite of the frame's mode so that setCompact's early return
    // cannot skip the first sizing; m_routing must already exist here.
    m_compact = !frame.compact();
    setCompact(frame.compact());
}

QWidget *PolicyAdminPanel::buildPackCard()
{
    auto *card = new Card(QStringLiteral("Policy Pack"),
                          QStringLiteral("This text is injected into both wrap generation and QA prompts. Structured "
                                         "policy text gives stricter enforcement."),
                          false, this);
    card->setObjectName(QStringLiteral("policyPackCard"));
    m_editor = new QPlainTextEdit(card);
    m_editor->setObjectName(QStringLiteral("policyPackEditor"));
    m_editor->setAccessibleName(QStringLiteral("Policy Pack"));
    m_editor->setPlaceholderText(QStringLiteral(
        "Refund steps...\nIdentity verification rules...\nEscalation paths...\nProhibited promises..."));
    m_editor->setTabChangesFocus(true);
    card->body()->addWidget(m_editor);
    m_packSummary = makeLabel(QString(), "help", card);
    m_packSummary->setObjectName(QStringLiteral("policyPackSummary"));
    card->body()->addWidget(m_packSummary);
    // This also fires when refreshPack calls setPlainText; the equality check drops that echo.
    // When the role check refuses, refreshPack restores the library's text, and the resulting
    // signal returns at the equality check.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_editor->toPlainText();
        if (text == m_policy.packText())
            return; // the editor was brought up to date from the library
        if (!m_frame.ensureCanEditAdmin()) {
            refreshPack();
            return;
        }
        m_policy.setPackText(text);
    });
    return card;
}

QWidget *PolicyAdminPanel::buildImportCard()
{
    auto *card = new Card(QStringLiteral("Import Policy File"),
                          QStringLiteral("TXT, MD, JSON, and text-based PDF files are supported. PDFs extract text "
                                         "only and ignore images."),
                          false, this);
    card->setObjectName(QStringLiteral("importPolicyFileCard"));
    auto *button = makeButton(QStringLiteral("Choose policy file"), QStringLiteral("importPolicyFileButton"), nullptr,
                              card);
    auto *row = new QHBoxLayout;
    row->addWidget(button);
    row->addStretch(1);
    card->body()->addLayout(row);
    card->body()->addStretch(1);
    connect(button, &QPushButton::clicked, this, &PolicyAdminPanel::importPackFile);
    return card;
}

QWidget *PolicyAdminPanel::buildFetchCard()
{
    auto *card = new Card(QStringLiteral("Fetch from Knowledge Base URL"),
                          QStringLiteral("Some KBs block direct fetch because of CORS, so manual paste remains the "
                                         "fallback."),
                          false, this);
    card->setObjectName(QStringLiteral("fetchPolicyUrlCard"));
    m_url = new QLineEdit(card);
    m_url->setObjectName(QStringLiteral("policyUrlField"));
    m_url->setAccessibleName(QStringLiteral("Knowledge base URL"));
    m_url->setPlaceholderText(QStringLiteral("https://support.example.com/articles/refund-policy"));
    card->body()->addWidget(m_url);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_fetch = makeButton(QStringLiteral("Fetch"), QStringLiteral("fetchPolicyUrlButton"), nullptr, card);
    m_clearPolicy = makeButton(QStringLiteral("Clear policy"), QStringLiteral("clearPolicyButton"), "danger", card);
    row->addWidget(m_fetch);
    row->addWidget(m_clearPolicy);
    row->addStretch(1);
    card->body()->addLayout(row);
    // Any change but our own write-back (which runs with signals blocked):
    // typing, an input method or an assistive tool.
    connect(m_url, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_frame.ensureCanEditAdmin()) {
            refreshPack();
            return;
        }
        m_policy.setPolicyUrl(text);
    });
    // Pressing Enter goes through the Fetch button, so it gets the same role check as a click.
    connect(m_url, &QLineEdit::returnPressed, m_fetch, &QPushButton::click);
    connect(m_fetch, &QPushButton::clicked, this, [this] {
        if (m_frame.ensureCanEditAdmin())
            launch(m_policy.fetchKnowledgeBase());
    });
    connect(m_clearPolicy, &QPushButton::clicked, this, [this] {
        if (m_frame.ensureCanEditAdmin())
            m_policy.clearPolicy();
    });
    return card;
}

// The role check comes before any dialog. A context without a file picker, or a cancelled dialog
// (an empty optional), does nothing.
void PolicyAdminPanel::importPackFile()
{
    if (!m_frame.ensureCanEditAdmin())
        return;
    FileOpen *picker = m_frame.context().fileOpen;
    if (!picker)
        return;
    const std::optional<QString> path = picker->openFile(QStringLiteral("Import policy file"), kPolicyFileFilters);
    if (path)
        launch(m_policy.importPackFile(*path));
}

void PolicyAdminPanel::refreshPack()
{
    // The summary is rebuilt on every call because the source mode can change without the text
    // changing.
    const QString text = m_policy.packText();
    // Only a change from elsewhere (an import, a fetch, "Clear policy", the
    // optimizer) replaces the editor's text; typing never comes back here.
    if (m_editor->toPlainText() != text)
        m_editor->setPlainText(text);
    m_packSummary->setText(packSummary(text, m_policy.sourceMode()));
    if (m_url->text() != m_policy.policyUrl()) {
        const QSignalBlocker quiet(m_url);
        m_url->setText(m_policy.policyUrl());
    }
    // The Fetch button follows isFetching at each refresh.
    m_fetch->setEnabled(!m_policy.isFetching());
}

// Widgets are touched only when their state actually differs.
void PolicyAdminPanel::refreshRole()
{
    // Agents read the pack and the URL (select, copy, scroll) but can't
    // change them; the buttons refuse with the view-only message.
    const bool readOnly = !m_frame.isManager();
    if (m_editor->isReadOnly() != readOnly)
        m_editor->setReadOnly(readOnly);
    if (m_url->isReadOnly() != readOnly)
        m_url->setReadOnly(readOnly);
}

// The early return skips repeated layout signals; the first call is forced by the constructor's
// inverted m_compact.
void PolicyAdminPanel::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    m_editor->ensurePolished(); // the style sheet's font decides the row height
    // Compact mode uses 12 rows with a 220-pixel floor; wide mode uses 14 rows with a 280-pixel
    // floor.
    m_editor->setFixedHeight(compact ? editorHeight(m_editor, 12, 220) : editorHeight(m_editor, 14, 280));
    m_cardsRow->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_routing->setCompact(compact);
}

} // namespace qy
