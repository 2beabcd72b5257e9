#pragma once
// The ROI dashboard's painted charts: one chart row in the chosen style
// ("3D Bar", line, ring or stacked) and the detailed bar graph. Each scales
// to the width it is given, shows a hover text for the part under the
// pointer, and takes its colours from the theme.

#include "reporting/RoiDashboard.h"

#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>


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

    // The height the chart needs at a width. The widget holds it as its
    // minimum height for its current width rather than taking part in the
    // layouts' height-for-width pass, which nested layouts of the scrolling
    // page do not always finish.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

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
    void syncHeight();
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

} // namespace qy
