/*
 * Shows the policy library and its routing settings in a collapsible admin panel: count chips,
 * routing and maximum selectors, transcript compression selectors, import, add and clear buttons,
 * the card list and a conflict panel. The content comes from buildContent through
 * CollapsiblePanel, and m_content, a QPointer, becomes null once that content is destroyed, so
 * every refresh method then updates the badge or nothing. Edits pass through mayEdit and go to
 * PolicyLibrary, whose libraryChanged, routingChanged and packChanged signals drive
 * refreshLibrary, refreshRouting and refreshPackAction. Compression options are read from and
 * saved to the settings store directly.
 */
#include "policy/PolicyRoutingPanel.h"

#include "common/JsText.h"
#include "frame/FlowLayout.h"
#include "frame/FrameController.h"
#include "host/Async.h"
#include "policy/PolicyCard.h"
#include "policy/PolicyCardListView.h"
#include "policy/PolicyConflictPanel.h"
#include "policy/PolicyLibrary.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "transcript/TranscriptCompression.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace qy {

namespace {

// The preset counts in ascending order, which selectValue relies on when inserting a value that is
// not among them.
const QList<int> &maxInjectedChoices()
{
    static const QList<int> choices = {5, 8, 10, 12, 15};
    return choices;
}

// Selects the entry holding value; a value that is none of the choices (one
// set by a managed configuration, say) gets an entry of its own in order, so
// the list always shows what is in force.
void selectValue(QComboBox *combo, int value, const std::function<QString(int)> &label)
{
    int at = combo->findData(value);
    // Walks to the first entry whose value is not below value and inserts there: with entries 5,
    // 8, 10, 12, 15 and value 9, it passes 5 and 8 and puts "9 matched policies" at index 2. A
    // value above all goes last, and the inserted entry stays in the list afterwards.
    if (at < 0) {
        at = 0;
        while (at < combo->count() && combo->itemData(at).toInt() < value)
            ++at;
        combo->insertItem(at, label(value), value);
    }
    combo->setCurrentIndex(at);
}

QString matchedPoliciesLabel(int n) { return QString::number(n) + QStringLiteral(" matched policies"); }
// Digits are grouped with groupedEnUs, while the badge and chips use groupedLocale.
QString thresholdLabel(int n) { return groupedEnUs(n) + QStringLiteral(" characters"); }

// A field that keeps its label, input and help at the top of its grid cell
// when a neighbour in the row is taller (a longer help text, a button), so
// the inputs of one row line up.
Field *topAligned(Field *field)
{
    // Only a box layout gets the trailing stretch; a field with any other layout comes back
    // unchanged.
    if (auto *box = qobject_cast<QBoxLayout *>(field->layout()))
        box->addStretch(1);
    return field;
}

QComboBox *makeCombo(const QString &objectName, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    return combo;
}

} // namespace

// The content exists only once the callback given to CollapsiblePanel has run buildContent, so the
// constructor touches none of its widgets; m_compact is recorded from the frame for that build.
PolicyRoutingPanel::PolicyRoutingPanel(FrameController &frame, PolicyLibrary &policy, QWidget *parent)
    : CollapsiblePanel(QStringLiteral("Smart Policy Routing"),
                       QStringLiteral("Store large policy libraries while Manager QA injects only the top matched "
                                      "policy cards for each review. This keeps audits faster and reduces policy "
                                      "contradiction risk."),
                       [this] { return buildContent(); }, parent)
    , m_frame(frame)
    , m_policy(policy)
    , m_compact(frame.compact())
{
    setObjectName(QStringLiteral("smartPolicyRoutingPanel"));
    SettingsStore *store = frame.context().store;
    // The panel opens or closes even when saving the open state fails; the store error is only
    // shown.
    connect(this, &CollapsiblePanel::toggleRequested, this, [this, store](bool open) {
        setOpen(open);
        try {
            store->writeFlag(key::adminSmartPolicyRoutingOpen, open);
        } catch (const StoreError &e) {
            m_frame.showError(QString::fromUtf8(e.what()));
        }
    });
    connect(&policy, &PolicyLibrary::libraryChanged, this, &PolicyRoutingPanel::refreshLibrary);
    connect(&policy, &PolicyLibrary::routingChanged, this, &PolicyRoutingPanel::refreshRouting);
    // Typing in the Policy Pack only decides whether the pack can be added;
    // the card list is not touched.
    connect(&policy, &PolicyLibrary::packChanged, this, &PolicyRoutingPanel::refreshPackAction);
    // A missing flag opens the panel.
    setOpen(store->readFlagDefault(key::adminSmartPolicyRoutingOpen, true));
    // Sets the badge at once; the other widgets are filled when buildContent runs.
    refreshLibrary();
}

QString PolicyRoutingPanel::badgeText(int count) { return groupedLocale(count) + QStringLiteral(" loaded"); }

QString PolicyRoutingPanel::scrollNoteText(int count)
{
    return QStringLiteral("Scroll to view all ") + groupedLocale(count) + QStringLiteral(" loaded policy cards.");
}

const QList<int> &PolicyRoutingPanel::thresholdChoices()
{
    static const QList<int> choices = {8000, 12000, 16000, 22000};
    return choices;
}

// m_list lives inside the content, so it is handed out only while m_content exists; otherwise
// null.
PolicyCardListView *PolicyRoutingPanel::cardList() const { return m_content ? m_list : nullptr; }

// Every edit path asks this first, and the change is skipped when it returns false.
bool PolicyRoutingPanel::mayEdit() { return m_frame.ensureCanEditAdmin(); }

QWidget *PolicyRoutingPanel::buildContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("smartPolicyRoutingContent"));
    auto *l = new QVBoxLayout(content);
    l->setContentsMargins(0, 4, 0, 0);
    l->setSpacing(12);

    // Chips
    auto *chips = new QWidget(content);
    auto *flow = new FlowLayout(chips, 8, 8);
    m_activeChip = new Pill(QString(), Tone::Success, chips);
    m_activeChip->setObjectName(QStringLiteral("policyActiveChip"));
    m_archivedChip = new Pill(QString(), Tone::Neutral, chips);
    m_archivedChip->setObjectName(QStringLiteral("policyArchivedChip"));
    m_storedChip = new Pill(QString(), Tone::Neutral, chips);
    m_storedChip->setObjectName(QStringLiteral("policyStoredChip"));
    m_routingChip = new Pill(QString(), Tone::Success, chips);
    m_routingChip->setObjectName(QStringLiteral("policyRoutingChip"));
    // The chips start without text; refreshLibrary and refreshRouting set their text and tone.
    for (Pill *p : {m_activeChip, m_archivedChip, m_storedChip, m_routingChip})
        flow->addWidget(p);
    l->addWidget(chips);

    // Routing settings and the library import
    m_routingGrid = new FieldGrid(content);
    m_routingCombo = makeCombo(QStringLiteral("policyRoutingSelect"), m_routingGrid);
    // The item data is the bool that refreshRouting finds with findData and the handler passes to
    // setRoutingEnabled.
    m_routingCombo->addItem(QStringLiteral("On \u2022 route matched policies"), true);
    m_routingCombo->addItem(QStringLiteral("Off \u2022 use active policy text only"), false);
    m_routingGrid->addField(topAligned(new Field(QStringLiteral("Policy routing"), m_routingCombo,
                                      QStringLiteral("When enabled, Manager QA uses matched policy cards instead of "
                                                     "injecting the full policy warehouse."),
                                      4, m_routingGrid)));
    m_maxCombo = makeCombo(QStringLiteral("policyMaxInjectedSelect"), m_routingGrid);
    for (int n : maxInjectedChoices())
        m_maxCombo->addItem(matchedPoliciesLabel(n), n);
    m_routingGrid->addField(topAligned(new Field(QStringLiteral("Max policies injected per QA"), m_maxCombo,
                                      QStringLiteral("Recommended: 5 to 10. Emergency maximum: 15."), 4,
                                      m_routingGrid)));
    auto *importButton = makeButton(QStringLiteral("Choose policy files"),
                                    QStringLiteral("importPolicyLibraryButton"), nullptr, m_routingGrid);
    m_routingGrid->addField(topAligned(new Field(QStringLiteral("Import policy article to library"), importButton,
                                      QStringLiteral("Adds the file as a separate policy card without replacing the "
                                                     "current active policy pack."),
                                      4, m_routingGrid)));
    l->addWidget(m_routingGrid);

    // Long-transcript compression
    m_compressionGrid = new FieldGrid(content);
    m_compressionCombo = makeCombo(QStringLiteral("compressionEnabledSelect"), m_compressionGrid);
    m_compressionCombo->addItem(QStringLiteral("On \u2022 preserve evidence lines for long calls"), true);
    m_compressionCombo->addItem(QStringLiteral("Off \u2022 always send full transcript"), false);
    m_compressionGrid->addField(topAligned(new Field(QStringLiteral("Long transcript smart compression"), m_compressionCombo,
                                          QStringLiteral("Extractive only. It keeps original transcript lines and "
                                                         "never creates a summary before AI generation."),
                                          6, m_compressionGrid)));
    m_thresholdCombo = makeCombo(QStringLiteral("compressionThresholdSelect"), m_compressionGrid);
    for (int n : thresholdChoices())
        m_thresholdCombo->addItem(thresholdLabel(n), n);
    m_compressionGrid->addField(topAligned(new Field(QStringLiteral("Compression threshold"), m_thresholdCombo,
                                          QStringLiteral("Only calls above this size use extractive compression. "
                                                         "Short calls stay untouched."),
                                          6, m_compressionGrid)));
    l->addWidget(m_compressionGrid);
    // Applies the compact state recorded before the content existed, including one set by
    // setCompact while the panel was closed.
    m_routingGrid->setCompact(m_compact);
    m_compressionGrid->setCompact(m_compact);

    // Actions
    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_addButton = makeButton(QStringLiteral("Add current policy text to library"),
                             QStringLiteral("addPolicyToLibraryButton"), "primary", content);
    m_clearButton = makeButton(QStringLiteral("Clear policy library"), QStringLiteral("clearPolicyLibraryButton"),
                               "danger", content);
    actions->addWidget(m_addButton);
    actions->addWidget(m_clearButton);
    actions->addStretch(1);
    l->addLayout(actions);

    // The card list, or the empty-library text
    m_list = new PolicyCardListView(content);
    m_list->setCompact(m_compact);
    l->addWidget(m_list);
    m_emptyText = makeLabel(QStringLiteral("No policy cards stored yet. Add your current policy text or import "
                                           "separate KB articles to build an 80+ policy library without stuffing "
                                           "every policy into every QA prompt."),
                            "muted", content);
    m_emptyText->setObjectName(QStringLiteral("policyLibraryEmpty"));
    l->addWidget(m_emptyText);
    m_scrollNote = makeLabel(QString(), "help", content);
    m_scrollNote->setObjectName(QStringLiteral("policyLibraryScrollNote"));
    l->addWidget(m_scrollNote);

    m_conflicts = new PolicyConflictPanel(m_frame, m_policy, content);
    l->addWidget(m_conflicts);

    // activated fires only for a user's choice, not for setCurrentIndex in the refresh methods, so
    // refreshing never saves. The refresh after the edit puts the combo back to the stored value
    // when mayEdit refused the change.
    connect(m_routingCombo, &QComboBox::activated, this, [this](int i) {
        if (mayEdit())
            m_policy.setRoutingEnabled(m_routingCombo->itemData(i).toBool());
        refreshRouting();
    });
    connect(m_maxCombo, &QComboBox::activated, this, [this](int i) {
        if (mayEdit())
            m_policy.setMaxInjected(m_maxCombo->itemData(i).toInt());
        refreshRouting();
    });
    // Either combo saves both values from the current selections together. After a store error, or
    // a refused edit, refreshCompression resets both combos from the store.
    auto saveCompression = [this] {
        if (mayEdit()) {
            CompressionOptions options;
            options.enabled = m_compressionCombo->currentData().toBool();
            options.threshold = m_thresholdCombo->currentData().toInt();
            try {
                saveCompressionOptions(*m_frame.context().store, options);
            } catch (const StoreError &e) {
                m_frame.showError(QString::fromUtf8(e.what()));
            }
        }
        refreshCompression();
    };
    connect(m_compressionCombo, &QComboBox::activated, this, saveCompression);
    connect(m_thresholdCombo, &QComboBox::activated, this, saveCompression);
    connect(importButton, &QPushButton::clicked, this, &PolicyRoutingPanel::importToLibrary);
    connect(m_addButton, &QPushButton::clicked, this, [this] {
        if (mayEdit())
            m_policy.addPackToLibrary();
    });
    connect(m_clearButton, &QPushButton::clicked, this, [this] {
        if (mayEdit())
            m_policy.requestClearLibrary();
    });
    connect(m_list, &PolicyCardListView::toggleArchivedRequested, this, [this](const QString &id) {
        if (mayEdit())
            m_policy.toggleArchived(id);
    });
    connect(m_list, &PolicyCardListView::removeRequested, this, [this](const QString &id) {
        if (mayEdit())
            m_policy.requestRemoveCard(id);
    });

    // Set before the refresh calls, which all return early while m_content is null.
    m_content = content;
    refreshLibrary();
    refreshRouting();
    refreshPackAction();
    refreshCompression();
    return content;
}

// Does nothing without edit rights, without a file picker in the frame context, or when the picker
// returns no paths; otherwise the import runs asynchronously through launch.
void PolicyRoutingPanel::importToLibrary()
{
    if (!mayEdit())
        return;
    FileOpen *picker = m_frame.context().fileOpen;
    if (!picker)
        return;
    const QStringList paths =
        picker->openFiles(QStringLiteral("Import policy articles to library"),
                          {QStringLiteral("Policy files (*.txt *.md *.json *.pdf)")});
    if (!paths.isEmpty())
        launch(m_policy.importLibraryFiles(paths));
}

void PolicyRoutingPanel::refreshLibrary()
{
    const PolicyLibraryCounts counts = m_policy.counts();
    // Set even while closed, so the collapsed header still shows the count, in Warning tone for an
    // empty library.
    setBadge(badgeText(counts.total), counts.total > 0 ? Tone::Success : Tone::Warning);
    if (!m_content)
        return;
    m_activeChip->setPillText(QStringLiteral("Active policies \u2022 ") + groupedLocale(counts.active));
    m_activeChip->setTone(counts.active > 0 ? Tone::Success : Tone::Warning);
    m_archivedChip->setPillText(QStringLiteral("Archived \u2022 ") + groupedLocale(counts.archived));
    m_storedChip->setPillText(QStringLiteral("Stored \u2022 ") + groupedLocale(counts.total) + QStringLiteral(" / ")
                              + groupedLocale(kPolicyLibraryCap));
    m_clearButton->setEnabled(m_policy.canClearLibrary());
    m_list->setCards(m_policy.library());
    // The list and the empty-library text are shown alternately, by whether any card is stored.
    m_list->setVisible(counts.total > 0);
    m_emptyText->setVisible(counts.total == 0);
    m_scrollNote->setText(scrollNoteText(counts.total));
    // The note's text is always updated, but it is visible only above scrollNoteAbove cards.
    m_scrollNote->setVisible(counts.total > scrollNoteAbove);
}

void PolicyRoutingPanel::refreshRouting()
{
    if (!m_content)
        return;
    const bool on = m_policy.routingEnabled();
    m_routingChip->setPillText(QStringLiteral("Routing \u2022 ") + (on ? QStringLiteral("On") : QStringLiteral("Off")));
    m_routingChip->setTone(on ? Tone::Success : Tone::Warning);
    // Looks the bool up in the item data, matching the two entries made in buildContent.
    m_routingCombo->setCurrentIndex(m_routingCombo->findData(on));
    // A stored maximum outside the presets, such as 9, gets an entry of its own.
    selectValue(m_maxCombo, m_policy.maxInjected(), matchedPoliciesLabel);
}

void PolicyRoutingPanel::refreshPackAction()
{
    // Only the add button depends on the Policy Pack text; the card list is left alone.
    if (m_content)
        m_addButton->setEnabled(m_policy.canAddPackToLibrary());
}

void PolicyRoutingPanel::refreshCompression()
{
    if (!m_content)
        return;
    // Reads the store each time, so after a failed save the combos show what is still stored.
    const CompressionOptions options = loadCompressionOptions(*m_frame.context().store);
    m_compressionCombo->setCurrentIndex(m_compressionCombo->findData(options.enabled));
    selectValue(m_thresholdCombo, int(options.threshold), thresholdLabel);
}

void PolicyRoutingPanel::setCompact(bool compact)
{
    // Kept even while closed, so buildContent applies it when the content is made.
    m_compact = compact;
    if (!m_content)
        return;
    m_routingGrid->setCompact(compact);
    m_compressionGrid->setCompact(compact);
    m_list->setCompact(compact);
}

} // namespace qy
