/*
 * The half-circle gauge widget stacks a caption label, a painted canvas and a sublabel label.
 * setGauge stores the clamped value and texts, then eases the shown arc value toward it with one
 * animation. A second, looping animation makes the arc breathe while the widget is visible. The
 * canvas is a friend of ScoreGaugeWidget and paints straight from its m_shown, m_breath, m_tone
 * and m_compact. Texts come from the ScoreGauge functions and are mirrored into the tooltip and
 * accessibility, where a factory installed once exposes each gauge as an indicator.
 */
#include "qa/ScoreGaugeWidget.h"

#include "frame/SharedWidgets.h"
#include "frame/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace qy {

// The painted part: the track, the value arc and the value text.
class ScoreGaugeCanvas : public QWidget
{
public:
    explicit ScoreGaugeCanvas(ScoreGaugeWidget *gauge)
        : QWidget(gauge), m_gauge(gauge)
    {
        // The height is fixed by setCompact, and the width may grow up to the maximum set there.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    // The gauge is the canvas's parent, so it outlives the canvas.
    ScoreGaugeWidget *m_gauge;
};

namespace {

// Drawing geometry (normal / compact), in the drawing's own units.
struct Geometry
{
    // cx and cy are the circle's centre. For example, the normal drawing is 240 wide and 130 + 24
    // + 8 = 162 high.
    double radius, stroke, cx, cy;
    double width() const { return 2 * cx; }
    double height() const { return cy + stroke + 8; }
};
constexpr Geometry kNormal{74, 24, 120, 130};
constexpr Geometry kCompact{52, 18, 86, 92};

// Any tone other than the three named ones, including "neutral", gets the default colour.
QColor toneColor(const QString &tone)
{
    if (tone == QLatin1String("success"))
        return QColor(0x1f, 0xd1, 0x9b);
    if (tone == QLatin1String("warning"))
        return QColor(0xf4, 0xc4, 0x6b);
    if (tone == QLatin1String("danger"))
        return QColor(0xff, 0x6b, 0x6b);
    return QColor(0x6f, 0x7c, 0xff);
}

class GaugeAccessible : public QAccessibleWidget
{
public:
    explicit GaugeAccessible(ScoreGaugeWidget *w)
        : QAccessibleWidget(w, QAccessible::Indicator)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        auto *g = static_cast<ScoreGaugeWidget *>(widget());
        switch (t) {
        case QAccessible::Name: return g->label();
        case QAccessible::Value: return g->valueText();
        // This matches the accessible description set in updateTexts.
        case QAccessible::Description: return g->valueText() + QStringLiteral(" • ") + g->sublabelText();
        default: return QAccessibleWidget::text(t);
        }
    }
};

QAccessibleInterface *gaugeAccessibleFactory(const QString &className, QObject *object)
{
    // The name must be the meta-object class name, including the namespace. The widget-type check
    // comes before the static_cast.
    if (className == QLatin1String("qy::ScoreGaugeWidget") && object && object->isWidgetType())
        return new GaugeAccessible(static_cast<ScoreGaugeWidget *>(object));
    return nullptr;
}

} // namespace

ScoreGaugeWidget::ScoreGaugeWidget(const QString &label, QWidget *parent)
    : QWidget(parent), m_label(label), m_ease(new QVariantAnimation(this)), m_breathe(new QVariantAnimation(this))
{
    // The factory is installed only once per process, on the first gauge that is constructed.
    static const bool registered = [] {
        QAccessible::installFactory(gaugeAccessibleFactory);
        return true;
    }();
    Q_UNUSED(registered);
    setProperty("qyRole", QStringLiteral("gauge"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    // Only the caption is upper-cased; the accessible name keeps the label as given.
    m_caption = makeLabel(label.toUpper(), "metricLabel", this);
    m_caption->setAlignment(Qt::AlignHCenter);
    m_canvas = new ScoreGaugeCanvas(this);
    m_sub = makeLabel(QString(), "hint", this);
    m_sub->setAlignment(Qt::AlignHCenter);
    m_sub->setTextFormat(Qt::PlainText);
    l->addWidget(m_caption);
    l->addWidget(m_canvas, 0, Qt::AlignHCenter);
    l->addWidget(m_sub);
    l->addStretch();
    setAccessibleName(label);

    m_ease->setDuration(680);
    m_ease->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation frame moves the arc value and repaints only the canvas.
    connect(m_ease, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shown = v.toDouble();
        m_canvas->update();
    });
    // A slow breath of the value arc; it only runs while the gauge is shown.
    m_breathe->setStartValue(0.0);
    // The breath goes 0 → 1 → 0 over 3.6 s and repeats for as long as it runs, because a loop
    // count of -1 means endless.
    m_breathe->setKeyValueAt(0.5, 1.0);
    m_breathe->setEndValue(0.0);
    m_breathe->setDuration(3600);
    m_breathe->setLoopCount(-1);
    connect(m_breathe, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_breath = v.toDouble();
        m_canvas->update();
    });
    // This sizes the canvas and sets the first texts. It must run after m_canvas and m_sub exist.
    setCompact(false);
}

void ScoreGaugeWidget::setGauge(double value, const QString &sublabel, const QString &tone)
{
    const double v = gaugeValue(value);
    // The clamped value is compared, so setting the same value again refreshes texts and tone
    // without restarting the ease.
    const bool moved = v != m_value;
    m_value = v;
    m_sublabel = sublabel;
    m_tone = tone;
    updateTexts();
    if (moved) {
        m_ease->stop();
        // Starting from the current arc value lets an interrupted ease continue smoothly instead
        // of jumping.
        m_ease->setStartValue(m_shown);
        m_ease->setEndValue(v);
        if (isVisible()) {
            m_ease->start();
        } else {
            m_shown = v; // nothing to watch: land at once
        }
    }
    m_canvas->update();
}

void ScoreGaugeWidget::setMode(GaugeMode mode)
{
    m_mode = mode;
    updateTexts();
    m_canvas->update();
}

void ScoreGaugeWidget::setCompact(bool compact)
{
    m_compact = compact;
    const Geometry &g = compact ? kCompact : kNormal;
    const int maxWidth = compact ? 176 : 230;
    // The drawing keeps its proportions at the widest the gauge can get; the
    // caption and the line under it may use the whole width of the gauge.
    m_canvas->setMaximumWidth(maxWidth);
    m_canvas->setMinimumWidth(compact ? 150 : 180);
    // The height is the drawing's proportion at the maximum width. Normal: 162 × 230 / 240 =
    // 155.25, which rounds up to 156. Compact: 118 × 176 / 172 ≈ 120.7, which rounds up to 121.
    m_canvas->setFixedHeight(int(std::ceil(g.height() * maxWidth / g.width())));
    updateTexts();
}

void ScoreGaugeWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_breathe->start();
}

void ScoreGaugeWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_breathe->stop();
    // The breath is reset so that the arc's width and alpha return to their base values when the
    // gauge is hidden.
    m_breath = 0;
}

QString ScoreGaugeWidget::valueText() const { return gaugeValueText(m_label, m_value, m_mode); }

QString ScoreGaugeWidget::sublabelText() const { return gaugeSublabel(m_label, m_sublabel, m_value, m_compact); }

void ScoreGaugeWidget::updateTexts()
{
    m_sub->setText(sublabelText());
    setToolTip(m_label + QStringLiteral(": ") + valueText());
    setAccessibleDescription(valueText() + QStringLiteral(" • ") + sublabelText());
    // The value-change event is only built when an assistive client is active.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent ev(this, valueText());
        QAccessible::updateAccessibility(&ev);
    }
}

void ScoreGaugeCanvas::paintEvent(QPaintEvent *)
{
    const ScoreGaugeWidget &g = *m_gauge;
    const Geometry &geo = g.m_compact ? kCompact : kNormal;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Fit the drawing into the canvas, centred, keeping its proportions.
    const double scale = std::min(width() / geo.width(), height() / geo.height());
    p.translate((width() - geo.width() * scale) / 2, (height() - geo.height() * scale) / 2);
    p.scale(scale, scale);

    const QRectF circle(geo.cx - geo.radius, geo.cy - geo.radius, 2 * geo.radius, 2 * geo.radius);
    QPen track(QColor(108, 118, 164, int(0.34 * 255)), geo.stroke, Qt::SolidLine, Qt::RoundCap);
    p.setPen(track);
    // Qt arc angles are in sixteenths of a degree. The track starts at 180° on the left and spans
    // -180°, clockwise over the top to the right.
    p.drawArc(circle, 180 * 16, -180 * 16);
    // At 0, no arc is drawn, since a round-capped zero-length arc would leave a dot.
    if (g.m_shown > 0) {
        QColor c = toneColor(g.m_tone);
        // Alpha breathes between 0.86 and 1.0, and the pen width between stroke and stroke + 1.5.
        c.setAlphaF(float(0.86 + 0.14 * g.m_breath));
        QPen arc(c, geo.stroke + g.m_breath * 1.5, Qt::SolidLine, Qt::RoundCap);
        p.setPen(arc);
        // For example, a value of 50 gives -1440, a quarter turn from the left to the top.
        const int span = int(std::lround(-180.0 * 16 * std::min(g.m_shown, 100.0) / 100.0));
        p.drawArc(circle, 180 * 16, span);
    }

    const QString text = g.valueText();
    // Text without a trailing '%' is a grade letter and is drawn larger (42 px against 30);
    // compact gauges use 18 px for both.
    const bool letter = !text.endsWith(QLatin1Char('%'));
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(g.m_compact ? 18 : letter ? 42 : 30);
    p.setFont(f);
    p.setPen(theme::var(QStringLiteral("--qy-text")));
    // The box spans the circle's width and the upper three quarters of its radius, with the text
    // resting on the centre line.
    const QRectF textBox(geo.cx - geo.radius, geo.cy - geo.radius * 0.75, 2 * geo.radius, geo.radius * 0.75);
    p.drawText(textBox, Qt::AlignHCenter | Qt::AlignBottom, text);
}

} // namespace qy
