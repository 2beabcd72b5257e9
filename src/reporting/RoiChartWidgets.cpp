/*
 * Paints the ROI dashboard's charts by hand and makes their parts hoverable. RoiChartView holds a
 * data block and a mode, and relayout() rebuilds a list of hit regions (a path plus its hover
 * text) from the current width. Tooltips and hover tracking read those regions, while the paint
 * routines recompute the same geometry, so the two must change together. The height is derived
 * from the width by heightForWidth(), and syncHeight() pins it as the minimum height on
 * construction, resize and mode change. RoiLegendChip is a separate fixed-size widget that draws a
 * coloured dot and a label.
 */
#include "reporting/RoiChartWidgets.h"

#include "common/JsText.h"
#include "frame/Theme.h"
#include "reporting/ValueFormat.h"

#include <QAccessible>
#include <QDateTime>
#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QCoreApplication>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qy {
namespace {

// Looks up a theme colour by variable name on every call, so painting follows the appearance in
// effect at paint time.
QColor var(const char *name) { return theme::var(QLatin1String(name)); }

// Bar charts use four 30 px rows, which is 120 px; heightForWidth adds 4 px to that.
constexpr int kRowHeight = 30;
constexpr int kTrackHeight = 18;
constexpr int kLabelWidth = 128;
constexpr int kValueWidth = 92;
constexpr int kGap = 10;

// Design size of the line chart: all its coordinates are written at 680 x 178 and scaled by width
// / 680.
constexpr double kLineWidth = 680;
constexpr double kLineHeight = 178;
// The ring chart occupies a 188 px square, and its slices span radii 36 to 76 around the square's
// centre.
constexpr int kRing = 188;
constexpr double kOuter = 76;
constexpr double kInner = 36;
constexpr int kLegendRow = 28;
constexpr int kStackedHeight = 28;

const QString kPieNote = QStringLiteral("Hover a slice to see the matching metric, value, and business meaning.");
// Hover texts of the stacked segments, indexed like the metrics.
const QString kStackedTitles[] = {QStringLiteral("Time saved"), QStringLiteral("Labor value"),
                                  QStringLiteral("QA health"), QStringLiteral("Risk visibility")};

QFont chartFont(int px, QFont::Weight weight)
{
    QFont f;
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

// Column widths of a bar row at a given width: the label and value columns
// give way on narrow widths so the track always keeps some length.
struct BarColumns
{
    int label;
    int value;
    int track;
};
// At width 300, which is below the 360 px threshold, the label gets max(70, 102) = 102, the value
// gets max(64, 72) = 72 and the track gets 300 - 102 - 72 - 20 = 106. At 400 px the fixed 128 and
// 92 leave a 160 px track.
BarColumns barColumns(int width)
{
    BarColumns c{kLabelWidth, kValueWidth, 0};
    if (width < kLabelWidth + kValueWidth + 2 * kGap + 120) {
        c.label = std::max(70, int(width * 0.34));
        c.value = std::max(64, int(width * 0.24));
    }
    c.track = std::max(24, width - c.label - c.value - 2 * kGap);
    return c;
}

// The legend sits to the right of the ring only from 452 px (188 ring, 24 gap, 240 legend); below
// that it stacks under the ring.
bool pieLegendBeside(int width) { return width >= kRing + 24 + 240; }

// Measures the wrapped note in the same 11 px font that paintPie draws it with. The width is
// floored at 40 so the note still wraps on a tiny widget.
int noteHeight(int width)
{
    const QFontMetrics fm(chartFont(11, QFont::Normal));
    return fm.boundingRect(QRect(0, 0, std::max(40, width), 1000), Qt::TextWordWrap, kPieNote).height();
}

QPainterPath ringSlice(const QPointF &c, double startDeg, double spanDeg)
{
    // Qt's angles run counter-clockwise from three o'clock; the ring starts
    // at the top and runs clockwise.
    const QRectF outer(c.x() - kOuter, c.y() - kOuter, 2 * kOuter, 2 * kOuter);
    const QRectF inner(c.x() - kInner, c.y() - kInner, 2 * kInner, 2 * kInner);
    // A slice starting at 0 with a 90 degree span starts at Qt's 90 (the top) and sweeps -90 to
    // three o'clock. The inner arc then runs +90 back to the top, so the closed path is one
    // quarter of the ring.
    const double qtStart = 90 - startDeg;
    QPainterPath path;
    path.arcMoveTo(outer, qtStart);
    path.arcTo(outer, qtStart, -spanDeg);
    path.arcTo(inner, qtStart - spanDeg, spanDeg);
    path.closeSubpath();
    return path;
}

} // namespace

QList<QColor> roiMetricColors()
{
    // Index i of a metric, slice, region or legend row in this file always uses colour i of this
    // list.
    return {var("--qy-chart-cyan"), var("--qy-success"), var("--qy-chart-violet"), var("--qy-warning")};
}

// ---------------------------------------------------------------- RoiChartView

RoiChartView::RoiChartView(Kind kind, QWidget *parent)
    : QWidget(parent), m_kind(kind)
{
    // Mouse tracking delivers move events without a pressed button, which the hover highlight
    // relies on.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Before the widget is shown its width is 0, so syncHeight measures at the 680 px hint width.
    syncHeight();
    setFocusPolicy(Qt::NoFocus);
}

const QList<RoiChartMetric> &RoiChartView::metrics() const
{
    // Detailed views read the detailed list and executive views read the headline metrics; every
    // size check and paint routine goes through this choice.
    return m_kind == Kind::Detailed ? m_block.detailed : m_block.metrics;
}

void RoiChartView::setBlock(const RoiChartBlock &block)
{
    // Regions depend on the new percents and hover texts, and the accessible text depends on the
    // names and values, so both are rebuilt before the repaint.
    m_block = block;
    relayout();
    describe();
    update();
}

void RoiChartView::setMode(const QString &mode)
{
    // Unknown mode strings are normalised first, so setting the same effective mode again returns
    // early.
    const QString m = roichart::effectiveMode(mode);
    if (m == m_mode)
        return;
    // The height is taken before the switch so that syncHeight and updateGeometry run only when
    // the new mode needs a different height. Going from bar (124 px) to pie at a narrow width is
    // one such case.
    const int before = heightForWidth(width());
    m_mode = m;
    // The old hover index refers to regions of the previous mode.
    m_hover = -1;
    relayout();
    describe();
    if (heightForWidth(width()) != before) {
        syncHeight();
        updateGeometry();
    }
    update();
}

int RoiChartView::heightForWidth(int w) const
{
    // Worked heights: bar rows give 4*30+4 = 124. Line at 340 px gives ceil(178*340/680) = 89,
    // raised to the 96 floor. Pie below 452 px gives 188+12+112+8 plus the note. Stacked gives
    // 28+12 = 40.
    if (m_kind == Kind::Detailed || m_mode == roichart::bar)
        return 4 * kRowHeight + 4;
    if (m_mode == roichart::line)
        return std::max(96, int(std::ceil(kLineHeight * w / kLineWidth)));
    if (m_mode == roichart::pie) {
        const int legend = 4 * kLegendRow;
        const int body = pieLegendBeside(w) ? kRing : kRing + 12 + legend;
        return body + 8 + noteHeight(w);
    }
    return kStackedHeight + 12;
}

// Both hints give the height at the width the chart has now: layouts grow a
// widget to its minimum hint, and a hint taken at a narrow width would leave
// a tall gap under a wide chart.
QSize RoiChartView::sizeHint() const { return {680, heightForWidth(width() > 0 ? width() : 680)}; }

// The 200 px minimum width lets layouts squeeze the chart far below its 680 px preferred width.
QSize RoiChartView::minimumSizeHint() const { return {200, heightForWidth(width() > 0 ? width() : 680)}; }

void RoiChartView::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // A new width changes both the height the chart needs and every region's geometry.
    syncHeight();
    relayout();
}

// Holding the height for the current width as the minimum keeps every bar,
// slice note and legend row inside the widget.
void RoiChartView::syncHeight()
{
    const int h = heightForWidth(width() > 0 ? width() : sizeHint().width());
    // Returning early when the height is unchanged avoids queuing a walk up the parents on every
    // resize.
    if (minimumHeight() == h)
        return;
    setMinimumHeight(h);
    // The layouts above take a new height in one level per event loop pass,
    // and a scrolling page learns that its content grew only from a layout
    // request sent to the scroll area itself. So, once this pass is over,
    // every level is told at once and the scroll area is asked to lay the
    // page out again; without it a taller chart would be cut off until the
    // window is next resized.
    QTimer::singleShot(0, this, [self = QPointer<RoiChartView>(this)] {
        // The view may be destroyed before the queued call runs; the guarded pointer is then null.
        if (!self)
            return;
        // Walks up from the chart, invalidating each ancestor's geometry, until it reaches the
        // first scroll area; that area gets the layout request and the walk stops there.
        for (QWidget *p = self; p; p = p->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(p)) {
                QEvent request(QEvent::LayoutRequest);
                QCoreApplication::sendEvent(area, &request);
                break;
            }
            p->updateGeometry();
        }
    });
}

// The hoverable parts for the current size; painting and hit-testing share
// them so what lights up is what the text describes.
void RoiChartView::relayout()
{
    m_regions.clear();
    const QList<RoiChartMetric> &list = metrics();
    // With fewer than four metrics no regions exist, so hovering finds nothing, and paintEvent
    // also draws nothing.
    if (list.size() < 4)
        return;
    const int w = std::max(1, width());
    // Each bar row spans the full width, so hovering over the label, track or value selects that
    // metric.
    if (m_kind == Kind::Detailed || m_mode == roichart::bar) {
        for (int i = 0; i < 4; ++i) {
            QPainterPath path;
            path.addRect(QRectF(0, i * kRowHeight, w, kRowHeight));
            m_regions.append({path, list.at(i).hover});
        }
        return;
    }
    if (m_mode == roichart::line) {
        const double s = w / kLineWidth;
        // X positions of the four points at design width; paintLine uses the same ones.
        const double xs[] = {58, 246, 434, 622};
        for (int i = 0; i < 4; ++i) {
            // A percent p sits at y = 136 - p design units, so 100 lands on the top grid line at
            // 36 and 0 lands at 136.
            const QPointF c(xs[i] * s, (136 - m_block.percents[i]) * s);
            // Hit circles keep at least a 12 px radius so points stay easy to hover on small
            // charts.
            const double r = std::max(12.0, 14 * s);
            QPainterPath path;
            path.addEllipse(c, r, r);
            m_regions.append({path, list.at(i).hover});
        }
        return;
    }
    if (m_mode == roichart::pie) {
        const QPointF c(kRing / 2.0, kRing / 2.0);
        double start = 0;
        for (int i = 0; i < 4; ++i) {
            // Shares are percentages, so 25 becomes a 90 degree span. value(i) gives 0 for a
            // missing share, which yields an empty slice.
            const double span = m_block.sliceShares.value(i) / 100 * 360;
            m_regions.append({ringSlice(c, start, span), m_block.sliceHovers.value(i)});
            start += span;
        }
        // The legend rows explain the same slices.
        const bool beside = pieLegendBeside(w);
        const double lx = beside ? kRing + 24 : 0;
        // Beside the ring, the four 28 px rows (112 px) are centred vertically at (188 - 112) / 2
        // = 38.
        const double ly = beside ? (kRing - 4 * kLegendRow) / 2.0 : kRing + 12;
        // Legend rows are appended after the slices, making regions 4 to 7, which mouseMoveEvent
        // maps back to slices 0 to 3.
        for (int i = 0; i < 4; ++i) {
            QPainterPath path;
            path.addRect(QRectF(lx, ly + i * kLegendRow, w - lx, kLegendRow));
            m_regions.append({path, m_block.sliceHovers.value(i)});
        }
        return;
    }
    // stacked
    double x = 0;
    QPainterPath bar;
    bar.addRoundedRect(QRectF(0, 6, w, kStackedHeight), kStackedHeight / 2.0, kStackedHeight / 2.0);
    for (int i = 0; i < 4; ++i) {
        // Segments are laid end to end by percent. Intersecting each one with the rounded bar
        // gives the outer segments their rounded ends, which matches the clip that paintStacked
        // uses.
        const double segment = m_block.percents[i] / 100 * w;
        QPainterPath path;
        path.addRect(QRectF(x, 6, segment, kStackedHeight));
        m_regions.append({path.intersected(bar), kStackedTitles[i]});
        x += segment;
    }
}

QString RoiChartView::hoverTextAt(const QPointF &pos) const
{
    // The first matching region wins, so in pie mode slices are tested before legend rows.
    for (const Region &r : m_regions)
        if (r.path.contains(pos))
            return r.hover;
    return QString();
}

QList<QPointF> RoiChartView::hoverPoints() const
{
    QList<QPointF> out;
    for (const Region &r : m_regions) {
        // A point inside the part (the centre of a ring slice lies in its hole).
        const QRectF b = r.path.boundingRect();
        QPointF p = b.center();
        // For a ring slice the bounding-box centre can fall in the hole or outside the ring. The
        // point is then moved along the line from the ring centre to the mid radius (76 + 36) / 2
        // = 56. If that still misses, the point halfway along the outline is used.
        if (!r.path.contains(p)) {
            const QPointF centre(kRing / 2.0, kRing / 2.0);
            const QPointF dir = p - centre;
            const double len = std::hypot(dir.x(), dir.y());
            p = len > 0 ? centre + dir / len * ((kOuter + kInner) / 2) : p;
            if (!r.path.contains(p))
                p = r.path.pointAtPercent(0.5);
        }
        out.append(p);
    }
    return out;
}

void RoiChartView::describe()
{
    QStringList parts;
    for (const RoiChartMetric &m : metrics())
        parts << m.name + QStringLiteral(": ") + m.value;
    setAccessibleName(m_kind == Kind::Detailed ? QStringLiteral("Detailed bar graph: ") + m_block.label
                                               : roichart::modeLabel(m_mode) + QStringLiteral(" chart: ") + m_block.label);
    // The description lists every metric as "name: value", joined by semicolons, for screen
    // readers.
    setAccessibleDescription(parts.join(QStringLiteral("; ")));
}

bool RoiChartView::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        // Tooltips come from the same regions as hit-testing, and over empty space any shown
        // tooltip is hidden. The event is consumed either way, so QWidget's default tooltip
        // handling does not run.
        const QString text = hoverTextAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(e);
}

void RoiChartView::mouseMoveEvent(QMouseEvent *e)
{
    int hit = -1;
    for (qsizetype i = 0; i < m_regions.size(); ++i)
        if (m_regions.at(i).path.contains(e->position())) {
            // Regions after the first four are pie legend rows, so i % 4 maps legend row i to
            // slice i and highlights both. For example, region 6 hovers metric 2.
            hit = int(i % 4);
            break;
        }
    // The widget repaints only when the hovered index actually changes.
    if (hit != m_hover) {
        m_hover = hit;
        update();
    }
    QWidget::mouseMoveEvent(e);
}

void RoiChartView::leaveEvent(QEvent *e)
{
    // Leaving the widget clears the highlight, since no further move event will arrive.
    if (m_hover != -1) {
        m_hover = -1;
        update();
    }
    QWidget::leaveEvent(e);
}

void RoiChartView::paintEvent(QPaintEvent *)
{
    if (metrics().size() < 4)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Detailed views always draw flat bars whatever the mode; the last branch covers bar mode with
    // raised bars.
    if (m_kind == Kind::Detailed)
        paintBars(p, false);
    else if (m_mode == roichart::line)
        paintLine(p);
    else if (m_mode == roichart::pie)
        paintPie(p);
    else if (m_mode == roichart::stacked)
        paintStacked(p);
    else
        paintBars(p, true);
}

void RoiChartView::paintBars(QPainter &p, bool raised)
{
    const QList<QColor> colors = roiMetricColors();
    const QList<RoiChartMetric> &list = metrics();
    const BarColumns col = barColumns(width());
    const QColor text = var("--qy-text");
    const QColor track = var("--qy-metric-track-bg");
    const QFont labelFont = chartFont(12, QFont::DemiBold);
    const QFont valueFont = chartFont(12, QFont::Bold);
    const QFontMetrics lfm(labelFont), vfm(valueFont);
    for (int i = 0; i < 4; ++i) {
        const RoiChartMetric &m = list.at(i);
        const int top = i * kRowHeight;
        const QRectF row(0, top, width(), kRowHeight);
        if (i == m_hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(var("--qy-analytics-row-strong-bg"));
            p.drawRoundedRect(row.adjusted(-4, 1, 4, -1), 8, 8);
        }
        p.setPen(text);
        p.setFont(labelFont);
        p.drawText(QRectF(0, top, col.label, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   lfm.elidedText(m.name, Qt::ElideRight, col.label));
        const QRectF trackRect(col.label + kGap, top + (kRowHeight - kTrackHeight) / 2.0, col.track, kTrackHeight);
        const double radius = kTrackHeight / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        p.drawRoundedRect(trackRect, radius, radius);
        // A fill never shrinks below the 18 px track height, so a 0 % metric still shows as a
        // round dot. Percents are clamped to 0..100: 25 % of a 160 px track is 40 px, and the
        // result is capped at the track width below.
        const double fillWidth = std::max(kTrackHeight * 1.0, trackRect.width() * std::clamp(m.percent, 0.0, 100.0) / 100);
        const QRectF fill(trackRect.left(), trackRect.top(), std::min(trackRect.width(), fillWidth), kTrackHeight);
        const QColor c = colors.at(i);
        if (raised) {
            // The "3D" bar: a soft drop shadow, a rounded body lit from above
            // and a thin highlight along its top edge.
            QColor shadow(0, 0, 0, theme::current() == theme::Appearance::Dark ? 90 : 40);
            p.setBrush(shadow);
            p.drawRoundedRect(fill.translated(0, 2.5), radius, radius);
            QLinearGradient g(fill.topLeft(), fill.bottomLeft());
            g.setColorAt(0, c.lighter(135));
            g.setColorAt(0.5, c);
            g.setColorAt(1, c.darker(130));
            p.setBrush(g);
            p.drawRoundedRect(fill, radius, radius);
            QColor shine(255, 255, 255, 70);
            p.setBrush(shine);
            // The highlight is a 4 px strip inset 4 px on each side and 2 px from the top of the
            // fill.
            p.drawRoundedRect(QRectF(fill.left() + 4, fill.top() + 2, std::max(0.0, fill.width() - 8), 4), 2, 2);
        } else {
            p.setBrush(c);
            p.drawRoundedRect(fill, radius, radius);
        }
        p.setPen(text);
        p.setFont(valueFont);
        // Values are right-aligned in the right-hand column and elided to fit its width.
        p.drawText(QRectF(width() - col.value, top, col.value, kRowHeight), Qt::AlignVCenter | Qt::AlignRight,
                   vfm.elidedText(m.value, Qt::ElideRight, col.value));
    }
}

void RoiChartView::paintLine(QPainter &p)
{
    const QList<QColor> colors = roiMetricColors();
    // Scale factor from the design width; at 340 px s = 0.5, which halves every coordinate and
    // size below.
    const double s = width() / kLineWidth;
    const QColor grid = var("--qy-chart-grid");
    p.setPen(QPen(grid, 1));
    for (const double gy : {36.0, 66.0, 96.0, 126.0})
        p.drawLine(QPointF(54 * s, gy * s), QPointF(626 * s, gy * s));
    const double xs[] = {58, 246, 434, 622};
    QPointF pts[4];
    for (int i = 0; i < 4; ++i)
        pts[i] = QPointF(xs[i] * s, (136 - std::clamp(m_block.percents[i], 0.0, 100.0)) * s);
    // The gradient runs from the first point to the last, with stops at 0, 1/3, 2/3 and 1, so each
    // point sits on its own metric colour.
    QLinearGradient lineGradient(pts[0], pts[3]);
    for (int i = 0; i < 4; ++i)
        lineGradient.setColorAt(i / 3.0, colors.at(i));
    p.setPen(QPen(QBrush(lineGradient), std::max(2.0, 3 * s), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(pts, 4);
    const double r = std::max(5.0, 8 * s);
    for (int i = 0; i < 4; ++i) {
        // A 2 px ring in the panel colour separates each point from the line; the hovered point
        // grows by 35 %.
        p.setPen(QPen(var("--qy-panel"), 2));
        p.setBrush(colors.at(i));
        const double rr = i == m_hover ? r * 1.35 : r;
        p.drawEllipse(pts[i], rr, rr);
    }
    const QString labels[] = {QStringLiteral("Time"), QStringLiteral("Value"), QStringLiteral("QA"),
                              QStringLiteral("Risk")};
    p.setPen(var("--qy-chart-axis-text"));
    // The label font scales with width but stays between 10 and 12 px: at s = 0.5, round(12 *
    // 0.75) = 9, which is raised to 10.
    p.setFont(chartFont(std::max(10, int(std::round(12 * std::min(1.0, s + 0.25)))), QFont::DemiBold));
    for (int i = 0; i < 4; ++i)
        p.drawText(QRectF(pts[i].x() - 40, 150 * s, 80, std::max(16.0, 24 * s)), Qt::AlignHCenter | Qt::AlignVCenter,
                   labels[i]);
}

void RoiChartView::paintPie(QPainter &p)
{
    const QList<QColor> colors = roiMetricColors();
    const QPointF c(kRing / 2.0, kRing / 2.0);
    double start = 0;
    for (int i = 0; i < 4; ++i) {
        const double span = m_block.sliceShares.value(i) / 100 * 360;
        QColor fill = colors.at(i);
        // While any slice is hovered, the other slices fade to 55 % opacity.
        if (m_hover != -1 && m_hover != i)
            fill.setAlphaF(0.55f);
        p.setPen(QPen(var("--qy-panel"), 2));
        p.setBrush(fill);
        p.drawPath(ringSlice(c, start, span));
        start += span;
    }
    p.setPen(var("--qy-text"));
    p.setFont(chartFont(16, QFont::Bold));
    p.drawText(QRectF(c.x() - kInner, c.y() - 18, 2 * kInner, 20), Qt::AlignCenter, QStringLiteral("ROI"));
    p.setPen(var("--qy-text-muted"));
    p.setFont(chartFont(10, QFont::Normal));
    p.drawText(QRectF(c.x() - kInner, c.y() + 1, 2 * kInner, 16), Qt::AlignCenter, QStringLiteral("Breakdown"));

    // Legend placement repeats relayout's arithmetic so the painted rows line up with their hover
    // regions.
    const bool beside = pieLegendBeside(width());
    const double lx = beside ? kRing + 24 : 0;
    const double ly = beside ? (kRing - 4 * kLegendRow) / 2.0 : kRing + 12;
    const double lw = width() - lx;
    const QFont nameFont = chartFont(12, QFont::DemiBold);
    const QFont valueFont = chartFont(12, QFont::Normal);
    const QFont pctFont = chartFont(12, QFont::Bold);
    const QFontMetrics pfm(pctFont);
    const QList<RoiChartMetric> &list = metrics();
    for (int i = 0; i < 4; ++i) {
        const double top = ly + i * kLegendRow;
        if (i == m_hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(var("--qy-analytics-row-strong-bg"));
            p.drawRoundedRect(QRectF(lx - 6, top + 2, lw + 6, kLegendRow - 4), 8, 8);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(colors.at(i));
        p.drawEllipse(QPointF(lx + 6, top + kLegendRow / 2.0), 5, 5);
        const QString pct = value::numberText(jsRound(m_block.percents[i])) + QLatin1Char('%');
        // The percent column is sized for the widest text, "100%", so it has the same width in
        // every row and for any data.
        const double pctWidth = pfm.horizontalAdvance(QStringLiteral("100%")) + 4;
        p.setPen(var("--qy-text"));
        p.setFont(nameFont);
        // The name column takes 45 % of the legend width, capped at 120 px.
        const double nameWidth = std::min(lw * 0.45, 120.0);
        p.drawText(QRectF(lx + 20, top, nameWidth, kLegendRow), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(nameFont).elidedText(list.at(i).name, Qt::ElideRight, int(nameWidth)));
        p.setPen(var("--qy-text-muted"));
        p.setFont(valueFont);
        const double valueLeft = lx + 20 + nameWidth + 8;
        // The value text gets what remains between the name and percent columns. It is floored at
        // 0, so very narrow widths elide it away instead of using a negative width.
        const double valueWidth = std::max(0.0, lw - (valueLeft - lx) - pctWidth - 8);
        p.drawText(QRectF(valueLeft, top, valueWidth, kLegendRow), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(valueFont).elidedText(list.at(i).value, Qt::ElideRight, int(valueWidth)));
        p.setPen(var("--qy-text"));
        p.setFont(pctFont);
        p.drawText(QRectF(width() - pctWidth, top, pctWidth, kLegendRow), Qt::AlignVCenter | Qt::AlignRight, pct);
    }
    // This must match the pie body height in heightForWidth, or the note would fall outside the
    // minimum height reserved for it.
    const int bodyHeight = beside ? kRing : kRing + 12 + 4 * kLegendRow;
    p.setPen(var("--qy-text-muted"));
    p.setFont(chartFont(11, QFont::Normal));
    p.drawText(QRectF(0, bodyHeight + 8, width(), noteHeight(width())), Qt::TextWordWrap | Qt::AlignLeft, kPieNote);
}

void RoiChartView::paintStacked(QPainter &p)
{
    const QList<QColor> colors = roiMetricColors();
    const QRectF bar(0, 6, width(), kStackedHeight);
    QPainterPath clip;
    clip.addRoundedRect(bar, kStackedHeight / 2.0, kStackedHeight / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(var("--qy-metric-track-bg"));
    p.drawPath(clip);
    // Saving and restoring limits the rounded clip to the segments, leaving later painting
    // unclipped.
    p.save();
    p.setClipPath(clip);
    double x = 0;
    for (int i = 0; i < 4; ++i) {
        // When a segment is not hovered while another is, it fades to 60 % opacity.
        const double segment = m_block.percents[i] / 100 * width();
        QColor c = colors.at(i);
        if (m_hover != -1 && m_hover != i)
            c.setAlphaF(0.6f);
        QLinearGradient g(QPointF(0, bar.top()), QPointF(0, bar.bottom()));
        g.setColorAt(0, c.lighter(120));
        g.setColorAt(1, c.darker(115));
        p.setBrush(g);
        p.drawRect(QRectF(x, bar.top(), segment, bar.height()));
        x += segment;
    }
    p.restore();
}

// ---------------------------------------------------------------- RoiLegendChip

RoiLegendChip::RoiLegendChip(const QString &text, int colorIndex, const QString &hover, QWidget *parent)
    : QWidget(parent), m_text(text), m_color(colorIndex)
{
    // The chip's meaning is a static tooltip and also its accessible description.
    setToolTip(hover);
    setAccessibleName(text);
    setAccessibleDescription(hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize RoiLegendChip::sizeHint() const
{
    const QFontMetrics fm(chartFont(12, QFont::Bold));
    // The extra 38 px covers the dot area before the 26 px text start plus right padding; the
    // height is fixed at 26.
    return {fm.horizontalAdvance(m_text) + 38, 26};
}

void RoiLegendChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel puts the 1 px border on whole pixels so it stays sharp.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(var("--qy-border-strong"), 1));
    p.setBrush(var("--qy-chrome"));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(Qt::NoPen);
    // value() returns a default colour for an index outside the four metric colours.
    p.setBrush(roiMetricColors().value(m_color));
    p.drawEllipse(QPointF(14, r.center().y()), 5, 5);
    p.setPen(var("--qy-pill-neutral-text"));
    p.setFont(chartFont(12, QFont::Bold));
    p.drawText(QRectF(26, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

} // namespace qy
