/*
 * Builds the manager team block: an action row, a grid of four metric cards and three collapsible
 * panels whose contents come from builder callbacks handed to CollapsiblePanel. Every figure shown
 * is read from ManagerDashboard (insights, counters, selection, expanded recommendation) and
 * QaRun's rubric store, and their signals drive refresh, refreshSelection, refreshExpanded and
 * refreshMetrics. Because panel content is created by the builders, each refresh method first
 * checks the member pointers it fills and returns while they are null, and each builder ends by
 * calling its refresh so newly built content shows current data. Compact mode turns rows into
 * columns in the metric grid, the insight boxes and the trend cards.
 */
#include "qa/TeamInsightsPanel.h"

#include "common/JsText.h"
#include "frame/FlowLayout.h"
#include "frame/FrameController.h"
#include "frame/SharedWidgets.h"
#include "frame/Theme.h"
#include "qa/ManagerDashboard.h"
#include "qa/QaModel.h"
#include "qa/QaRun.h"
#include "qa/QaWidgets.h"
#include "qa/ScoreGaugeWidget.h"
#include "store/SettingsKeys.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <cmath>

namespace qy {
namespace {

// Formats a counter value as a number, showing 0 for an absent (Undefined) value and for any value
// whose number is NaN or infinite, so a missing or non-numeric qaRuns shows "0".
QString numberText(const QJsonValue &v)
{
    const double n = toJsNumber(v);
    return jsNumberText(std::isfinite(n) && !v.isUndefined() ? n : 0);
}

// Empties a layout from the front until takeAt returns null, recursing into nested layouts before
// their items are deleted; for a nested layout the item is the layout itself, so deleting it frees
// the layout too.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Later: the widget may be the button whose press is being handled.
            w->hide();
            // Detaching at once removes the widget from its parent's children now, so replacement
            // widgets with the same object names do not sit beside it until the deferred delete
            // runs.
            w->setParent(nullptr);
            w->deleteLater();
        }
        else if (QLayout *child = item->layout())
            clearLayout(child);
        delete item;
    }
}

// A styled frame: the "qyRole" property set to "panel" gives the stylesheet a selector; the object
// name is set only when one is given.
QFrame *box(QWidget *parent, const QString &objectName = QString())
{
    auto *f = new QFrame(parent);
    if (!objectName.isEmpty())
        f->setObjectName(objectName);
    f->setProperty("qyRole", QStringLiteral("panel"));
    return f;
}

} // namespace

// Order matters: the three CollapsiblePanel members must exist before refresh() at the end, since
// refresh sets their badges unconditionally.
TeamInsightsPanel::TeamInsightsPanel(FrameController &frame, ManagerDashboard &dashboard, QaRun &qa, QWidget *parent)
    : QWidget(parent), m_frame(frame), m_dash(dashboard), m_qa(qa)
{
    setObjectName(QStringLiteral("managerTeamBlock"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(16);
    l->addWidget(buildActions());
    l->addWidget(buildMetrics());

    SettingsStore &store = *frame.context().store;
    // Settings write failures from the panel-state bindings are reported through the frame's error
    // display.
    const auto onError = [this](const QString &text) { m_frame.showError(text); };
    m_insights = new CollapsiblePanel(
        QStringLiteral("Manager Team Insights"),
        QStringLiteral("Expand for team-level score gauges, health signals, and overall standing."),
        [this] { return buildInsights(); }, this);
    m_insights->setObjectName(QStringLiteral("managerTeamInsights"));
    // The open state of each panel is persisted under its own settings key; insights and the
    // recent trend start closed, recommendations start open.
    bindPanelState(m_insights, store, key::managerInsightsOpen, false, onError);
    l->addWidget(m_insights);

    m_recommendations = new CollapsiblePanel(
        QStringLiteral("Coaching Recommendations"),
        QStringLiteral("Manager-focused suggestions based on score patterns, risk flags, and repeated weak spots."),
        [this] { return buildRecommendations(); }, this);
    m_recommendations->setObjectName(QStringLiteral("managerCoachingRecommendations"));
    bindPanelState(m_recommendations, store, key::managerRecommendationsOpen, true, onError);
    l->addWidget(m_recommendations);

    m_trend = new CollapsiblePanel(
        QStringLiteral("Recent Audit Trend"),
        QStringLiteral("Quick snapshot of the latest manager-run audits. This display auto-clears every 14 days, while "
                       "export can still capture the currently stored QA trend history."),
        [this] { return buildTrend(); }, this);
    m_trend->setObjectName(QStringLiteral("managerRecentAuditTrend"));
    bindPanelState(m_trend, store, key::managerRecentOpen, false, onError);
    l->addWidget(m_trend);

    connect(&m_dash, &ManagerDashboard::insightsChanged, this, &TeamInsightsPanel::refresh);
    connect(&m_dash, &ManagerDashboard::selectionChanged, this, &TeamInsightsPanel::refreshSelection);
    connect(&m_dash, &ManagerDashboard::expandedChanged, this, &TeamInsightsPanel::refreshExpanded);
    // Rubric and red-flag rule changes touch only the metric cards, so they redo those alone
    // rather than a full refresh.
    connect(&m_qa.rules(), &QaRubricStore::rubricChanged, this, &TeamInsightsPanel::refreshMetrics);
    connect(&m_qa.rules(), &QaRubricStore::redFlagRulesChanged, this, &TeamInsightsPanel::refreshMetrics);
    refresh();
}

// The two buttons forward straight to the dashboard and QaRun; this panel updates only when their
// resulting signals arrive.
QWidget *TeamInsightsPanel::buildActions()
{
    auto *row = new QWidget(this);
    auto *flow = new FlowLayout(row, 10, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    auto *refreshButton = makeButton(QStringLiteral("Refresh manager dashboard"),
                                     QStringLiteral("refreshManagerDashboardButton"), "primary", row);
    auto *clearButton = makeButton(QStringLiteral("Clear manager month data"),
                                   QStringLiteral("clearManagerMonthDataButton"), "danger", row);
    auto *chip = new Pill(QStringLiteral("Recommended: export before clearing or at month end"), Tone::Warning, row);
    chip->setObjectName(QStringLiteral("managerExportReminderChip"));
    flow->addWidget(refreshButton);
    flow->addWidget(clearButton);
    flow->addWidget(chip);
    connect(refreshButton, &QPushButton::clicked, &m_dash, &ManagerDashboard::refreshManagerDashboard);
    connect(clearButton, &QPushButton::clicked, &m_qa, &QaRun::requestClearManagerMonthData);
    return row;
}

// The card order here fixes the indices refreshMetrics uses: 0 QA runs, 1 team grade, 2 red-flag
// rules, 3 rubric weight.
QWidget *TeamInsightsPanel::buildMetrics()
{
    auto *host = new QWidget(this);
    m_metricGrid = new QGridLayout(host);
    m_metricGrid->setContentsMargins(0, 0, 0, 0);
    m_metricGrid->setSpacing(12);
    const std::array<QString, 4> labels = {QStringLiteral("QA runs"), QStringLiteral("Team QA grade"),
                                           QStringLiteral("Red-flag rules"), QStringLiteral("Rubric weight")};
    for (size_t i = 0; i < labels.size(); ++i) {
        m_metrics[i] = new MetricCard(labels[i], QString(), QString(), Tone::Neutral, host);
        m_metrics[i]->setObjectName(QStringLiteral("managerMetric%1").arg(i + 1));
        m_metrics[i]->setAccessibleName(labels[i]);
    }
    placeMetrics();
    return host;
}

// Each card is removed and re-added so the same call serves both the first placement and a mode
// switch: compact puts card i at row i, column 0; wide puts it at row 0, column i.
void TeamInsightsPanel::placeMetrics()
{
    for (int i = 0; i < int(m_metrics.size()); ++i) {
        m_metricGrid->removeWidget(m_metrics[size_t(i)]);
        if (m_compact)
            m_metricGrid->addWidget(m_metrics[size_t(i)], i, 0);
        else
            m_metricGrid->addWidget(m_metrics[size_t(i)], 0, i);
    }
}

// Builds the insights content: the average gauge beside the performance map, a row of three cards,
// then three health gauges. The gauge order execution, compliance, risk must match the health
// array in refreshInsights.
QWidget *TeamInsightsPanel::buildInsights()
{
    auto *content = new QWidget;
    auto *l = new QVBoxLayout(content);
    l->setContentsMargins(0, 4, 0, 0);
    l->setSpacing(14);

    auto *top = new QWidget(content);
    m_insightTop = new QBoxLayout(QBoxLayout::LeftToRight, top);
    m_insightTop->setContentsMargins(0, 0, 0, 0);
    m_insightTop->setSpacing(16);
    auto *gaugeBox = box(top, QStringLiteral("teamAverageBox"));
    auto *gl = new QVBoxLayout(gaugeBox);
    gl->setContentsMargins(12, 12, 12, 12);
    m_avgGauge = new ScoreGaugeWidget(QStringLiteral("Team QA Average"), gaugeBox);
    m_avgGauge->setObjectName(QStringLiteral("teamAverageGauge"));
    gl->addWidget(m_avgGauge);
    // The gauge box keeps at least 260 pixels while the map box takes the stretch factor 1 and all
    // spare width.
    gaugeBox->setMinimumWidth(260);
    m_insightTop->addWidget(gaugeBox, 0);

    auto *mapBox = box(top, QStringLiteral("performanceMapBox"));
    auto *ml = new QVBoxLayout(mapBox);
    ml->setContentsMargins(14, 12, 14, 14);
    ml->setSpacing(10);
    ml->addWidget(makeLabel(QStringLiteral("Recent ticket performance map"), "cardTitle", mapBox));
    m_map = new QWidget(mapBox);
    m_map->setObjectName(QStringLiteral("performanceMap"));
    auto *rows = new QVBoxLayout(m_map);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    ml->addWidget(m_map);
    // The selected-ticket line starts empty; refreshSelection fills it and hides it when nothing
    // is selected.
    m_selectedLine = plainLabel(QString(), "muted", mapBox);
    m_selectedLine->setObjectName(QStringLiteral("selectedTicketLine"));
    ml->addWidget(m_selectedLine);
    ml->addStretch();
    m_insightTop->addWidget(mapBox, 1);
    l->addWidget(top);

    auto *cards = new QWidget(content);
    m_cardRow = new QBoxLayout(QBoxLayout::LeftToRight, cards);
    m_cardRow->setContentsMargins(0, 0, 0, 0);
    m_cardRow->setSpacing(12);
    const std::array<QString, 3> cardLabels = {QStringLiteral("Total team audits"), QStringLiteral("Recent low scores"),
                                               QStringLiteral("Latest team grade")};
    for (size_t i = 0; i < cardLabels.size(); ++i) {
        auto *card = new MetricCard(cardLabels[i], QString(), QString(), Tone::Neutral, cards);
        card->setObjectName(QStringLiteral("teamInsightCard%1").arg(i + 1));
        card->setAccessibleName(cardLabels[i]);
        m_insightCards[i] = card;
        m_cardRow->addWidget(card, 1);
    }
    l->addWidget(cards);

    auto *gauges = new QWidget(content);
    m_gaugeRow = new QBoxLayout(QBoxLayout::LeftToRight, gauges);
    m_gaugeRow->setContentsMargins(0, 0, 0, 0);
    m_gaugeRow->setSpacing(12);
    const std::array<QString, 3> gaugeLabels = {QString(gaugelabel::execution), QString(gaugelabel::compliance),
                                                QString(gaugelabel::risk)};
    const std::array<const char *, 3> gaugeNames = {"executionHealthGauge", "complianceHealthGauge",
                                                    "riskHealthGauge"};
    for (size_t i = 0; i < gaugeLabels.size(); ++i) {
        auto *b = box(gauges);
        auto *bl = new QVBoxLayout(b);
        bl->setContentsMargins(10, 12, 10, 10);
        auto *gauge = new ScoreGaugeWidget(gaugeLabels[i], b);
        gauge->setObjectName(QLatin1String(gaugeNames[i]));
        bl->addWidget(gauge);
        m_healthGauges[i] = gauge;
        m_gaugeRow->addWidget(b, 1);
    }
    l->addWidget(gauges);
    // Applying compact mode and data here covers content built after the mode or insights changed,
    // since those calls skipped it while the pointers were null.
    applyCompact();
    refreshInsights();
    return content;
}

QWidget *TeamInsightsPanel::buildRecommendations()
{
    auto *content = new QWidget;
    m_recList = new QVBoxLayout(content);
    m_recList->setContentsMargins(0, 4, 0, 0);
    m_recList->setSpacing(8);
    refreshRecommendations();
    return content;
}

// The export button is enabled or disabled by refreshTrend, which runs at the end of this builder.
QWidget *TeamInsightsPanel::buildTrend()
{
    auto *content = new QWidget;
    auto *l = new QVBoxLayout(content);
    l->setContentsMargins(0, 4, 0, 0);
    l->setSpacing(12);
    auto *row = new QHBoxLayout;
    m_exportTrend = makeButton(QStringLiteral("Export all QA trend tickets"), QStringLiteral("exportAuditTrendButton"),
                               nullptr, content);
    connect(m_exportTrend, &QPushButton::clicked, &m_dash, &ManagerDashboard::exportAuditTrend);
    row->addWidget(m_exportTrend);
    row->addStretch();
    l->addLayout(row);
    m_trendCards = new QWidget(content);
    m_trendCards->setObjectName(QStringLiteral("recentAuditCards"));
    auto *grid = new QGridLayout(m_trendCards);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    l->addWidget(m_trendCards);
    refreshTrend();
    return content;
}

// Recomputes the metrics and the three panel badges, then each panel's content. For example, an
// average of 82.3 with recent audits gives the badge "Grade {letter of 82.3} • 82 avg"; without
// recent audits it reads "No audits".
void TeamInsightsPanel::refresh()
{
    refreshMetrics();
    const TeamInsights &t = m_dash.insights();
    const QString avg = roundedPercentText(t.avgScore);
    m_insights->setBadge(t.hasRecent() ? QStringLiteral("Grade %1 • %2 avg").arg(gradeLetter(t.avgScore), avg)
                                       : QStringLiteral("No audits"),
                         toneFromName(t.scoreTone));
    m_recommendations->setBadge(t.repeatedLowScore ? QStringLiteral("Needs attention") : QStringLiteral("Coaching ready"),
                                t.repeatedLowScore ? Tone::Warning : Tone::Success);
    // The trend badge counts only the recent events, so it reads "0 recent" even when older audits
    // are stored.
    m_trend->setBadge(QStringLiteral("%1 recent").arg(t.recentEvents.size()), Tone::Neutral);
    refreshInsights();
    refreshRecommendations();
    refreshTrend();
}

void TeamInsightsPanel::refreshMetrics()
{
    const TeamInsights &t = m_dash.insights();
    const QJsonObject counters = m_dash.counters();
    const QString lastQaAt = counters.value(QLatin1String("lastQaAt")).toString();
    // The QA run count comes from the device counters, not from the stored audit list, so it can
    // differ from the team audit total.
    m_metrics[0]->setValue(numberText(counters.value(QLatin1String("qaRuns"))));
    m_metrics[0]->setHint(lastQaAt.isEmpty() ? QStringLiteral("No audits yet") : QStringLiteral("Last audit ") + lastQaAt,
                          Tone::Neutral);
    // Without recent audits the grade card shows "0" rather than a letter.
    m_metrics[1]->setValue(t.hasRecent() ? gradeLetter(t.avgScore) : QStringLiteral("0"));
    m_metrics[1]->setHint(t.hasLatestAudit() ? QStringLiteral("%1 average • Latest audit %2")
                                                   .arg(roundedPercentText(t.avgScore), t.latestRunAt)
                                             : QStringLiteral("No team score history"),
                          toneFromName(t.scoreTone));
    const QaRubricStore &rules = m_qa.rules();
    m_metrics[2]->setValue(QString::number(rules.redFlagRules().size()));
    m_metrics[2]->setHint(QStringLiteral("Manager-editable QA signal rules"), Tone::Neutral);
    const double total = rules.total();
    m_metrics[3]->setValue(jsNumberText(total));
    // The rubric total is compared exactly with 100, so a total such as 99.5 shows "Recommended
    // total: 100" in warning tone.
    m_metrics[3]->setHint(total == 100 ? QStringLiteral("Balanced scoring") : QStringLiteral("Recommended total: 100"),
                          total == 100 ? Tone::Neutral : Tone::Warning);
}

// Fills the average gauge, the three health gauges and the three cards, then rebuilds the map; it
// returns at once while the insights content has not been built.
void TeamInsightsPanel::refreshInsights()
{
    if (!m_avgGauge)
        return;
    const TeamInsights &t = m_dash.insights();
    m_avgGauge->setGauge(t.avgScore, teamScoreSummary(t.avgScore, t.totalAudits), t.scoreTone);
    const std::array<std::pair<double, const char *>, 3> health = {{
        {t.teamExecutionHealth, "Execution quality"},
        {t.teamComplianceHealth, "Policy-safe notes"},
        {t.teamRiskHealth, "Risk stability"},
    }};
    for (size_t i = 0; i < health.size(); ++i) {
        if (m_healthGauges[i])
            m_healthGauges[i]->setGauge(health[i].first, QString::fromUtf8(health[i].second),
                                        toneForScore(health[i].first));
    }
    // The three cards are created together in one loop, so checking the first stands for all
    // three.
    if (m_insightCards[0]) {
        m_insightCards[0]->setValue(QString::number(t.totalAudits));
        m_insightCards[0]->setHint(QStringLiteral("Based on local manager audit history"), Tone::Neutral);
        m_insightCards[1]->setValue(QString::number(t.lowScoreCount));
        m_insightCards[1]->setHint(t.repeatedLowScore ? QStringLiteral("Repeated bad scores detected")
                                                      : QStringLiteral("No repeat low-score pattern yet"),
                                   t.repeatedLowScore ? Tone::Warning : Tone::Neutral);
        // Without a latest audit the card shows "-" and "No recent audit", though its tone is
        // still computed from latestScore.
        m_insightCards[2]->setValue(t.hasLatestAudit() ? gradeLetter(t.latestScore) : QStringLiteral("-"));
        m_insightCards[2]->setHint(t.hasLatestAudit() ? QStringLiteral("%1 • Last audit %2")
                                                            .arg(roundedPercentText(t.latestScore), t.latestRunAt)
                                                      : QStringLiteral("No recent audit"),
                                   toneFromName(toneForScore(t.latestScore)));
    }
    refreshMap();
}

// Rebuilds the whole map on each call: the old rows and the button list are dropped, then one row
// per performance group gets a tone chip and one checkable button per audit.
void TeamInsightsPanel::refreshMap()
{
    if (!m_map)
        return;
    const TeamInsights &t = m_dash.insights();
    auto *rows = static_cast<QVBoxLayout *>(m_map->layout());
    clearLayout(rows);
    m_mapButtons.clear();
    // With no recent audits the map shows a hint and the selected-ticket line is hidden, so no
    // stale selection text remains.
    if (!t.hasRecent()) {
        auto *empty = makeLabel(QStringLiteral("Run more audits to unlock ticket-level score highlighting."), "muted",
                                m_map);
        empty->setObjectName(QStringLiteral("performanceMapEmpty"));
        rows->addWidget(empty);
        m_selectedLine->hide();
        return;
    }
    // Button numbering runs on across all groups, so object names go mapTicket1, mapTicket2, ...
    // over the whole map.
    int n = 0;
    for (const PerformanceGroup &g : performanceMap(t)) {
        auto *row = new QWidget(m_map);
        row->setObjectName(QStringLiteral("performanceRow_") + g.key);
        auto *flow = new FlowLayout(row, 8, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        auto *chip = new Pill(g.label, toneFromName(g.tone), row);
        flow->addWidget(chip);
        if (g.audits.isEmpty()) {
            auto *none = makeLabel(QStringLiteral("None yet"), "hint", row);
            none->setWordWrap(false);
            // Level with the chip it follows.
            none->setMinimumHeight(chip->sizeHint().height());
            none->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
            flow->addWidget(none);
        }
        for (const QJsonObject &audit : g.audits) {
            QString ticket = auditText(audit, QLatin1String("ticketId"));
            // An empty ticket id shows as "Ticket"; the accessible name is cut to 80 characters.
            auto *b = new QPushButton(buttonText(ticket.isEmpty() ? QStringLiteral("Ticket") : ticket), row);
            b->setObjectName(QStringLiteral("mapTicket%1").arg(++n));
            b->setAccessibleName(ticket.isEmpty() ? QStringLiteral("Ticket") : ticket.left(80));
            b->setProperty("qyRole", QStringLiteral("segment"));
            b->setCursor(Qt::PointingHandCursor);
            b->setCheckable(true);
            b->setToolTip(trendCardTitle(audit));
            // Each button is stored with its own audit record so refreshSelection can match by
            // record rather than by ticket text.
            m_mapButtons.append({b, audit});
            // The ticket text is captured by value when the button is built, so a press selects
            // that text even after later rebuilds.
            connect(b, &QPushButton::clicked, this, [this, ticket] {
                m_dash.selectTicket(ticket);
                // Selecting the ticket already selected still keeps one highlight.
                refreshSelection();
            });
            flow->addWidget(b);
        }
        rows->addWidget(row);
    }
    // A rebuild creates fresh unchecked buttons, so the current selection is reapplied here.
    refreshSelection();
}

// Checks the one map button whose stored audit equals the dashboard's selected audit as a whole
// record, so two audits sharing a ticket id are not both highlighted. The caption is cut to 400
// characters and hidden when there is no selection.
void TeamInsightsPanel::refreshSelection()
{
    if (!m_map || !m_selectedLine)
        return;
    const std::optional<QJsonObject> selected = m_dash.selectedAudit();
    for (const auto &[button, audit] : std::as_const(m_mapButtons)) {
        if (!button)
            continue;
        const bool isSelected = selected && audit == *selected;
        button->setChecked(isSelected);
        button->setProperty("qyActive", isSelected);
        // Repolishing makes the stylesheet pick up the changed "qyActive" property.
        theme::repolish(button);
    }
    m_selectedLine->setText(selected ? selectedTicketLine(*selected).left(400) : QString());
    m_selectedLine->setVisible(bool(selected));
}

// Rebuilds one button and one explanation label per recommendation, pairing them in m_recRows by
// index; a press toggles that index in the dashboard, whose expandedChanged signal then updates
// visibility.
void TeamInsightsPanel::refreshRecommendations()
{
    if (!m_recList)
        return;
    clearLayout(m_recList);
    m_recRows.clear();
    const QStringList recs = m_dash.insights().recommendations;
    for (int i = 0; i < recs.size(); ++i) {
        auto *b = new WrapButton(recs[i], m_recList->parentWidget());
        b->setObjectName(QStringLiteral("recommendation%1").arg(i + 1));
        b->setProperty("qyRole", QStringLiteral("segment"));
        auto *explanation = makeLabel(explainRecommendation(recs[i]), "muted", m_recList->parentWidget());
        explanation->setObjectName(QStringLiteral("recommendationExplanation%1").arg(i + 1));
        explanation->setContentsMargins(14, 0, 14, 4);
        connect(b, &QPushButton::clicked, this, [this, i] { m_dash.toggleRecommendation(i); });
        m_recList->addWidget(b);
        m_recList->addWidget(explanation);
        m_recRows.append({b, explanation});
    }
    // The new labels start visible, so the current expanded index is applied straight away.
    refreshExpanded();
}

// Shows only the explanation whose index equals the dashboard's expanded index; an index outside
// the list, such as -1, leaves every explanation hidden and every button marked collapsed.
void TeamInsightsPanel::refreshExpanded()
{
    if (!m_recList)
        return;
    const int open = m_dash.expandedRecommendation();
    for (int i = 0; i < m_recRows.size(); ++i) {
        QPushButton *b = m_recRows[i].first;
        QLabel *e = m_recRows[i].second;
        if (!b || !e)
            continue;
        const bool shown = i == open;
        e->setVisible(shown);
        b->setProperty("qyActive", shown);
        b->setAccessibleDescription(shown ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
        theme::repolish(b);
    }
}

// Rebuilds the recent trend cards from the recent events in a grid of one column when compact and
// three otherwise.
void TeamInsightsPanel::refreshTrend()
{
    if (!m_trendCards)
        return;
    const TeamInsights &t = m_dash.insights();
    // Export is enabled by all stored audits, not the recent ones, so it stays available when
    // every audit is older than 14 days.
    m_exportTrend->setEnabled(!m_dash.audits().isEmpty());
    auto *grid = static_cast<QGridLayout *>(m_trendCards->layout());
    clearLayout(grid);
    if (!t.hasRecent()) {
        auto *empty = makeLabel(QStringLiteral("No recent manager audit history is available yet."), "muted",
                                m_trendCards);
        empty->setObjectName(QStringLiteral("recentAuditEmpty"));
        grid->addWidget(empty, 0, 0);
        return;
    }
    // Card i goes to row i / columns and column i % columns; with three columns the seventh card
    // (i = 6) lands at row 2, column 0.
    const int columns = m_compact ? 1 : 3;
    for (int i = 0; i < t.recentEvents.size(); ++i) {
        const QJsonObject &audit = t.recentEvents[i];
        auto *card = box(m_trendCards, QStringLiteral("recentAudit%1").arg(i + 1));
        auto *cl = new QVBoxLayout(card);
        cl->setContentsMargins(12, 10, 12, 12);
        cl->setSpacing(6);
        auto *head = new QHBoxLayout;
        auto *title = plainLabel(trendCardTitle(audit), "cardTitle", card);
        head->addWidget(title, 1);
        const double score = auditNumber(audit, QLatin1String("qaScore"));
        // The grade chip text is cut to 24 characters and its tone follows the audit's qaScore.
        head->addWidget(new Pill(trendCardGrade(audit).left(24), toneFromName(toneForScore(score)), card), 0,
                        Qt::AlignTop);
        cl->addLayout(head);
        cl->addWidget(makeLabel(trendCardCounts(audit), "hint", card));
        cl->addWidget(makeLabel(auditLocalTime(audit), "help", card));
        grid->addWidget(card, i / columns, i % columns);
    }
    // All three column stretches are reset on each build, so switching to one column returns
    // columns 1 and 2 to no stretch.
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, c < columns ? 1 : 0);
}

// Does nothing when the mode is unchanged; otherwise it moves the metric cards, flips the box
// directions and rebuilds the trend cards, whose grid positions depend on the column count. The
// map needs no rebuild since its rows use flow layouts.
void TeamInsightsPanel::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    placeMetrics();
    applyCompact();
    refreshTrend();
}

// Each pointer is checked because the insights content may not have been built; only existing
// layouts and gauges are switched.
void TeamInsightsPanel::applyCompact()
{
    const auto dir = m_compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_insightTop)
        m_insightTop->setDirection(dir);
    if (m_cardRow)
        m_cardRow->setDirection(dir);
    if (m_gaugeRow)
        m_gaugeRow->setDirection(dir);
    if (m_avgGauge)
        m_avgGauge->setCompact(m_compact);
    for (auto &g : m_healthGauges)
        if (g)
            g->setCompact(m_compact);
}

} // namespace qy
