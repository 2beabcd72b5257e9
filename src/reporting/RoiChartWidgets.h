#pragma once
// The ROI dashboard's painted charts: one chart row in the chosen style
// ("3D Bar", line, ring or stacked), the detailed bar graph, and the score
// gauge. Each scales to the width it is given, shows a hover text for the
// part under the pointer, and takes its colours from the theme.

#include "reporting/RoiDashboard.h"
#include "reporting/ScoreGauge.h"

#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

class QTimer;
class QVariantAnimation;

namespace qy {

// The four metric colours in chart order: time (cyan), value (green), QA
// (violet), risk (amber), for the current appearance.
QList<QColor> roiMetricColors();

class RoiChartView : public QWidget
{
    Q_OBJECT
public:
    enum class Kind {
        Executive, // the chosen style over the four executive metrics
        Detailed,  // labelled flat bars of the detailed bar graph
    };
    explicit RoiChartView(Kind kind, QWidget *parent = nullptr);

    void setBlock(const RoiChartBlock &block);
    void setMode(const QString &mode); // bar, line, pie, stacked
    QString mode() const { return m_mode; }
    const RoiChartBlock &block() const { return m_block; }

    // The hover text of the part at a point ("" over nothing).
    QString hoverTextAt(const QPointF &pos) const;
    // The centre of each hoverable part, in order (tests point at them).
    QList<QPointF> hoverPoints() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {200, heightForWidth(200)}; }

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    struct Region
    {
        QPainterPath path;
        QString hover;
    };
    const QList<RoiChartMetric> &metrics() const;
    void relayout();
    void paintBars(QPainter &p, bool raised);
    void paintLine(QPainter &p);
    void paintPie(QPainter &p);
    void paintStacked(QPainter &p);
    void describe();

    Kind m_kind;
    QString m_mode = QStringLiteral("bar");
    RoiChartBlock m_block;
    QList<Region> m_regions; // recomputed on resize and on new data
    int m_hover = -1;
};

// A legend chip: a colour dot and a name, with its meaning as hover text.
class RoiLegendChip : public QWidget
{
    Q_OBJECT
public:
    RoiLegendChip(const QString &text, int colorIndex, const QString &hover, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
    int m_color;
};

// A half-circle score gauge with its value, sublabel and caption.
class ScoreGaugeWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ScoreGaugeWidget(QWidget *parent = nullptr);
    // tone: "neutral", "success", "warning", "danger".
    void setGauge(const QString &label, double value, const QString &sublabel, const QString &tone,
                  gauge::ValueMode mode = gauge::ValueMode::Percent);
    void setCompact(bool compact);
    void setMaxGaugeWidth(int width);

    QString label() const { return m_label; }
    double value() const { return m_target; }
    // What the gauge currently writes.
    QString valueText() const;
    QString sublabelText() const;
    // The arc's drawn value (moves towards value() over 680 ms).
    double shownValue() const { return m_shown; }
    bool breathing() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void updateAccessible();
    QString m_label;
    QString m_sublabel;
    QString m_tone = QStringLiteral("neutral");
    gauge::ValueMode m_mode = gauge::ValueMode::Percent;
    bool m_compact = false;
    int m_maxWidth = 230;
    double m_target = 0;
    double m_shown = 0;
    double m_breath = 0; // 0–1, the slow glow while shown
    QVariantAnimation *m_anim;
    QTimer *m_breathTimer;
    qint64 m_breathStart = 0;
};

} // namespace qy
