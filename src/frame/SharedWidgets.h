#pragma once
// The shared widgets every screen is built from. Each one carries its look
// in dynamic properties that the generated style sheet reads, so screens
// name widgets instead of styling them.

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QGridLayout;
class QTimer;
class QVariantAnimation;

namespace qy {

enum class Tone { Neutral, Success, Warning, Danger };
QString toneName(Tone t);

// Rounded one-line label in a tone. Long texts (over 56 characters, or ones
// naming a loaded config, workspace config or team/workgroup) wrap instead.
class Pill : public QLabel
{
    Q_OBJECT
public:
    explicit Pill(const QString &text = QString(), Tone tone = Tone::Neutral, QWidget *parent = nullptr);
    void setTone(Tone tone);
    Tone tone() const { return m_tone; }
    void setPillText(const QString &text);
    static bool wrapsText(const QString &text);

private:
    Tone m_tone = Tone::Neutral;
};

// A section with a heading, optional hint and content.
class Card : public QFrame
{
    Q_OBJECT
public:
    explicit Card(const QString &title = QString(), const QString &hint = QString(), bool elevated = false,
                  QWidget *parent = nullptr);
    QVBoxLayout *body() const { return m_body; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *hintLabel() const { return m_hint; }

private:
    QLabel *m_title;
    QLabel *m_hint;
    QVBoxLayout *m_body;
};

// Label above the input, help text below; the label is the input's buddy and
// its accessible name.
class Field : public QWidget
{
    Q_OBJECT
public:
    Field(const QString &label, QWidget *input, const QString &help = QString(), int span = 12,
          QWidget *parent = nullptr);
    QWidget *input() const { return m_input; }
    QLabel *helpLabel() const { return m_help; }
    int span() const { return m_span; }

private:
    QWidget *m_input;
    QLabel *m_help;
    int m_span;
};

// A 12-column field grid that stacks to one column in the compact layout.
// Also stacks when the grid is too narrow for its fields side by side, so a
// field never shrinks below a readable width.
class FieldGrid : public QWidget
{
    Q_OBJECT
public:
    explicit FieldGrid(QWidget *parent = nullptr);
    void addField(Field *field);
    void setCompact(bool compact);
    // Narrowest width a field keeps before the grid stacks it.
    static constexpr int kMinFieldWidth = 190;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();
    bool stacked() const;
    QGridLayout *m_grid;
    QList<Field *> m_fields;
    bool m_compact = false;
    bool m_laidOutStacked = false;
};

// Disclosure box whose open state belongs to the caller; the content is built
// only while open.
class CollapsiblePanel : public QFrame
{
    Q_OBJECT
public:
    using Builder = std::function<QWidget *()>;
    CollapsiblePanel(const QString &title, const QString &hint, Builder builder, QWidget *parent = nullptr);
    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    void setBadge(const QString &text, Tone tone);
    QWidget *content() const { return m_content; }
    QPushButton *header() const { return m_header; }
signals:
    void toggleRequested(bool wantOpen);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void placeHead();
    QPushButton *m_header;
    QLabel *m_hint;
    Pill *m_badge;
    QVBoxLayout *m_layout;
    QBoxLayout *m_head;
    Builder m_builder;
    QWidget *m_content = nullptr;
    bool m_open = false;
};

// A disclosure box of help text (line breaks kept), closed by default.
class HelpPanel : public CollapsiblePanel
{
    Q_OBJECT
public:
    HelpPanel(const QString &title, const QString &hint, const QString &body, bool openByDefault = false,
              QWidget *parent = nullptr);
};

class MetricCard : public QFrame
{
    Q_OBJECT
public:
    MetricCard(const QString &label, const QString &value, const QString &hint, Tone tone = Tone::Neutral,
               QWidget *parent = nullptr);
    void setValue(const QString &value);
    void setHint(const QString &hint, Tone tone);

private:
    QLabel *m_value;
    QLabel *m_hint;
};

class NavItem : public QPushButton
{
    Q_OBJECT
public:
    explicit NavItem(const QString &label, QWidget *parent = nullptr);
    void setActive(bool active);
    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }
    QString label() const { return m_label; }

private:
    QString m_label;
    bool m_locked = false;
};

class ReadinessCard : public QFrame
{
    Q_OBJECT
public:
    explicit ReadinessCard(const QString &label, QWidget *parent = nullptr);
    void set(const QString &label, Tone tone, const QString &value, const QString &hint);
    Pill *valuePill() const { return m_value; }
    QLabel *hintLabel() const { return m_hint; }

private:
    QLabel *m_label;
    Pill *m_value;
    QLabel *m_hint;
};

// 24-pixel round padlock badge with its lock/unlock animations.
class LockBadge : public QWidget
{
    Q_OBJECT
public:
    explicit LockBadge(QWidget *parent = nullptr);
    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_locked = false;
    QVariantAnimation *m_anim;
    QTimer *m_repeat;
};

// One-line read-only value between two arrow buttons that scroll it.
class ScrollStrip : public QWidget
{
    Q_OBJECT
public:
    explicit ScrollStrip(QWidget *parent = nullptr);
    void setValue(const QString &value);
    QLineEdit *line() const { return m_line; }
    void scrollBy(int direction);

private:
    QLineEdit *m_line;
    QToolButton *m_left;
    QToolButton *m_right;
    QVariantAnimation *m_anim;
};

// The product mark inside an orbit ring; glow by status, optional pulse and spin.
class Logo : public QWidget
{
    Q_OBJECT
public:
    explicit Logo(int width = 96, QWidget *parent = nullptr);
    void setStatus(const QString &status); // "success", "error", else idle
    void setPulse(bool pulse);
    void setSpin(bool spin);
    void setRounding(int radius) { m_rounding = radius; update(); }
    // Square side in pixels.
    void setLogoWidth(int width);
    QString status() const { return m_status; }
    QSize sizeHint() const override { return {m_width, m_width}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void syncTimer();
    int m_width;
    int m_rounding = 26;
    QString m_status = QStringLiteral("idle");
    bool m_pulse = false;
    bool m_spin = false;
    QTimer *m_tick;
    qint64 m_startMs;
};

// The decorative network graphic behind the header logo.
class HeaderBanner : public QWidget
{
    Q_OBJECT
public:
    explicit HeaderBanner(QWidget *parent = nullptr);
    void setCompact(bool compact);
    // Widgets drawn over the banner (brand, pills, subtitle): the decoration
    // fades out behind them so it never runs under text.
    void setKeepClear(QList<QWidget *> widgets);
    // The band behind the widgets kept clear, in banner coordinates.
    QRect clearRect() const;
    int bandHeight() const { return m_compact ? 96 : 104; }
    QSize sizeHint() const override;
    int nodeCount() const { return 24; }
    int linkCount() const { return 42; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    bool m_compact = false;
    QTimer *m_tick;
    qint64 m_startMs;
    QList<QPointer<QWidget>> m_keepClear;
};

// Mouse wheel over a combo box or spin box that doesn't have the keyboard
// focus scrolls the page around it instead of changing its value; a
// control the user clicked or tabbed into still takes the wheel. Installed
// once on the application.
class WheelGuard : public QObject
{
    Q_OBJECT
public:
    explicit WheelGuard(QObject *parent = nullptr);
    ~WheelGuard() override;
    static bool guards(const QWidget *w);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Keeps an overlay covering its parent whenever the parent is resized.
void coverParent(QWidget *overlay);

// A button that confirms its action with a short-lived label ("Copied")
// before returning to its own text.
void flashButtonText(QPushButton *button, const QString &text, int ms);

// Small painted icons (no emoji font is needed).
namespace icons {
QIcon padlock(bool locked, const QColor &color, int size = 16);
QIcon sun(const QColor &color, int size = 18);
QIcon moon(const QColor &color, int size = 18);
} // namespace icons

// Helpers to make labelled widgets quickly.
QLabel *makeLabel(const QString &text, const char *role, QWidget *parent = nullptr);
QPushButton *makeButton(const QString &text, const QString &objectName, const char *variant = nullptr,
                        QWidget *parent = nullptr);

} // namespace qy
