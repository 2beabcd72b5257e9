/*
 * Shows the policy library's current conflicts inside a collapsible panel. A badge with the count
 * is redrawn whenever the library emits conflictsChanged. Once the content is built lazily, the
 * panel also holds an export button and a column of boxes for the first boxesShown conflicts. The
 * open state is read from and written to the settings store. refresh is the one path that redraws
 * both badge and boxes. buildContent sets m_content and m_boxes before calling it, so until then
 * refresh updates only the badge.
 */
#include "policy/PolicyConflictPanel.h"

#include "common/JsText.h"
#include "frame/FlowLayout.h"
#include "frame/FrameController.h"
#include "policy/PolicyLibrary.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qy {

PolicyConflictPanel::PolicyConflictPanel(FrameController &frame, PolicyLibrary &policy, QWidget *parent)
    : CollapsiblePanel(QStringLiteral("Policy Conflict Detector"),
                       QStringLiteral("Local pattern checks scan active policy cards for mismatched windows, "
                                      "verification steps, and escalation authority conflicts. It flags review items "
                                      "without rewriting policy."),
                       [this] { return buildContent(); }, parent)
    , m_frame(frame)
    , m_policy(policy)
{
    setObjectName(QStringLiteral("policyConflictPanel"));
    // A box inside the routing panel, not a second card.
    setProperty("qyRole", QStringLiteral("panel"));
    SettingsStore *store = frame.context().store;
    // The panel opens or closes before the flag is saved. A failing store write leaves the new
    // state on screen and only reports the error.
    connect(this, &CollapsiblePanel::toggleRequested, this, [this, store](bool open) {
        setOpen(open);
        try {
            store->writeFlag(key::adminPolicyConflictOpen, open);
        } catch (const StoreError &e) {
            m_frame.showError(QString::fromUtf8(e.what()));
        }
    });
    connect(&policy, &PolicyLibrary::conflictsChanged, this, &PolicyConflictPanel::refresh);
    // Defaults to open when no flag has been stored.
    setOpen(store->readFlagDefault(key::adminPolicyConflictOpen, true));
    // Sets the badge even before any content exists, since refresh returns right after the badge
    // while m_content is null.
    refresh();
}

QString PolicyConflictPanel::badgeText(int count)
{
    // For example, 1 gives "1 possible conflict", while 0 and 3 take the plural s.
    return groupedLocale(count) + QStringLiteral(" possible conflict") + (count == 1 ? QString() : QStringLiteral("s"));
}

int PolicyConflictPanel::boxCount() const
{
    // m_content is a QPointer that reads null once the content widget is destroyed. It is checked
    // before touching m_boxes, which lives inside that widget.
    if (!m_content || !m_boxes)
        return 0;
    int n = 0;
    // Counts only conflict boxes, so the "none" label that refresh puts in the same layout yields
    // 0.
    for (int i = 0; i < m_boxes->count(); ++i)
        if (QWidget *w = m_boxes->itemAt(i)->widget(); w && w->objectName() == QLatin1String("policyConflictBox"))
            ++n;
    return n;
}

QWidget *PolicyConflictPanel::buildContent()
{
    auto *content = new QWidget;
    auto *l = new QVBoxLayout(content);
    l->setContentsMargins(0, 4, 0, 0);
    l->setSpacing(10);
    auto *actions = new QHBoxLayout;
    auto *exportButton =
        makeButton(QStringLiteral("Export conflict report"), QStringLiteral("exportConflictReportButton"), nullptr,
                   content);
    actions->addWidget(exportButton);
    actions->addStretch(1);
    l->addLayout(actions);
    m_boxes = new QVBoxLayout;
    m_boxes->setSpacing(8);
    l->addLayout(m_boxes);
    connect(exportButton, &QPushButton::clicked, this, [this] {
        // The export runs only when ensureCanEditAdmin returns true.
        if (m_frame.ensureCanEditAdmin())
            m_policy.exportConflictReport();
    });
    m_content = content;
    // Fills the new layout at once, because conflicts may have changed while no boxes existed to
    // update.
    refresh();
    return content;
}

QWidget *PolicyConflictPanel::makeBox(const PolicyConflict &c, QWidget *parent) const
{
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("policyConflictBox"));
    box->setProperty("qyRole", QStringLiteral("panel"));
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(12, 10, 12, 10);
    l->setSpacing(6);
    auto *chips = new QWidget(box);
    auto *flow = new FlowLayout(chips, 6, 6);
    // An empty severity is shown as "medium". Only "high" gets the danger tone; any other value
    // gets the warning tone.
    const QString severity = c.severity.isEmpty() ? QStringLiteral("medium") : c.severity;
    auto *severityChip =
        new Pill(severity, severity == QLatin1String("high") ? Tone::Danger : Tone::Warning, chips);
    severityChip->setObjectName(QStringLiteral("policyConflictSeverity"));
    auto *typeChip = new Pill(c.type.isEmpty() ? QStringLiteral("Policy conflict") : c.type, Tone::Neutral, chips);
    typeChip->setObjectName(QStringLiteral("policyConflictType"));
    flow->addWidget(severityChip);
    flow->addWidget(typeChip);
    l->addWidget(chips);
    auto *pair = makeLabel((c.policyA.isEmpty() ? QStringLiteral("Policy A") : c.policyA) + QStringLiteral(" vs ")
                               + (c.policyB.isEmpty() ? QStringLiteral("Policy B") : c.policyB),
                           "fieldLabel", box);
    pair->setObjectName(QStringLiteral("policyConflictPair"));
    l->addWidget(pair);
    auto *description = makeLabel(c.description, "muted", box);
    description->setObjectName(QStringLiteral("policyConflictDescription"));
    l->addWidget(description);
    // At most two evidence lines per box, or fewer when the conflict carries fewer.
    for (int i = 0; i < std::min<int>(2, int(c.evidence.size())); ++i) {
        // Evidence is cut from the middle of an article: its line breaks
        // belong to the article, not to this one-line note.
        auto *evidence = makeLabel(QStringLiteral("Evidence %1: ").arg(i + 1) + collapseWhitespace(c.evidence.at(i)),
                                   "help", box);
        evidence->setObjectName(QStringLiteral("policyConflictEvidence"));
        evidence->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->addWidget(evidence);
    }
    return box;
}

void PolicyConflictPanel::refresh()
{
    const QList<PolicyConflict> &conflicts = m_policy.conflicts();
    const int n = int(conflicts.size());
    // Warning tone for any conflict, success tone for none. This is set whether or not the content
    // exists.
    setBadge(badgeText(n), n > 0 ? Tone::Warning : Tone::Success);
    if (!m_content || !m_boxes)
        return;
    // Deletes every widget and layout item before rebuilding, so repeated signals never stack old
    // boxes.
    while (QLayoutItem *item = m_boxes->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (n == 0) {
        auto *none = makeLabel(QStringLiteral("No obvious conflicts detected among active policy cards."), "muted",
                               m_content);
        none->setObjectName(QStringLiteral("policyConflictNone"));
        m_boxes->addWidget(none);
        return;
    }
    // Shows at most boxesShown (8) boxes. With 60 conflicts the badge says 60 while only 8 boxes
    // appear.
    for (int i = 0; i < std::min(n, boxesShown); ++i)
        m_boxes->addWidget(makeBox(conflicts.at(i), m_content));
}

} // namespace qy
