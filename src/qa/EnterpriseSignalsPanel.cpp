/*
 * Builds a collapsible panel whose content is created on demand through buildContent. It fills the
 * content's text areas and metric cards from QaRun's enterpriseSignals and from ManagerDashboard's
 * insights. Review edits (derivedChanged, resultChanged) restart a single-shot 60 ms timer, so a
 * burst of edits ends in one refresh call. Dashboard insight changes redraw only the three rate
 * cards. refresh and refreshRates check their QPointer members first, so before the content exists
 * they update just the badge. setCompact stores its flag so that content built later still takes
 * the chosen direction.
 */
#include "qa/EnterpriseSignalsPanel.h"

#include "frame/FrameController.h"
#include "qa/ManagerDashboard.h"
#include "qa/QaRun.h"
#include "qa/QaWidgets.h"
#include "store/SettingsKeys.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>

namespace qy {
namespace {

// Edits closer together than this are drawn once.
constexpr int kCoalesceMs = 60;

// Wraps an already created text area in a titled panel frame and returns the frame. The title
// label becomes the area's buddy, so the title's mnemonic moves focus to the area.
QFrame *textBox(QWidget *parent, const QString &title, const QString &hint, QPlainTextEdit *area,
                const QString &objectName)
{
    auto *f = new QFrame(parent);
    f->setObjectName(objectName);
    f->setProperty("qyRole", QStringLiteral("panel"));
    auto *l = new QVBoxLayout(f);
    l->setContentsMargins(14, 12, 14, 14);
    l->setSpacing(6);
    auto *t = makeLabel(title, "cardTitle", f);
    t->setBuddy(area);
    l->addWidget(t);
    l->addWidget(makeLabel(hint, "hint", f));
    // Reparenting hands ownership of the area to the frame before the layout places it.
    area->setParent(f);
    l->addWidget(area);
    return f;
}

} // namespace

EnterpriseSignalsPanel::EnterpriseSignalsPanel(FrameController &frame, ManagerDashboard &dashboard, QaRun &qa,
                                               QWidget *parent)
    : CollapsiblePanel(QStringLiteral("Enterprise QA Signals"),
                       QStringLiteral("Manager-only intelligence layer for compliance-aware wrap review, truth "
                                      "integrity, AI confidence, anti-gaming checks, and risk heatmap."),
                       [this] { return buildContent(); }, parent),
      m_frame(frame), m_dash(dashboard), m_qa(qa)
{
    setObjectName(QStringLiteral("enterpriseQaSignals"));
    // QTimer::start on an active timer restarts it, so edits at 0, 40 and 80 ms give a single
    // timeout at 140 ms.
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(kCoalesceMs);
    connect(&m_coalesce, &QTimer::timeout, this, &EnterpriseSignalsPanel::refresh);
    // Both review signals share the one timer, so a derived change and a result change arriving
    // together still give one redraw.
    connect(&m_qa, &QaRun::derivedChanged, &m_coalesce, qOverload<>(&QTimer::start));
    connect(&m_qa, &QaRun::resultChanged, &m_coalesce, qOverload<>(&QTimer::start));
    // Insight changes only affect the rate cards, so they skip the timer and the review-based
    // widgets.
    connect(&m_dash, &ManagerDashboard::insightsChanged, this, &EnterpriseSignalsPanel::refreshRates);
    // Ties the panel's open state to the managerEnterpriseOpen key, open by default, and sends any
    // error text to the frame's error line.
    bindPanelState(this, *frame.context().store, key::managerEnterpriseOpen, true,
                   [this](const QString &text) { m_frame.showError(text); });
    // At construction the content is not built yet, so this call only sets the badge.
    refresh();
}

// Runs when the panel first needs its content. Each row is a QBoxLayout kept in a QPointer, so
// setCompact can later flip its direction.
QWidget *EnterpriseSignalsPanel::buildContent()
{
    auto *content = new QWidget;
    auto *l = new QVBoxLayout(content);
    l->setContentsMargins(0, 4, 0, 0);
    l->setSpacing(12);

    auto *texts = new QWidget(content);
    m_textRow = new QBoxLayout(QBoxLayout::LeftToRight, texts);
    m_textRow->setContentsMargins(0, 0, 0, 0);
    m_textRow->setSpacing(12);
    m_wrapText = readOnlyArea(QStringLiteral("complianceAwareWrapText"), QStringLiteral("Compliance-Aware Wrap"), 10);
    m_integrityText = readOnlyArea(QStringLiteral("truthIntegrityText"), QStringLiteral("Truth Integrity Engine"), 10);
    m_textRow->addWidget(textBox(texts, QStringLiteral("Compliance-Aware Wrap"),
                                 QStringLiteral("Shows the note content with policy-sensitive context added for manager "
                                                "review."),
                                 m_wrapText, QStringLiteral("complianceAwareWrapBox")),
                         1);
    m_textRow->addWidget(textBox(texts, QStringLiteral("Truth Integrity Engine"),
                                 QStringLiteral("Local transcript-to-notes cross-check for contradictions, invented "
                                                "approval language, or unverified outcomes."),
                                 m_integrityText, QStringLiteral("truthIntegrityBox")),
                         1);
    l->addWidget(texts);

    auto *rates = new QWidget(content);
    m_rateRow = new QBoxLayout(QBoxLayout::LeftToRight, rates);
    m_rateRow->setContentsMargins(0, 0, 0, 0);
    m_rateRow->setSpacing(12);
    // rateLabels and rateNames are parallel. The index order (breach, pressure, false resolution)
    // must match the table in refreshRates, which writes m_rates by the same index.
    const std::array<QString, 3> rateLabels = {QStringLiteral("Policy Breach Frequency"),
                                               QStringLiteral("Pressure Override Rate"),
                                               QStringLiteral("False Resolution Rate")};
    const std::array<const char *, 3> rateNames = {"breachFrequencyCard", "pressureOverrideCard",
                                                   "falseResolutionCard"};
    for (size_t i = 0; i < rateLabels.size(); ++i) {
        auto *card = new MetricCard(rateLabels[i], QString(), QString(), Tone::Neutral, rates);
        card->setObjectName(QLatin1String(rateNames[i]));
        card->setAccessibleName(rateLabels[i]);
        m_rates[i] = card;
        m_rateRow->addWidget(card, 1);
    }
    l->addWidget(rates);

    auto *signals_ = new QWidget(content);
    m_signalRow = new QBoxLayout(QBoxLayout::LeftToRight, signals_);
    m_signalRow->setContentsMargins(0, 0, 0, 0);
    m_signalRow->setSpacing(12);
    m_confidence = new MetricCard(QStringLiteral("AI Output Confidence"), QString(), QString(), Tone::Neutral, signals_);
    m_confidence->setObjectName(QStringLiteral("aiOutputConfidenceCard"));
    m_confidence->setAccessibleName(QStringLiteral("AI Output Confidence"));
    m_antiGaming = new MetricCard(QStringLiteral("Anti-Gaming System"), QString(), QString(), Tone::Neutral, signals_);
    m_antiGaming->setObjectName(QStringLiteral("antiGamingCard"));
    m_antiGaming->setAccessibleName(QStringLiteral("Anti-Gaming System"));
    m_signalRow->addWidget(m_confidence, 1);
    m_signalRow->addWidget(m_antiGaming, 1);
    l->addWidget(signals_);

    // Applies a compact flag that setCompact may have stored before any rows existed.
    setCompact(m_compact);
    // Fills the new widgets at once instead of leaving them blank until the next edit.
    refresh();
    return content;
}

void EnterpriseSignalsPanel::refresh()
{
    // Cancels a pending coalesced redraw, because this call already draws the latest state.
    m_coalesce.stop();
    const EnterpriseSignals &s = m_qa.enterpriseSignals();
    // The badge lives on the panel header, so it is updated even while the content is not built.
    setBadge(QStringLiteral("Confidence ") + s.confidence.level, toneFromName(s.confidence.tone));
    // m_wrapText is null until buildContent runs. Every widget used below is created in that same
    // call, so this one check covers them all.
    if (m_wrapText) {
        setBoundedText(m_wrapText, s.complianceAwareWrapText);
        setBoundedText(m_integrityText, s.truthIntegrityText);
        m_confidence->setValue(s.confidence.level);
        m_confidence->setHint(s.confidence.reason, toneFromName(s.confidence.tone));
        // The card shows the number of anti-gaming markers. For example, 2 markers show "2" with a
        // warning hint, while 0 shows "0" with a success hint.
        const int gaming = int(s.integrity.antiGaming.size());
        m_antiGaming->setValue(QString::number(gaming));
        m_antiGaming->setHint(gaming > 0 ? QStringLiteral("Potential note polishing detected")
                                         : QStringLiteral("No note-gaming markers detected"),
                              gaming > 0 ? Tone::Warning : Tone::Success);
    }
    refreshRates();
}

void EnterpriseSignalsPanel::refreshRates()
{
    // The rate cards are created together, so if the first is missing there is nothing to draw
    // yet.
    if (!m_rates[0])
        return;
    const TeamInsights &t = m_dash.insights();
    // Each rate is compared against its warnAt threshold with >=. A breach frequency of 25 turns
    // the card to Warning, while 24.9 stays Neutral. The pressure and false-resolution rates
    // switch at 20.
    const struct
    {
        double value, warnAt;
        const char *hint;
    } rates[] = {
        {t.breachFrequency, 25, "Across all saved manager QA runs"},
        {t.pressureOverrideRate, 20, "Calls trending toward pressure-driven failures"},
        {t.falseResolutionRate, 20, "Unverified or weak resolution patterns"},
    };
    for (size_t i = 0; i < m_rates.size(); ++i) {
        m_rates[i]->setValue(roundedPercentText(rates[i].value));
        m_rates[i]->setHint(QString::fromUtf8(rates[i].hint), rates[i].value >= rates[i].warnAt ? Tone::Warning
                                                                                                 : Tone::Neutral);
    }
}

void EnterpriseSignalsPanel::setCompact(bool compact)
{
    m_compact = compact;
    const auto dir = compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Before buildContent runs, every row pointer is null and is skipped. Only the stored flag
    // then carries the choice.
    for (QBoxLayout *row : {m_textRow.data(), m_rateRow.data(), m_signalRow.data()})
        if (row)
            row->setDirection(dir);
}

} // namespace qy
