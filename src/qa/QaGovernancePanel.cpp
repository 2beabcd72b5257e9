/*
 * Builds a collapsible panel that previews the rubric and red-flag rules from QaRubricStore and
 * redraws on each rubric or rule change. The content (two chips and two read-only text areas) is
 * built on demand; refresh always updates the header badge and touches the widgets only once they
 * exist.
 */
#include "qa/QaGovernancePanel.h"

#include "common/JsText.h"
#include "frame/FlowLayout.h"
#include "frame/FrameController.h"
#include "qa/QaRubricStore.h"
#include "qa/QaWidgets.h"
#include "store/SettingsKeys.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qy {

QaGovernancePanel::QaGovernancePanel(FrameController &frame, QaRubricStore &rules, QWidget *parent)
    : CollapsiblePanel(QStringLiteral("QA Rubric + Red-Flag Governance"),
                       QStringLiteral("Admin can review the full scoring system. Managers can patch only these sections "
                                      "in day-to-day use."),
                       [this] { return buildContent(); }, parent),
      m_frame(frame), m_rules(rules)
{
    setObjectName(QStringLiteral("adminQaGovernance"));
    connect(&m_rules, &QaRubricStore::rubricChanged, this, &QaGovernancePanel::refresh);
    connect(&m_rules, &QaRubricStore::redFlagRulesChanged, this, &QaGovernancePanel::refresh);
    // The open state is tied to the adminQaGovernanceOpen key and defaults to closed. Errors go to
    // the frame's error line.
    bindPanelState(this, *frame.context().store, key::adminQaGovernanceOpen, false,
                   [this](const QString &text) { m_frame.showError(text); });
    refresh();
}

QWidget *QaGovernancePanel::buildContent()
{
    auto *content = new QWidget;
    auto *l = new QVBoxLayout(content);
    l->setContentsMargins(0, 4, 0, 0);
    l->setSpacing(10);
    auto *chips = new QWidget(content);
    auto *flow = new FlowLayout(chips, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    m_totalChip = new Pill(QString(), Tone::Neutral, chips);
    m_totalChip->setObjectName(QStringLiteral("governanceRubricTotal"));
    m_countChip = new Pill(QString(), Tone::Neutral, chips);
    m_countChip->setObjectName(QStringLiteral("governanceRedFlagCount"));
    flow->addWidget(m_totalChip);
    flow->addWidget(m_countChip);
    l->addWidget(chips);
    // Each pass builds a label with its buddy area and assigns the area to the member matching its
    // object name.
    for (const auto &[title, name] : {std::pair{"Rubric preview", "rubricPreview"},
                                      std::pair{"Red-flag preview", "redFlagPreview"}}) {
        auto *label = makeLabel(QString::fromUtf8(title), "fieldLabel", content);
        auto *area = readOnlyArea(QLatin1String(name), QString::fromUtf8(title), 8, content);
        label->setBuddy(area);
        l->addWidget(label);
        l->addWidget(area);
        (QLatin1String(name) == QLatin1String("rubricPreview") ? m_rubricText : m_flagText) = area;
    }
    // Fills the new widgets straight away instead of waiting for the next rule change.
    refresh();
    return content;
}

void QaGovernancePanel::refresh()
{
    const double total = m_rules.total();
    const qsizetype flags = m_rules.redFlagRules().size();
    // Success only when the total is exactly 100, compared as a double; for example, 99.5 or 100.5
    // give Warning.
    const Tone tone = total == 100 ? Tone::Success : Tone::Warning;
    // Example badge: a total of 100 with 3 rules reads "Rubric 100 • Flags 3".
    setBadge(QStringLiteral("Rubric %1 • Flags %2").arg(jsNumberText(total)).arg(flags), tone);
    // m_rubricText is null until buildContent runs. The chips and the other area are created with
    // it, so this one check guards them all.
    if (!m_rubricText)
        return;
    m_totalChip->setPillText(QStringLiteral("Rubric total: ") + jsNumberText(total));
    m_totalChip->setTone(tone);
    m_countChip->setPillText(QStringLiteral("Red Flags: %1").arg(flags));
    setBoundedText(m_rubricText, rubricText(m_rules.rubric()));
    setBoundedText(m_flagText, redFlagText(m_rules.redFlagRules()));
}

} // namespace qy
