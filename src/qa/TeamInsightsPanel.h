#pragma once
// The team block at the top of the manager screen: the action row, the four
// headline cards, "Manager Team Insights" (team average gauge, ticket
// performance map, cards and the three health gauges), "Coaching
// Recommendations" and "Recent Audit Trend". It draws ManagerDashboard's
// state and forwards presses; the figures are computed there.

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <array>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qy {

class CollapsiblePanel;
class FrameController;
class ManagerDashboard;
class MetricCard;
class QaRun;
class ScoreGaugeWidget;

class TeamInsightsPanel : public QWidget
{
    Q_OBJECT
public:
    TeamInsightsPanel(FrameController &frame, ManagerDashboard &dashboard, QaRun &qa, QWidget *parent = nullptr);
    void setCompact(bool compact);

private:
    QWidget *buildActions();
    QWidget *buildMetrics();
    QWidget *buildInsights();
    QWidget *buildRecommendations();
    QWidget *buildTrend();
    void refresh();
    void refreshMetrics();
    void refreshInsights();
    void refreshMap();
    void refreshSelection();
    void refreshRecommendations();
    void refreshExpanded();
    void refreshTrend();
    void placeMetrics();
    void applyCompact();

    FrameController &m_frame;
    ManagerDashboard &m_dash;
    QaRun &m_qa;
    bool m_compact = false;

    std::array<MetricCard *, 4> m_metrics{};
    QGridLayout *m_metricGrid = nullptr;
    CollapsiblePanel *m_insights = nullptr;
    CollapsiblePanel *m_recommendations = nullptr;
    CollapsiblePanel *m_trend = nullptr;

    // Content of the open panels (gone while a panel is closed).
    QPointer<ScoreGaugeWidget> m_avgGauge;
    std::array<QPointer<ScoreGaugeWidget>, 3> m_healthGauges{};
    std::array<QPointer<MetricCard>, 3> m_insightCards{};
    QPointer<QWidget> m_map;
    QPointer<QLabel> m_selectedLine;
    QPointer<QBoxLayout> m_insightTop;
    QPointer<QBoxLayout> m_cardRow;
    QPointer<QBoxLayout> m_gaugeRow;
    QList<QPair<QPointer<QPushButton>, QJsonObject>> m_mapButtons;
    QPointer<QVBoxLayout> m_recList;
    QList<QPair<QPointer<QPushButton>, QPointer<QLabel>>> m_recRows;
    QPointer<QPushButton> m_exportTrend;
    QPointer<QWidget> m_trendCards;
};

} // namespace qy
