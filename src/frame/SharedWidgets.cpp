/*
 * Provides the building blocks the screens compose. These are plain-text label and button
 * factories, themed containers (cards, fields on a 12-column grid, collapsible panels, metric and
 * readiness cards), navigation items, painted icons, animated decorations and app-wide helpers.
 * Looks are carried by dynamic properties such as qyRole, qyTone and qyVariant, and
 * theme::repolish follows changes to them. Animated widgets repaint from a timer or a
 * QVariantAnimation and compute each frame from elapsed time or the animation value. WheelGuard is
 * a single application-wide event filter that keeps the wheel from changing unfocused combo and
 * spin boxes.
 */
#include "frame/SharedWidgets.h"

#include "frame/Theme.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QWheelEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>

#include <array>

namespace qy {

// The returned names are the qyTone values the widgets below set; Neutral and any unlisted tone
// give "neutral".
QString toneName(Tone t)
{
    switch (t) {
    case Tone::Success: return QStringLiteral("success");
    case Tone::Warning: return QStringLiteral("warning");
    case Tone::Danger: return QStringLiteral("danger");
    default: return QStringLiteral("neutral");
    }
}

// Word wrap is on by default, and callers that need a single line turn it off. The role goes into
// the qyRole property.
QLabel *makeLabel(const QString &text, const char *role, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText); // labels show provider, file and user text as written, never as HTML
    l->setText(text);
    l->setProperty("qyRole", QLatin1String(role));
    l->setWordWrap(true);
    return l;
}

// A null variant leaves qyVariant unset, and the accessible name is the visible text.
QPushButton *makeButton(const QString &text, const QString &objectName, const char *variant, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    if (variant)
        b->setProperty("qyVariant", QLatin1String(variant));
    return b;
}

// ---------------------------------------------------------------- Pill
Pill::Pill(const QString &text, Tone tone, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setProperty("qyRole", QStringLiteral("pill"));
    setTone(tone);
    setPillText(text);
}

// A pill wraps when its text is longer than 56 characters or contains one of the listed phrases,
// in any casing. A 60-character message wraps, and so does the short "Config loaded from
// workspace".
bool Pill::wrapsText(const QString &text)
{
    if (text.size() > 56)
        return true;
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("config loaded")) || lower.contains(QLatin1String("workspace config"))
        || lower.contains(QLatin1String("team/workgroup"));
}

void Pill::setTone(Tone tone)
{
    m_tone = tone;
    setProperty("qyTone", toneName(tone));
    theme::repolish(this);
}

void Pill::setPillText(const QString &text)
{
    setText(text);
    const bool wraps = wrapsText(text);
    setWordWrap(wraps);
    // A wrapping pill gets a Preferred width so it may grow beyond its longest word. A
    // non-wrapping one is capped at its text width by Maximum.
    setSizePolicy(wraps ? QSizePolicy::Preferred : QSizePolicy::Maximum, QSizePolicy::Maximum);
    setAccessibleName(text);
}

// ---------------------------------------------------------------- Card
Card::Card(const QString &title, const QString &hint, bool elevated, QWidget *parent)
    : QFrame(parent)
{
    // The title and hint labels are hidden when empty so they take no space; content goes into the
    // m_body layout under them.
    setProperty("qyRole", QStringLiteral("card"));
    if (elevated)
        setProperty("qyVariant", QStringLiteral("elevated"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(18, 16, 18, 18);
    outer->setSpacing(10);
    m_title = makeLabel(title, "cardTitle", this);
    m_hint = makeLabel(hint, "hint", this);
    m_title->setVisible(!title.isEmpty());
    m_hint->setVisible(!hint.isEmpty());
    outer->addWidget(m_title);
    outer->addWidget(m_hint);
    m_body = new QVBoxLayout;
    m_body->setSpacing(10);
    outer->addLayout(m_body);
}

// ---------------------------------------------------------------- Field
Field::Field(const QString &label, QWidget *input, const QString &help, int span, QWidget *parent)
    : QWidget(parent), m_input(input), m_span(span)
{
    // The label is the input's buddy and its accessible name; the span is kept for FieldGrid,
    // which places the field.
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(5);
    auto *lab = makeLabel(label, "fieldLabel", this);
    lab->setBuddy(input);
    input->setAccessibleName(label);
    l->addWidget(lab);
    l->addWidget(input);
    m_help = makeLabel(help, "help", this);
    m_help->setVisible(!help.isEmpty());
    l->addWidget(m_help);
    // Fields side by side keep their labels and inputs on one line even when
    // one help text runs longer than the other.
    l->addStretch(1);
}

// Twelve equally stretched columns; each field covers its span of them, clamped to 1–12.
FieldGrid::FieldGrid(QWidget *parent)
    : QWidget(parent), m_grid(new QGridLayout(this))
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(12);
    for (int c = 0; c < 12; ++c)
        m_grid->setColumnStretch(c, 1);
}

void FieldGrid::addField(Field *field)
{
    // Every addition rebuilds the whole grid, so the order of addField calls is the order of
    // placement.
    m_fields.append(field);
    relayout();
}

void FieldGrid::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    relayout();
}

// Walks the fields with the same row-breaking rule as relayout to find the most fields sharing a
// row. For example, spans 4, 4, 4, 6 put three fields on the first row (the 6 would make 18). The
// grid stacks when narrower than three minimum field widths plus two 12-px gaps. A width of 0,
// before the first layout, never stacks.
bool FieldGrid::stacked() const
{
    if (m_compact)
        return true;
    // The widest row decides: a row of two half-width fields needs twice the
    // minimum field width.
    int perRow = 1;
    int used = 0, count = 0;
    for (Field *f : m_fields) {
        // A span of 0 or below counts as 1 and anything above 12 as 12, matching relayout.
        const int span = qBound(1, f->span(), 12);
        if (used + span > 12) {
            used = 0;
            count = 0;
        }
        used += span;
        perRow = std::max(perRow, ++count);
    }
    return perRow > 1 && width() > 0 && width() < perRow * kMinFieldWidth + (perRow - 1) * m_grid->horizontalSpacing();
}

void FieldGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Relayout happens only when the stacked decision flips, not on every resize; updateGeometry
    // lets the parent pick up the changed height.
    if (stacked() != m_laidOutStacked) {
        relayout();
        updateGeometry(); // the grid around needs the new height
    }
}

// All fields are taken out and re-added in order. m_laidOutStacked records the decision that
// resizeEvent compares against, and column minimum widths are reset to 0.
void FieldGrid::relayout()
{
    for (Field *f : m_fields)
        m_grid->removeWidget(f);
    m_laidOutStacked = stacked();
    for (int c = 0; c < 12; ++c)
        m_grid->setColumnMinimumWidth(c, 0);
    int row = 0, col = 0;
    for (Field *f : m_fields) {
        // Stacked, every field spans all 12 columns and so gets a row of its own.
        const int span = m_laidOutStacked ? 12 : qBound(1, f->span(), 12);
        // A field that doesn't fit the columns left starts the next row: spans 8 then 6 put the 6
        // at column 0 of row 1.
        if (col + span > 12) {
            ++row;
            col = 0;
        }
        m_grid->addWidget(f, row, col, 1, span);
        col += span;
        // A row filled exactly to 12 moves on, so the next field starts at column 0.
        if (col >= 12) {
            ++row;
            col = 0;
        }
    }
}

// ---------------------------------------------------------------- CollapsiblePanel
CollapsiblePanel::CollapsiblePanel(const QString &title, const QString &hint, Builder builder, QWidget *parent)
    : QFrame(parent), m_builder(std::move(builder))
{
    // Content is built by the builder only while open and deleted on close, so a closed panel
    // holds no content widgets. A header click only emits toggleRequested, and the owner decides
    // whether to call setOpen.
    setProperty("qyRole", QStringLiteral("card"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 12, 16, 14);
    m_layout->setSpacing(8);
    // The head layout is kept as a QBoxLayout so placeHead can switch it between a row and a
    // column.
    auto *head = new QBoxLayout(QBoxLayout::LeftToRight);
    m_head = head;
    m_header = new QPushButton(this);
    m_header->setObjectName(QStringLiteral("panelHeader"));
    m_header->setProperty("qyRole", QStringLiteral("disclosure"));
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setAccessibleName(title);
    // The plain title is kept in a property because the header's visible text carries an
    // open/closed prefix.
    m_header->setProperty("qyTitle", title);
    // Opening or closing a panel only changes what is shown, so it stays
    // usable on the view-only administration screen.
    m_header->setProperty("quillViewOnlyAllowed", true);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_badge = new Pill(QString(), Tone::Neutral, this);
    m_badge->hide();
    head->addWidget(m_header, 1);
    head->addWidget(m_badge);
    m_layout->addLayout(head);
    m_hint = makeLabel(hint, "hint", this);
    m_hint->setVisible(!hint.isEmpty());
    m_layout->addWidget(m_hint);
    connect(m_header, &QPushButton::clicked, this, [this] { emit toggleRequested(!m_open); });
    // Every panel starts closed; HelpPanel opens it afterwards when asked.
    setOpen(false);
}

void CollapsiblePanel::setOpen(bool open)
{
    m_open = open;
    const QString title = m_header->property("qyTitle").toString();
    // The prefix sign and the accessible description both reflect the new state; rebuild then adds
    // or removes the content.
    m_header->setText((open ? QStringLiteral("−  ") : QStringLiteral("+  ")) + title);
    m_header->setAccessibleDescription(open ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
    rebuild();
}

void CollapsiblePanel::rebuild()
{
    // Closing deletes the content; each reopening calls the builder again, so the content is
    // rebuilt from current data.
    if (m_content && !m_open) {
        delete m_content;
        m_content = nullptr;
    }
    // A builder that returns null adds nothing, and the next opening tries again.
    if (m_open && !m_content && m_builder) {
        m_content = m_builder();
        if (m_content)
            m_layout->addWidget(m_content);
    }
}

void CollapsiblePanel::setBadge(const QString &text, Tone tone)
{
    m_badge->setPillText(text);
    m_badge->setTone(tone);
    // An empty text hides the badge; placeHead then recomputes whether the head fits on one line.
    m_badge->setVisible(!text.isEmpty());
    placeHead();
}

void CollapsiblePanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placeHead();
}

void CollapsiblePanel::placeHead()
{
    // Title and badge share a line while both fit whole; in a narrow window
    // the badge goes under the title rather than squeezing both.
    const QMargins m = m_layout->contentsMargins();
    // Example: a 220 px header, 6 px spacing and a 90 px badge need 316 px, so a 300 px room
    // stacks them. A hidden badge always keeps the row.
    const int room = width() - m.left() - m.right();
    const bool row = m_badge->isHidden()
                     || m_header->sizeHint().width() + m_head->spacing() + m_badge->sizeHint().width() <= room;
    const auto dir = row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Leaving early when the direction already matches avoids a relayout on every resize.
    if (m_head->direction() == dir)
        return;
    m_head->setDirection(dir);
    // When stacked, the badge is left-aligned under the title instead of following the header's
    // stretch.
    m_head->setAlignment(m_badge, row ? Qt::Alignment() : Qt::AlignLeft);
}

HelpPanel::HelpPanel(const QString &title, const QString &hint, const QString &body, bool openByDefault,
                     QWidget *parent)
    : CollapsiblePanel(title, hint, [body] {
          auto *l = makeLabel(body, "muted");
          l->setTextInteractionFlags(Qt::TextSelectableByMouse);
          return l;
      }, parent)
{
    setProperty("qyRole", QStringLiteral("panel"));
    connect(this, &CollapsiblePanel::toggleRequested, this, &CollapsiblePanel::setOpen);
    setOpen(openByDefault);
}

// ---------------------------------------------------------------- MetricCard
MetricCard::MetricCard(const QString &label, const QString &value, const QString &hint, Tone tone, QWidget *parent)
    : QFrame(parent)
{
    setProperty("qyRole", QStringLiteral("metric"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(14, 12, 14, 12);
    l->setSpacing(4);
    // The label is shown upper-cased. The value never wraps; setValue puts the full value in a
    // tooltip, escaped from plain text so markup characters show literally.
    l->addWidget(makeLabel(label.toUpper(), "metricLabel", this));
    m_value = makeLabel(QString(), "metricValue", this);
    m_value->setWordWrap(false);
    l->addWidget(m_value);
    m_hint = makeLabel(QString(), "metricHint", this);
    l->addWidget(m_hint);
    setValue(value);
    setHint(hint, tone);
}

void MetricCard::setValue(const QString &value)
{
    m_value->setText(value);
    m_value->setToolTip(Qt::convertFromPlainText(value));
}

void MetricCard::setHint(const QString &hint, Tone tone)
{
    m_hint->setText(hint);
    m_hint->setProperty("qyTone", toneName(tone));
    theme::repolish(m_hint);
}

// ---------------------------------------------------------------- NavItem
NavItem::NavItem(const QString &label, QWidget *parent)
    : QPushButton(label, parent), m_label(label)
{
    // The plain label is kept so setLocked can add and remove the " (locked)" suffix on the
    // accessible name.
    setProperty("qyRole", QStringLiteral("nav"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    setActive(false);
}

void NavItem::setActive(bool active)
{
    // The active state is written both as the qyActive property and as the checked state, then
    // repolished.
    setProperty("qyActive", active);
    setChecked(active);
    theme::repolish(this);
}

void NavItem::setLocked(bool locked)
{
    m_locked = locked;
    setProperty("qyLocked", locked);
    // The closed padlock stands before the label, as a painted icon so it
    // doesn't depend on an emoji font being installed.
    setIcon(locked ? icons::padlock(true, theme::var(QStringLiteral("--qy-warning"))) : QIcon());
    setAccessibleName(locked ? m_label + QStringLiteral(" (locked)") : m_label);
    theme::repolish(this);
}

// ---------------------------------------------------------------- ReadinessCard
ReadinessCard::ReadinessCard(const QString &label, QWidget *parent)
    : QFrame(parent)
{
    setProperty("qyRole", QStringLiteral("readiness"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(14, 12, 14, 12);
    l->setSpacing(6);
    auto *row = new QHBoxLayout;
    m_label = makeLabel(label, "fieldLabel", this);
    m_label->setWordWrap(false);
    // The value pill wraps or not by Pill's own rule; set replaces the label, value, tone and hint
    // together.
    m_value = new Pill(QString(), Tone::Neutral, this);
    row->addWidget(m_label, 1);
    row->addWidget(m_value);
    l->addLayout(row);
    m_hint = makeLabel(QString(), "hint", this);
    l->addWidget(m_hint);
}

void ReadinessCard::set(const QString &label, Tone tone, const QString &value, const QString &hint)
{
    m_label->setText(label);
    m_value->setPillText(value);
    m_value->setTone(tone);
    m_hint->setText(hint);
}

// ---------------------------------------------------------------- icons
namespace icons {
namespace {
// The pixmap is twice the logical size with device pixel ratio 2, so painting uses logical
// coordinates and the icon stays sharp on high-density screens.
QPixmap canvas(int size)
{
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    return pm;
}
} // namespace

// All coordinates are fractions of the size. The open padlock has a shorter right shackle leg and
// shifts the shackle right and up; resetTransform keeps the body in place.
QIcon padlock(bool locked, const QColor &color, int size)
{
    QPixmap pm = canvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPen pen(color, s * 0.11);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    const qreal left = s * 0.30, right = s * 0.70, top = s * 0.12, base = s * 0.48;
    shackle.moveTo(left, base);
    shackle.lineTo(left, s * 0.32);
    // A -180° sweep from 180° runs clockwise from the left through the top to the right, forming
    // the shackle's arch.
    shackle.arcTo(QRectF(left, top, right - left, (right - left)), 180, -180);
    if (locked)
        shackle.lineTo(right, base);
    else
        shackle.lineTo(right, s * 0.26);
    if (!locked)
        p.translate(s * 0.10, -s * 0.04);
    p.drawPath(shackle);
    p.resetTransform();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(s * 0.18, s * 0.46, s * 0.64, s * 0.44), s * 0.08, s * 0.08);
    return QIcon(pm);
}

// Eight rays at 45° steps run from 0.33 to 0.46 of the size out from the centre, around a disc of
// radius 0.22.
QIcon sun(const QColor &color, int size)
{
    QPixmap pm = canvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size, c = s / 2;
    p.setPen(QPen(color, s * 0.09, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        p.drawLine(QPointF(c + std::cos(a) * s * 0.33, c + std::sin(a) * s * 0.33),
                   QPointF(c + std::cos(a) * s * 0.46, c + std::sin(a) * s * 0.46));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(c, c), s * 0.22, s * 0.22);
    return QIcon(pm);
}

// The crescent is a full disc minus a smaller disc offset up and to the right.
QIcon moon(const QColor &color, int size)
{
    QPixmap pm = canvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath full;
    full.addEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
    QPainterPath bite;
    bite.addEllipse(QRectF(s * 0.34, s * 0.02, s * 0.66, s * 0.66));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(full.subtracted(bite));
    return QIcon(pm);
}
} // namespace icons

// ---------------------------------------------------------------- LockBadge
LockBadge::LockBadge(QWidget *parent)
    : QWidget(parent), m_anim(new QVariantAnimation(this)), m_repeat(new QTimer(this))
{
    // The animation value runs from 0 to 1 and drives paintEvent. The repeat timer restarts it
    // every 1.8 s, but only while the badge is visible.
    setFixedSize(24, 24);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_repeat->setInterval(1800);
    connect(m_repeat, &QTimer::timeout, this, [this] {
        if (isVisible())
            m_anim->start();
    });
    setLocked(false);
}

void LockBadge::setLocked(bool locked)
{
    m_locked = locked;
    setToolTip(locked ? QStringLiteral("Manager/Admin PIN is active") : QStringLiteral("Manager/Admin PIN is cleared"));
    setAccessibleName(toolTip());
    // Any running animation is stopped so the new state starts from 0: 900 ms for locked, 1150 ms
    // for unlocked.
    m_anim->stop();
    m_anim->setDuration(locked ? 900 : 1150);
    if (locked)
        m_repeat->start(); // the lock signal repeats every 1.8 s
    else
        m_repeat->stop(); // the unlock wobble plays once
    m_anim->start();
    update();
}

void LockBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = m_anim->currentValue().toDouble();
    const QColor tone = theme::var(m_locked ? QStringLiteral("--qy-warning") : QStringLiteral("--qy-success"));
    QColor soft = tone;
    soft.setAlphaF(0.18f);
    qreal lift = 0, angle = 0;
    // While locking, the padlock lifts by up to 1.5 px at t = 0.5, and a ring grows from radius 10
    // to 12 while fading from alpha 0.55 to 0.
    if (m_locked && m_anim->state() == QAbstractAnimation::Running) {
        lift = -1.5 * std::sin(t * M_PI);
        QColor ring = tone;
        ring.setAlphaF(float(0.55 * (1.0 - t)));
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 10 + 2 * t, 10 + 2 * t);
    } else if (!m_locked && m_anim->state() == QAbstractAnimation::Running) {
        // The unlock wobble makes three half-swings of up to 8° that shrink to nothing; at t = 0.5
        // the angle is 8 × sin(1.5π) × 0.5 = −4°. When the animation isn't running, nothing moves.
        angle = 8 * std::sin(t * 3 * M_PI) * (1.0 - t);
    }
    p.translate(12, 12 + lift);
    p.rotate(angle);
    p.setPen(QPen(tone, 1));
    p.setBrush(soft);
    p.drawEllipse(QPointF(0, 0), 10.5, 10.5);
    // The painter is translated to the centre, so the 12 px padlock is drawn from −6 to 6.
    icons::padlock(m_locked, tone, 12).paint(&p, QRect(-6, -6, 12, 12));
}

// ---------------------------------------------------------------- ScrollStrip
ScrollStrip::ScrollStrip(QWidget *parent)
    : QWidget(parent), m_anim(new QVariantAnimation(this))
{
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    // The arrows only move the view, so they stay usable on view-only screens.
    const auto arrow = [this](const QString &glyph, const QString &tip, const QString &name) {
        auto *b = new QToolButton(this);
        b->setText(glyph);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setObjectName(name);
        b->setProperty("qyRole", QStringLiteral("arrow"));
        b->setProperty("quillViewOnlyAllowed", true);
        return b;
    };
    // A read-only line edit shows a long value; the arrows scroll it by animating the cursor
    // position.
    m_left = arrow(QStringLiteral("‹"), QStringLiteral("Scroll placeholders left"), QStringLiteral("scrollStripLeft"));
    m_right = arrow(QStringLiteral("›"), QStringLiteral("Scroll placeholders right"), QStringLiteral("scrollStripRight"));
    m_line = new QLineEdit(this);
    m_line->setReadOnly(true);
    m_line->setObjectName(QStringLiteral("scrollStripValue"));
    l->addWidget(m_left);
    l->addWidget(m_line, 1);
    l->addWidget(m_right);
    m_anim->setDuration(260);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_line->setCursorPosition(v.toInt()); });
    connect(m_left, &QToolButton::clicked, this, [this] { scrollBy(-1); });
    connect(m_right, &QToolButton::clicked, this, [this] { scrollBy(1); });
}

void ScrollStrip::setValue(const QString &value)
{
    m_line->setText(value);
    // A new value always starts scrolled to its beginning.
    m_line->setCursorPosition(0);
}

void ScrollStrip::scrollBy(int direction)
{
    // Scroll by the larger of 140 px and 65 % of the visible width, in characters.
    const int px = std::max(140, int(m_line->width() * 0.65));
    // Example: a 300 px field gives 195 px, and with a 7 px average character that is 27
    // characters per click. A 150 px field gives 97 px, raised to 140. The target is clamped to
    // the text range.
    const int charWidth = std::max(1, m_line->fontMetrics().averageCharWidth());
    const int from = m_line->cursorPosition();
    const int to = std::clamp(from + direction * (px / charWidth), 0, int(m_line->text().size()));
    // The animation restarts from the current cursor, so quick repeated clicks continue from
    // wherever the previous one got to.
    m_anim->stop();
    m_anim->setStartValue(from);
    m_anim->setEndValue(to);
    m_anim->start();
}

// ---------------------------------------------------------------- Logo
Logo::Logo(int width, QWidget *parent)
    : QWidget(parent), m_width(width), m_tick(new QTimer(this)), m_startMs(QDateTime::currentMSecsSinceEpoch())
{
    // Phases come from the wall clock since construction, so pausing the 50 ms repaint tick
    // doesn't reset the animation.
    setFixedSize(width, width);
    setAttribute(Qt::WA_TranslucentBackground);
    m_tick->setInterval(50);
    connect(m_tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void Logo::setLogoWidth(int width)
{
    if (width == m_width)
        return;
    m_width = width;
    setFixedSize(width, width);
    update();
}

void Logo::setStatus(const QString &status)
{
    m_status = status;
    update();
}

void Logo::setPulse(bool pulse)
{
    m_pulse = pulse;
    syncTimer();
    update();
}

void Logo::setSpin(bool spin)
{
    m_spin = spin;
    syncTimer();
    update();
}

void Logo::showEvent(QShowEvent *) { syncTimer(); }
void Logo::hideEvent(QHideEvent *) { syncTimer(); }

void Logo::syncTimer()
{
    // The tick runs only while the logo is visible and pulsing or spinning; hiding it or turning
    // both off stops the repaints.
    const bool animate = isVisible() && (m_pulse || m_spin);
    if (animate && !m_tick->isActive())
        m_tick->start();
    else if (!animate)
        m_tick->stop();
}

void Logo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = m_width;
    const qreal t = (QDateTime::currentMSecsSinceEpoch() - m_startMs) / 1000.0;
    // The glow colour follows the status: one for "success", one for "error", and a default for
    // everything else.
    QColor glow = m_status == QLatin1String("success") ? QColor("#1fd19b")
        : m_status == QLatin1String("error")           ? QColor("#ff6b6b")
                                                       : QColor("#6f7cff");
    qreal scale = 1.0;
    qreal alpha = 1.0;
    if (m_pulse) {
        // The phase goes 0 → 1 → 0 every 1.05 s, scaling the logo from 1.00 to 1.04 and raising
        // its opacity from 0.88 to 1.
        const qreal phase = 0.5 - 0.5 * std::cos(2 * M_PI * t / 1.05); // qyPulse every 1.05 s
        scale = 1.0 + 0.04 * phase;
        alpha = 0.88 + 0.12 * phase;
    }
    p.translate(w / 2, w / 2);
    p.scale(scale, scale);
    p.setOpacity(alpha);
    // Glow
    QRadialGradient halo(QPointF(0, 0), w / 2);
    QColor g0 = glow;
    g0.setAlphaF(0.45f);
    QColor g1 = glow;
    g1.setAlphaF(0.0f);
    halo.setColorAt(0.45, g0);
    halo.setColorAt(1.0, g1);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(QPointF(0, 0), w / 2, w / 2);
    // Orbit ring
    qreal orbitOpacity = m_spin ? 0.82 + 0.18 * (0.5 - 0.5 * std::cos(2 * M_PI * t / 2.8)) : 1.0;
    p.save();
    if (m_spin)
        p.rotate(360.0 * std::fmod(t / 6.2, 1.0));
    QColor ring = glow;
    ring.setAlphaF(float(0.85 * orbitOpacity));
    QPen ringPen(ring, std::max(1.5, w * 0.025));
    ringPen.setCapStyle(Qt::RoundCap);
    p.setPen(ringPen);
    p.setBrush(Qt::NoBrush);
    const qreal r = w * 0.44;
    // Angles are in sixteenths of a degree: the arc starts at 20° and spans 250°, and a dot marks
    // −20°.
    p.drawArc(QRectF(-r, -r, 2 * r, 2 * r), 20 * 16, 250 * 16);
    p.setBrush(ring);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(r * std::cos(qDegreesToRadians(-20.0)), r * std::sin(qDegreesToRadians(-20.0))),
                  w * 0.035, w * 0.035);
    p.restore();
    // The mark: a rounded tile with a quill stroke.
    const qreal tile = w * 0.58;
    QLinearGradient fill(QPointF(-tile / 2, -tile / 2), QPointF(tile / 2, tile / 2));
    fill.setColorAt(0, QColor("#6f7cff"));
    fill.setColorAt(1, QColor("#8b5cf6"));
    p.setBrush(fill);
    // The tile's corner radius is m_rounding/96 of its side.
    const qreal radius = tile * (qreal(m_rounding) / 96.0);
    p.drawRoundedRect(QRectF(-tile / 2, -tile / 2, tile, tile), radius, radius);
    QPainterPath quill;
    quill.moveTo(-tile * 0.22, tile * 0.26);
    quill.cubicTo(-tile * 0.10, tile * 0.02, tile * 0.05, -tile * 0.20, tile * 0.26, -tile * 0.28);
    quill.cubicTo(tile * 0.18, -tile * 0.05, tile * 0.02, tile * 0.10, -tile * 0.14, tile * 0.16);
    quill.closeSubpath();
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawPath(quill);
    p.setPen(QPen(QColor(255, 255, 255, 235), std::max(1.2, w * 0.02), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-tile * 0.22, tile * 0.26), QPointF(-tile * 0.30, tile * 0.34));
}

// ---------------------------------------------------------------- HeaderBanner
namespace {
struct BannerNode
{
    // x and y are fractions of the banner's width and height; kind picks one of the three colours.
    qreal x, y; // 0..1
    int kind;   // 0 core, 1 relay, 2 hub
};

const std::array<BannerNode, 24> &bannerNodes()
{
    // Built once: three rows of eight nodes, jittered by a linear congruential generator with a
    // fixed seed. rnd takes the top 24 bits of the 32-bit state, giving values in [0, 1). A node
    // lands within 0.06 of its column's x and 0.12 of its row's y, and its kind cycles 0, 1, 2.
    static const std::array<BannerNode, 24> nodes = [] {
        std::array<BannerNode, 24> n{};
        // A fixed scatter so the banner looks the same on every start.
        quint32 seed = 0x5eed1234u;
        auto rnd = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) / double(1u << 24);
        };
        for (int i = 0; i < 24; ++i) {
            const int col = i % 8, row = i / 8;
            n[size_t(i)] = {0.04 + col * 0.13 + rnd() * 0.06, 0.16 + row * 0.30 + rnd() * 0.12, i % 3};
        }
        return n;
    }();
    return nodes;
}

const std::array<std::pair<int, int>, 42> &bannerLinks()
{
    // Horizontal neighbours give 21 links (the last column has none) and vertical neighbours give
    // 16, so 37 grid links leave 5 slots for diagonals.
    static const std::array<std::pair<int, int>, 42> links = [] {
        std::array<std::pair<int, int>, 42> l{};
        size_t k = 0;
        for (int i = 0; i < 24 && k < 42; ++i) {
            if (i % 8 != 7 && k < 42)
                l[k++] = {i, i + 1}; // 21 horizontal
            if (i + 8 < 24 && k < 42)
                l[k++] = {i, i + 8}; // 16 vertical
        }
        // The diagonals start at nodes 0, 3, 6, 9 and 12 and reach nine nodes on: (0,9), (3,12),
        // (6,15), (9,18), (12,21); min keeps the index within 23.
        for (int i = 0; k < 42; i += 3)
            l[k++] = {i, std::min(23, i + 9)}; // diagonals
        return l;
    }();
    return links;
}
} // namespace

HeaderBanner::HeaderBanner(QWidget *parent)
    : QWidget(parent), m_tick(new QTimer(this)), m_startMs(QDateTime::currentMSecsSinceEpoch())
{
    // The banner is decoration only: it takes no mouse input and repaints every 60 ms while shown.
    setAccessibleName(QString()); // decorative only
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(bandHeight());
    m_tick->setInterval(60);
    connect(m_tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void HeaderBanner::setCompact(bool compact)
{
    m_compact = compact;
    setMinimumHeight(bandHeight());
    update();
}

void HeaderBanner::setKeepClear(QList<QWidget *> widgets)
{
    // QPointer entries let clearRect skip widgets deleted after they were registered.
    m_keepClear.clear();
    for (QWidget *w : widgets)
        m_keepClear.append(w);
    update();
}

QRect HeaderBanner::clearRect() const
{
    QRect r;
    for (const QPointer<QWidget> &w : m_keepClear) {
        if (!w || !w->isVisible())
            continue;
        // Each visible widget's geometry is mapped through the window into banner coordinates, and
        // the union of them is the area kept clear.
        QRect g(w->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0)), w->size());
        // A wrapping label is as wide as its column; only its text counts.
        if (auto *label = qobject_cast<QLabel *>(w.data()); label && label->wordWrap() && !label->text().isEmpty()) {
            // The 10000 px height just lets the text wrap freely; only the resulting width, plus
            // the margins and 4 px, is kept.
            const QRect text = label->fontMetrics().boundingRect(QRect(0, 0, g.width(), 10000),
                                                                 Qt::TextWordWrap, label->text());
            g.setWidth(std::min(g.width(), text.width() + label->contentsMargins().left() + label->contentsMargins().right() + 4));
        }
        r = r.united(g);
    }
    return r;
}

QSize HeaderBanner::sizeHint() const { return {800, bandHeight()}; }
void HeaderBanner::showEvent(QShowEvent *) { m_tick->start(); }
void HeaderBanner::hideEvent(QHideEvent *) { m_tick->stop(); }

void HeaderBanner::paintEvent(QPaintEvent *)
{
    QPainter out(this);
    out.setRenderHint(QPainter::Antialiasing);
    const QRectF band = rect();
    const qreal t = (QDateTime::currentMSecsSinceEpoch() - m_startMs) / 1000.0;
    QLinearGradient g(band.topLeft(), band.bottomRight());
    const bool dark = theme::current() == theme::Appearance::Dark;
    g.setColorAt(0, dark ? QColor(20, 28, 58) : QColor(222, 228, 252));
    g.setColorAt(0.55, dark ? QColor(14, 22, 40) : QColor(236, 240, 250));
    g.setColorAt(1, dark ? QColor(28, 18, 52) : QColor(232, 224, 250));
    QPainterPath clip;
    clip.addRoundedRect(band, 22, 22);
    out.setClipPath(clip);
    out.fillRect(band, g);

    // The decoration goes into its own layer so the part behind the text can
    // be faded out before it reaches the band.
    const qreal dpr = devicePixelRatioF();
    // The decoration goes into a premultiplied layer at the device pixel ratio. DestinationOut
    // then erases only the decoration, never the gradient background drawn straight onto the
    // widget.
    QImage layer((size() * dpr), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);

    // The compact layout shrinks the decoration to 96% about the band's centre.
    const qreal scale = m_compact ? 0.96 : 1.0;
    p.translate(band.center());
    p.scale(scale, scale);
    p.translate(-band.center());
    // Slow orbit: the whole constellation drifts around a small circle, 18 s a turn.
    const qreal orbit = 2 * M_PI * std::fmod(t / 18.0, 1.0);
    // The whole constellation moves 6 px sideways and 4 px up and down, completing a circle every
    // 18 s.
    const QPointF drift(std::cos(orbit) * 6, std::sin(orbit) * 4);
    const auto &nodes = bannerNodes();
    auto pos = [&](int i) {
        return QPointF(band.left() + nodes[size_t(i)].x * band.width(), band.top() + nodes[size_t(i)].y * band.height())
            + drift;
    };
    const QColor kinds[3] = {QColor("#6f7cff"), QColor("#1fd19b"), QColor("#a78bfa")};
    // Links and their traces
    for (const auto &[a, b] : bannerLinks()) {
        QColor c = kinds[nodes[size_t(a)].kind];
        c.setAlphaF(dark ? 0.22f : 0.28f);
        p.setPen(QPen(c, 1.0));
        p.drawLine(pos(a), pos(b));
    }
    // Packets travelling along the links
    int idx = 0;
    for (const auto &[a, b] : bannerLinks()) {
        // One packet per link crosses it every 3.2 s, each offset by 0.137 of a cycle. It takes
        // the target node's colour and fades in and out at the ends through sin(phase·π).
        const qreal phase = std::fmod(t / 3.2 + idx * 0.137, 1.0);
        const QPointF pa = pos(a), pb = pos(b);
        const QPointF pt = pa + (pb - pa) * phase;
        QColor c = kinds[nodes[size_t(b)].kind];
        c.setAlphaF(float(0.75 * std::sin(phase * M_PI)));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(pt, 1.8, 1.8);
        ++idx;
    }
    // Nodes with pulses started 0.08 s apart
    for (int i = 0; i < 24; ++i) {
        const QColor base = kinds[nodes[size_t(i)].kind];
        // Each ring grows 9 px and fades over 2.4 s. Node i starts 0.08 s after node i−1, and max
        // holds nodes that haven't started yet at phase 0. Hubs (kind 2) have radius 4.5, the rest
        // 3.
        const qreal phase = std::fmod(std::max(0.0, t - i * 0.08) / 2.4, 1.0);
        QColor ring = base;
        ring.setAlphaF(float(0.5 * (1.0 - phase)));
        p.setPen(QPen(ring, 1.2));
        p.setBrush(Qt::NoBrush);
        const qreal radius = nodes[size_t(i)].kind == 2 ? 4.5 : 3.0;
        p.drawEllipse(pos(i), radius + phase * 9, radius + phase * 9);
        QRadialGradient glow(pos(i), radius * 3);
        QColor g0 = base;
        g0.setAlphaF(0.55f);
        QColor g1 = base;
        g1.setAlphaF(0.0f);
        glow.setColorAt(0, g0);
        glow.setColorAt(1, g1);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(pos(i), radius * 3, radius * 3);
        p.setBrush(base);
        p.drawEllipse(pos(i), radius, radius);
    }

    // Fade the decoration out behind the text: fully clear over the text,
    // then a soft edge to its right and below.
    p.resetTransform();
    if (const QRect keep = clearRect(); !keep.isEmpty()) {
        constexpr int fade = 72;
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // The kept area is padded by 16 px on the left and 12 px elsewhere and erased to alpha 235
        // rather than fully. A 72 px gradient to its right softens the edge.
        const QRectF solid = QRectF(keep).adjusted(-16, -12, 12, 12);
        QLinearGradient edge(solid.right(), 0, solid.right() + fade, 0);
        edge.setColorAt(0, QColor(0, 0, 0, 235));
        edge.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(QRectF(solid.left(), solid.top(), solid.width(), solid.height()), QColor(0, 0, 0, 235));
        p.fillRect(QRectF(solid.right(), solid.top(), fade, solid.height()), edge);
    }
    p.end();
    // The faded layer is laid over the background, inside the rounded clip set earlier.
    out.drawImage(QPointF(0, 0), layer);
}

// ---------------------------------------------------------------- WheelGuard
WheelGuard::WheelGuard(QObject *parent)
    : QObject(parent)
{
    // One filter on the application sees every widget's events; the destructor removes it only if
    // the application still exists.
    qApp->installEventFilter(this);
}

WheelGuard::~WheelGuard()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool WheelGuard::guards(const QWidget *w)
{
    // Any combo box or spin box, subclasses included, is guarded.
    return qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w);
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    // Polish keeps the focus out of guarded controls the wheel passes over. Each combo box's popup
    // is also restyled once, marked by the qyStyledItems property. The branch returns false so
    // polishing continues normally.
    if (event->type() == QEvent::Polish && guards(w)) {
        // The default policy hands the focus to a control the wheel passes
        // over, which would then take the next wheel step as a value change.
        if (w->focusPolicy() == Qt::WheelFocus)
            w->setFocusPolicy(Qt::StrongFocus);
        // The default popup delegate draws items like a menu in the system
        // palette; the styled one follows the theme's item rules.
        if (auto *combo = qobject_cast<QComboBox *>(w); combo && !combo->property("qyStyledItems").toBool()) {
            combo->setProperty("qyStyledItems", true);
            // The delegate is replaced when it isn't a QStyledItemDelegate or is Qt's
            // QComboMenuDelegate; an existing styled delegate is left alone.
            if (!qobject_cast<QStyledItemDelegate *>(combo->itemDelegate())
                || QByteArray(combo->itemDelegate()->metaObject()->className()) == "QComboMenuDelegate")
                combo->setItemDelegate(new QStyledItemDelegate(combo));
            // The popup's own frame is drawn in the system palette (a light
            // line around a dark list); the theme's border replaces it.
            if (auto *container = qobject_cast<QFrame *>(combo->view()->parentWidget())) {
                container->setFrameShape(QFrame::NoFrame);
                container->setLineWidth(0);
            }
        }
        return false;
    }
    if (event->type() != QEvent::Wheel)
        return false;
    // The wheel lands on the control or on one of its parts (a spin box's
    // line edit).
    QWidget *control = w;
    // Climbs from the wheel's target to the guarded control without leaving the window; a wheel
    // over a spin box's line edit reaches the spin box.
    while (control && !guards(control) && !control->isWindow())
        control = control->parentWidget();
    // A focused control, or one holding the focus in a child such as an editable combo's line
    // edit, keeps its normal wheel behaviour.
    if (!control || !guards(control) || control->hasFocus() || control->isAncestorOf(QApplication::focusWidget()))
        return false;
    // Scroll the nearest scroll area around the control, if there is one.
    for (QWidget *p = control->parentWidget(); p; p = p->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(p)) {
            // The event goes to the nearest scroll area's viewport and is consumed, so the control
            // never sees it.
            QCoreApplication::sendEvent(area->viewport(), event);
            return true;
        }
        if (p->isWindow())
            break;
    }
    event->ignore();
    return true; // no page to scroll: the value still doesn't change
}

// The Follower is a child of the overlay and so is deleted with it. As the parent's event filter,
// it resizes the overlay to the parent's rect on each Resize. Without a parent nothing happens.
void coverParent(QWidget *overlay)
{
    QWidget *parent = overlay->parentWidget();
    if (!parent)
        return;
    struct Follower : QObject
    {
        QPointer<QWidget> overlay;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Resize && overlay)
                overlay->setGeometry(overlay->parentWidget()->rect());
            return false;
        }
    };
    auto *f = new Follower;
    f->setParent(overlay);
    f->overlay = overlay;
    parent->installEventFilter(f);
    overlay->setGeometry(parent->rect());
}

void flashButtonText(QPushButton *button, const QString &text, int ms)
{
    // The button's own text is kept while the confirmation shows, so a second
    // click during it restores the right text afterwards.
    const char *own = "qyFlashOwnText";
    const char *gen = "qyFlashGeneration";
    if (!button->property(own).isValid())
        button->setProperty(own, button->text());
    // Each call raises the generation; only the timer of the latest call restores the text.
    // Flashes at 0 ms and 1000 ms with 1500 ms each give generations 1 and 2. The first timer, at
    // 1500 ms, sees 2 and returns; the second, at 2500 ms, restores the text.
    const int generation = button->property(gen).toInt() + 1;
    button->setProperty(gen, generation);
    button->setText(text);
    button->setAccessibleName(text);
    QPointer<QPushButton> b(button);
    QTimer::singleShot(ms, button, [b, generation, own, gen] {
        if (!b || b->property(gen).toInt() != generation)
            return;
        const QString original = b->property(own).toString();
        // The saved text is cleared on restore, so the next flash captures the button's text as it
        // is then.
        b->setProperty(own, QVariant());
        b->setText(original);
        b->setAccessibleName(original);
    });
}

} // namespace qy
