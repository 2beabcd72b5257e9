/*
 * Builds the application's look from two fixed colour tables, dark and light, by putting one
 * table's colours into a single style-sheet template. It also registers the bundled fonts and
 * keeps the appearance that self-painting widgets use. styleSheet() picks a table through
 * variables(), replaces each ${--qy-…} placeholder with the text css() makes, swaps ${appearance}
 * for the matching chevron image set and appends the compact overrides when asked. styleSheet()
 * and installFonts() both make sure the compiled-in resources are registered first, because the
 * sheet's image URLs and the font files live there. repolish() makes the style read a widget's qy*
 * properties again, and current() returns a global that only setCurrent() writes.
 */
#include "frame/Theme.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStyle>
#include <QWidget>

// The bundled fonts and images live in a resource file compiled into a
// static library; a static library's resources are registered only when
// something asks for them by name.
static void initBundledResources()
{
    // The function-local static runs the lambda once, on the first call, and C++ makes that
    // initialisation thread-safe, so the resource is never registered twice. Later calls only read
    // the flag. The (void) cast after it stops an unused-variable warning.
    static const bool done = [] {
        Q_INIT_RESOURCE(quillary);
        return true;
    }();
    (void)done;
}

namespace qy::theme {
namespace {

// Takes the alpha as a fraction from 0.0 to 1.0, not 0 to 255, to match the rgba() notation the
// tables are written in. The default of 1.0 gives a fully opaque colour, and css() then prints it
// as a plain hex name.
QColor rgba(int r, int g, int b, double a = 1.0)
{
    // A QColor built from three channels starts opaque, so setAlphaF below changes only the alpha
    // and leaves the channels as given.
    QColor c(r, g, b);
    c.setAlphaF(float(a));
    return c;
}

// Dark colour table. Both tables use the same variable names, so every placeholder in the template
// is replaced whichever appearance is chosen. A name added to only one table would leave its ${…}
// text unreplaced in the other appearance's sheet.
QHash<QString, QColor> darkSet()
{
    return {
        {"--qy-bg", QColor("#08111d")},
        {"--qy-bg-2", QColor("#0b1626")},
        {"--qy-shell", rgba(10, 18, 31, 0.94)},
        {"--qy-shell-edge", rgba(148, 163, 184, 0.10)},
        {"--qy-panel", rgba(14, 22, 36, 0.96)},
        {"--qy-panel-soft", rgba(20, 30, 48, 0.92)},
        {"--qy-panel-alt", rgba(17, 27, 44, 0.96)},
        {"--qy-border", rgba(148, 163, 184, 0.14)},
        {"--qy-border-strong", rgba(148, 163, 184, 0.26)},
        {"--qy-text", QColor("#f8fafc")},
        {"--qy-text-muted", QColor("#b4bfd1")},
        {"--qy-text-soft", QColor("#8a97ad")},
        {"--qy-primary", QColor("#6f7cff")},
        {"--qy-primary-border", rgba(111, 124, 255, 0.45)},
        {"--qy-primary-soft", rgba(111, 124, 255, 0.16)},
        {"--qy-success", QColor("#1fd19b")},
        {"--qy-success-border", rgba(31, 209, 155, 0.40)},
        {"--qy-success-soft", rgba(31, 209, 155, 0.13)},
        {"--qy-danger", QColor("#ff6b6b")},
        {"--qy-danger-border", rgba(255, 107, 107, 0.42)},
        {"--qy-danger-soft", rgba(255, 107, 107, 0.13)},
        {"--qy-warning", QColor("#f4c46b")},
        {"--qy-warning-border", rgba(244, 196, 107, 0.42)},
        {"--qy-warning-soft", rgba(244, 196, 107, 0.13)},
        {"--qy-input", rgba(4, 9, 18, 0.80)},
        {"--qy-input-read", rgba(12, 19, 32, 0.85)},
        {"--qy-chrome", rgba(255, 255, 255, 0.045)},
        {"--qy-pill-neutral-text", QColor("#d5dcea")},
        {"--qy-pill-success-text", QColor("#7df0c8")},
        {"--qy-pill-danger-text", QColor("#ffb0b0")},
        {"--qy-pill-warning-text", QColor("#ffe0a3")},
        {"--qy-pill-inset", rgba(0, 0, 0, 0.0)},
        {"--qy-loading-backdrop", rgba(5, 10, 18, 0.97)},
        {"--qy-loading-card-bg", rgba(14, 22, 36, 0.98)},
        {"--qy-modal-backdrop", rgba(3, 7, 14, 0.72)},
        {"--qy-modal-card-bg", rgba(14, 22, 36, 0.99)},
        {"--qy-analytics-card-bg", rgba(18, 28, 46, 0.94)},
        {"--qy-analytics-card-shadow", rgba(0, 0, 0, 0.22)},
        {"--qy-analytics-row-bg", rgba(255, 255, 255, 0.03)},
        {"--qy-analytics-row-strong-bg", rgba(111, 124, 255, 0.10)},
        {"--qy-metric-track-bg", rgba(255, 255, 255, 0.06)},
        {"--qy-metric-track-shadow", rgba(0, 0, 0, 0.30)},
        {"--qy-chart-panel-bg", rgba(8, 14, 25, 0.70)},
        {"--qy-chart-axis-text", QColor("#8a97ad")},
        {"--qy-chart-grid", rgba(148, 163, 184, 0.12)},
        {"--qy-chart-cyan", QColor("#22d3ee")},
        {"--qy-chart-violet", QColor("#a78bfa")},
    };
}

// Light colour table. Several border variables here are opaque where the dark set uses translucent
// ones, so css() writes them as hex names rather than rgba().
QHash<QString, QColor> lightSet()
{
    return {
        {"--qy-bg", QColor("#e8edf7")},
        {"--qy-bg-2", QColor("#dfe6f2")},
        {"--qy-shell", rgba(244, 247, 252, 0.96)},
        {"--qy-shell-edge", rgba(88, 108, 146, 0.14)},
        {"--qy-panel", rgba(249, 250, 253, 0.98)},
        {"--qy-panel-soft", rgba(240, 244, 251, 0.98)},
        {"--qy-panel-alt", rgba(236, 241, 249, 0.98)},
        {"--qy-border", rgba(88, 108, 146, 0.16)},
        {"--qy-border-strong", rgba(88, 108, 146, 0.30)},
        {"--qy-text", QColor("#13233f")},
        {"--qy-text-muted", QColor("#4d5f82")},
        {"--qy-text-soft", QColor("#6b7a99")},
        {"--qy-primary", QColor("#6f7cff")},
        {"--qy-primary-border", QColor("#5563e6")},
        {"--qy-primary-soft", rgba(111, 124, 255, 0.12)},
        {"--qy-success", QColor("#139b74")},
        {"--qy-success-border", QColor("#0f7f5f")},
        {"--qy-success-soft", rgba(19, 155, 116, 0.11)},
        {"--qy-danger", QColor("#d85d5d")},
        {"--qy-danger-border", QColor("#b94646")},
        {"--qy-danger-soft", rgba(216, 93, 93, 0.11)},
        {"--qy-warning", QColor("#c98f28")},
        {"--qy-warning-border", QColor("#a8741b")},
        {"--qy-warning-soft", rgba(201, 143, 40, 0.13)},
        {"--qy-input", rgba(248, 251, 255, 0.99)},
        {"--qy-input-read", rgba(236, 241, 249, 0.99)},
        {"--qy-chrome", rgba(72, 90, 128, 0.08)},
        {"--qy-pill-neutral-text", QColor("#2b3d60")},
        {"--qy-pill-success-text", QColor("#0c6b50")},
        {"--qy-pill-danger-text", QColor("#9c3434")},
        {"--qy-pill-warning-text", QColor("#84590f")},
        {"--qy-pill-inset", rgba(255, 255, 255, 0.70)},
        {"--qy-loading-backdrop", rgba(232, 237, 247, 0.98)},
        {"--qy-loading-card-bg", rgba(249, 250, 253, 0.99)},
        {"--qy-modal-backdrop", rgba(19, 35, 63, 0.40)},
        {"--qy-modal-card-bg", rgba(249, 250, 253, 1.0)},
        {"--qy-analytics-card-bg", rgba(255, 255, 255, 0.96)},
        {"--qy-analytics-card-shadow", rgba(19, 35, 63, 0.10)},
        {"--qy-analytics-row-bg", rgba(72, 90, 128, 0.05)},
        {"--qy-analytics-row-strong-bg", rgba(111, 124, 255, 0.10)},
        {"--qy-metric-track-bg", rgba(72, 90, 128, 0.10)},
        {"--qy-metric-track-shadow", rgba(19, 35, 63, 0.10)},
        {"--qy-chart-panel-bg", rgba(240, 244, 251, 0.90)},
        {"--qy-chart-axis-text", QColor("#4d5f82")},
        {"--qy-chart-grid", rgba(88, 108, 146, 0.14)},
        {"--qy-chart-cyan", QColor("#0e9fb8")},
        {"--qy-chart-violet", QColor("#7c5ce0")},
    };
}

// Turns a colour into style-sheet text. An opaque colour becomes its "#rrggbb" name, and anything
// translucent becomes "rgba(r, g, b, a)" with a as the 0 to 255 integer alpha, not the fraction
// that rgba() was given. For example, rgba(111, 124, 255) is opaque and comes out as "#6f7cff".
QString css(const QColor &c)
{
    if (c.alpha() == 255)
        return c.name();
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The style sheet template; ${--qy-name} placeholders take the variables.
const char *sheetTemplate = R"QSS(
* { font-family: "Inter", "Segoe UI", "Noto Sans", "DejaVu Sans", sans-serif; }
QWidget#qyRoot { background: ${--qy-bg}; }
QDialog, QMessageBox, QInputDialog { background: ${--qy-modal-card-bg}; }
QGroupBox { border: 1px solid ${--qy-border}; border-radius: 14px; margin-top: 18px; padding: 12px 10px 10px 10px; font-weight: 600; }
QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 4px; color: ${--qy-text-muted}; }
QWidget { color: ${--qy-text}; font-size: 13px; }
QToolTip { background: ${--qy-modal-card-bg}; color: ${--qy-text}; border: 1px solid ${--qy-border-strong}; padding: 4px 8px; border-radius: 6px; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: ${--qy-border-strong}; border-radius: 4px; min-height: 30px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: ${--qy-border-strong}; border-radius: 4px; min-width: 30px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QFrame[qyRole="shell"] { background: ${--qy-shell}; border: 1px solid ${--qy-shell-edge}; border-radius: 22px; }
QFrame[qyRole="sidebar"] { background: ${--qy-panel-soft}; border: 1px solid ${--qy-border}; border-radius: 18px; }
QFrame[qyRole="card"] { background: ${--qy-panel}; border: 1px solid ${--qy-border}; border-radius: 18px; }
QFrame[qyRole="card"][qyVariant="elevated"] { border: 1px solid ${--qy-border-strong}; }
QFrame[qyRole="statusBox"] { background: ${--qy-chrome}; border: 1px solid ${--qy-border}; border-radius: 14px; }
QFrame[qyRole="hero"] { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 ${--qy-primary-soft}, stop:1 ${--qy-panel}); border: 1px solid ${--qy-primary-border}; border-radius: 18px; }
QFrame[qyRole="rail"] { background: ${--qy-chrome}; border: 1px solid ${--qy-border}; border-radius: 14px; }
QFrame[qyRole="dock"] { background: ${--qy-bg-2}; border: none; border-top: 1px solid ${--qy-border-strong}; }
QFrame[qyRole="panel"] { background: ${--qy-panel-alt}; border: 1px solid ${--qy-border}; border-radius: 14px; }
QFrame[qyRole="panel"][qyTone="warning"] { background: ${--qy-warning-soft}; border: 1px solid ${--qy-warning-border}; }
QFrame[qyRole="panel"][qyTone="danger"] { background: ${--qy-danger-soft}; border: 1px solid ${--qy-danger-border}; }
QFrame[qyRole="panel"][qyTone="success"] { background: ${--qy-success-soft}; border: 1px solid ${--qy-success-border}; }
QFrame[qyRole="metric"] { background: ${--qy-analytics-card-bg}; border: 1px solid ${--qy-border}; border-radius: 14px; }
QFrame[qyRole="readiness"] { background: ${--qy-panel-soft}; border: 1px solid ${--qy-border}; border-radius: 14px; }
QFrame[qyRole="modalCard"] { background: ${--qy-modal-card-bg}; border: 1px solid ${--qy-border-strong}; border-radius: 22px; }
QFrame[qyRole="loadingCard"] { background: ${--qy-loading-card-bg}; border: 1px solid ${--qy-border}; border-radius: 22px; }
QFrame[qyRole="errorLine"] { background: ${--qy-danger-soft}; border: 1px solid ${--qy-danger-border}; border-radius: 14px; }

QLabel { background: transparent; }
QLabel[qyRole="title"] { font-size: 22px; font-weight: 700; }
QLabel[qyRole="heroTitle"] { font-size: 24px; font-weight: 700; }
QLabel[qyRole="cardTitle"] { font-size: 15px; font-weight: 700; }
QLabel[qyRole="sectionHeading"] { font-size: 11px; font-weight: 700; color: ${--qy-text-soft}; letter-spacing: 1px; }
QLabel[qyRole="hint"] { color: ${--qy-text-muted}; font-size: 12px; }
QLabel[qyRole="muted"] { color: ${--qy-text-muted}; }
QLabel[qyRole="fieldLabel"] { font-weight: 600; font-size: 12px; color: ${--qy-text}; }
QLabel[qyRole="help"] { color: ${--qy-text-soft}; font-size: 11px; }
QLabel[qyRole="metricLabel"] { color: ${--qy-text-soft}; font-size: 10px; font-weight: 700; letter-spacing: 1px; }
QLabel[qyRole="metricValue"] { font-size: 22px; font-weight: 700; }
QLabel[qyRole="metricHint"] { color: ${--qy-text-muted}; font-size: 11px; }
QLabel[qyRole="metricHint"][qyTone="warning"] { color: ${--qy-pill-warning-text}; font-weight: 700; }
QLabel[qyRole="metricHint"][qyTone="success"] { color: ${--qy-pill-success-text}; }
QLabel[qyRole="metricHint"][qyTone="danger"] { color: ${--qy-pill-danger-text}; font-weight: 700; }
QLabel[qyRole="errorText"] { color: ${--qy-pill-danger-text}; font-weight: 600; }
QLabel[qyRole="brand"] { font-size: 30px; font-weight: 800; }
QLabel[qyRole="subtitle"] { color: ${--qy-text-muted}; font-size: 13px; }
QLabel[qyRole="rail"] { color: ${--qy-text-muted}; font-size: 12px; font-weight: 600; }
QLabel[qyRole="pre"] { font-family: "DejaVu Sans Mono", monospace; background: ${--qy-input-read}; border: 1px solid ${--qy-border}; border-radius: 10px; padding: 10px; color: ${--qy-text-muted}; }

QLabel[qyRole="pill"] { border-radius: 11px; padding: 3px 10px; font-size: 12px; font-weight: 700; background: ${--qy-chrome}; border: 1px solid ${--qy-border-strong}; color: ${--qy-pill-neutral-text}; }
QLabel[qyRole="pill"][qyTone="success"] { background: ${--qy-success-soft}; border: 1px solid ${--qy-success-border}; color: ${--qy-pill-success-text}; }
QLabel[qyRole="pill"][qyTone="warning"] { background: ${--qy-warning-soft}; border: 1px solid ${--qy-warning-border}; color: ${--qy-pill-warning-text}; }
QLabel[qyRole="pill"][qyTone="danger"] { background: ${--qy-danger-soft}; border: 1px solid ${--qy-danger-border}; color: ${--qy-pill-danger-text}; }
QLabel[qyRole="pill"][qyDensity="rail"] { border-radius: 9px; padding: 2px 8px; font-size: 11px; }

QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDoubleSpinBox {
  background: ${--qy-input}; border: 1px solid ${--qy-border-strong}; border-radius: 14px; padding: 8px 12px;
  color: ${--qy-text}; selection-background-color: ${--qy-primary}; selection-color: #ffffff; }
QPlainTextEdit, QTextEdit { padding: 8px; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus { border: 1px solid ${--qy-primary}; }
QLineEdit[readOnly="true"], QPlainTextEdit[readOnly="true"], QTextEdit[readOnly="true"] { background: ${--qy-input-read}; color: ${--qy-text-muted}; }
QLineEdit:disabled, QComboBox:disabled { color: ${--qy-text-soft}; }
QComboBox { padding-right: 34px; combobox-popup: 0; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 30px; border: none; background: transparent; }
QComboBox::down-arrow { image: url(:/icons/chevron-down-${appearance}.png); width: 12px; height: 12px; }
QComboBox::down-arrow:on { image: url(:/icons/chevron-up-${appearance}.png); }
QComboBox::down-arrow:disabled { image: url(:/icons/chevron-down-${appearance}-disabled.png); }
QComboBox QLineEdit { background: transparent; border: none; padding: 0; }
QComboBox QAbstractItemView { background: ${--qy-modal-card-bg}; color: ${--qy-text}; border: none; padding: 4px; outline: 0; selection-background-color: ${--qy-primary-soft}; selection-color: ${--qy-text}; }
QComboBox QAbstractItemView::item { min-height: 26px; padding: 2px 8px; border-radius: 6px; }
QComboBox QAbstractItemView::item:selected, QComboBox QAbstractItemView::item:hover { background: ${--qy-primary-soft}; color: ${--qy-text}; }
QComboBoxPrivateContainer { background: ${--qy-modal-card-bg}; border: 1px solid ${--qy-border-strong}; border-radius: 0; padding: 0; }
QComboBoxPrivateScroller { background: ${--qy-modal-card-bg}; }
QAbstractSpinBox { padding-right: 30px; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: border; width: 26px; border: none; background: transparent; }
QAbstractSpinBox::up-button { subcontrol-position: top right; margin: 4px 4px 0 0; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; margin: 0 4px 4px 0; }
QAbstractSpinBox::up-arrow { image: url(:/icons/chevron-up-${appearance}.png); width: 10px; height: 10px; }
QAbstractSpinBox::down-arrow { image: url(:/icons/chevron-down-${appearance}.png); width: 10px; height: 10px; }
QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off { image: url(:/icons/chevron-up-${appearance}-disabled.png); }
QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off { image: url(:/icons/chevron-down-${appearance}-disabled.png); }

QPushButton { background: ${--qy-chrome}; border: 1px solid ${--qy-border-strong}; border-radius: 12px; padding: 8px 14px; font-weight: 600; color: ${--qy-text}; }
QPushButton:hover { border: 1px solid ${--qy-primary-border}; background: ${--qy-primary-soft}; }
QPushButton:pressed { background: ${--qy-primary-soft}; }
QPushButton:disabled { color: ${--qy-text-soft}; border: 1px solid ${--qy-border}; background: transparent; }
QPushButton:focus { border: 1px solid ${--qy-primary}; }
QPushButton[qyVariant="primary"] { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #6f7cff, stop:1 #8b5cf6); border: 1px solid ${--qy-primary-border}; color: #ffffff; }
QPushButton[qyVariant="primary"]:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #7d89ff, stop:1 #9a6cff); }
QPushButton[qyVariant="primary"]:disabled { background: ${--qy-primary-soft}; color: ${--qy-text-soft}; }
QPushButton[qyVariant="danger"] { background: ${--qy-danger-soft}; border: 1px solid ${--qy-danger-border}; color: ${--qy-pill-danger-text}; }
QPushButton[qyVariant="success"] { background: ${--qy-success-soft}; border: 1px solid ${--qy-success-border}; color: ${--qy-pill-success-text}; }
QPushButton[qyVariant="danger"]:disabled, QPushButton[qyVariant="success"]:disabled { background: transparent; border: 1px solid ${--qy-border}; color: ${--qy-text-soft}; }
QPushButton[qyVariant="ghost"] { background: transparent; border: 1px solid transparent; }
QPushButton[qyVariant="ghost"]:hover { background: ${--qy-chrome}; border: 1px solid ${--qy-border}; }
QPushButton[qyVariant="primary"]:focus, QPushButton[qyVariant="success"]:focus, QPushButton[qyVariant="danger"]:focus { border: 1px solid ${--qy-text}; }
QPushButton[qyRole="nav"] { text-align: left; padding: 10px 14px; border-radius: 14px; background: transparent; border: 1px solid transparent; color: ${--qy-text-muted}; font-weight: 600; }
QPushButton[qyRole="nav"]:hover { background: ${--qy-chrome}; border: 1px solid ${--qy-border}; color: ${--qy-text}; }
QPushButton[qyRole="nav"][qyActive="true"] { background: ${--qy-primary-soft}; border: 1px solid ${--qy-primary-border}; color: ${--qy-text}; }
QPushButton[qyRole="nav"][qyLocked="true"] { color: ${--qy-pill-warning-text}; }
QPushButton[qyRole="segment"] { border-radius: 10px; padding: 6px 12px; }
QPushButton[qyRole="segment"][qyActive="true"] { background: ${--qy-primary-soft}; border: 1px solid ${--qy-primary-border}; }
QPushButton[qyRole="round"] { border-radius: 16px; padding: 0; min-width: 32px; max-width: 32px; min-height: 32px; max-height: 32px; }
QToolButton[qyRole="arrow"] { background: ${--qy-chrome}; border: 1px solid ${--qy-border}; border-radius: 10px; padding: 4px; color: ${--qy-text}; }
QPushButton[qyRole="disclosure"] { background: transparent; border: 1px solid transparent; text-align: left; font-size: 15px; font-weight: 700; color: ${--qy-text}; padding: 4px 2px; }
QPushButton[qyRole="disclosure"]:hover { background: transparent; border: 1px solid transparent; color: ${--qy-primary}; }
QPushButton[qyRole="disclosure"]:focus { border: 1px solid ${--qy-primary-border}; }
QCheckBox { spacing: 8px; }
QCheckBox::indicator { width: 16px; height: 16px; border-radius: 4px; border: 1px solid ${--qy-border-strong}; background: ${--qy-input}; }
QCheckBox::indicator:checked { background: ${--qy-primary}; border: 1px solid ${--qy-primary}; }
)QSS";

// Overrides for the compact layout. styleSheet() appends them after the main sheet, so, as in CSS,
// these later rules win over earlier ones with the same selector. They shrink the titles and
// button padding, and the round buttons go from 32 to 28 pixels.
QString compactExtras()
{
    return QStringLiteral(R"QSS(
QLabel[qyRole="heroTitle"] { font-size: 20px; }
QLabel[qyRole="brand"] { font-size: 24px; }
QFrame[qyRole="card"] { border-radius: 14px; }
QPushButton { padding: 7px 12px; }
QPushButton[qyRole="nav"] { padding: 7px 12px; }
QPushButton[qyRole="round"] { border-radius: 14px; min-width: 28px; max-width: 28px; min-height: 28px; max-height: 28px; }
QLabel[qyRole="subtitle"] { font-size: 12px; }
)QSS");
}

} // namespace

// Each table is built on the first call and kept for the life of the program. The returned
// reference therefore stays valid, and repeated lookups build nothing again. Any appearance other
// than Dark gets the light table.
const QHash<QString, QColor> &variables(Appearance a)
{
    static const QHash<QString, QColor> dark = darkSet();
    static const QHash<QString, QColor> light = lightSet();
    return a == Appearance::Dark ? dark : light;
}

// An unknown name returns a default-constructed, invalid QColor rather than an error, so a
// misspelt variable name fails without any notice.
QColor color(Appearance a, const QString &name) { return variables(a).value(name); }

QString styleSheet(Appearance a, bool compact)
{
    initBundledResources(); // the style sheet names the bundled chevrons
    // Each call starts again from the untouched template, so a new appearance or layout never
    // inherits substitutions from an earlier sheet.
    QString sheet = QString::fromUtf8(sheetTemplate);
    // A reference to the static table, so building a sheet never copies the colour set.
    const auto &vars = variables(a);
    // Longest names first so "--qy-bg-2" isn't caught by "--qy-bg".
    QStringList names = vars.keys();
    std::sort(names.begin(), names.end(), [](const QString &x, const QString &y) { return x.size() > y.size(); });
    // Each variable is replaced everywhere it occurs, so a placeholder such as
    // ${--qy-border-strong} that appears in many rules is filled in every one of them.
    // Placeholders with no entry in the table stay in the sheet word for word.
    for (const QString &n : names)
        sheet.replace(QStringLiteral("${") + n + QLatin1Char('}'), css(vars.value(n)));
    // Drawn images (the combo and spin box chevrons) come in one colour per appearance.
    sheet.replace(QStringLiteral("${appearance}"), a == Appearance::Dark ? QStringLiteral("dark") : QStringLiteral("light"));
    // The compact extras contain no placeholders, so they can be added after substitution. Their
    // rules only change sizes and radii, never colours.
    if (compact)
        sheet += compactExtras();
    // Returns plain text only; the caller decides where to apply it.
    return sheet;
}

void installFonts(QApplication &app)
{
    // The ":/fonts/…" paths below can be opened only after the bundled resources are registered.
    initBundledResources();
    // The faces are added to the font database once per process. Later calls go straight to
    // setting the application font, so calling this again never registers duplicates.
    static bool done = false;
    if (!done) {
        // The id that addApplicationFont returns is not checked. If a face fails to load, the
        // QFont below falls back through its style hint.
        for (const char *face : {":/fonts/Inter-Regular.otf", ":/fonts/Inter-SemiBold.otf", ":/fonts/Inter-Bold.otf"})
            QFontDatabase::addApplicationFont(QString::fromLatin1(face));
        done = true;
    }
    // Inter is also the first family in the sheet's font-family rule, so the application font and
    // the sheet ask for the same face.
    QFont f(QStringLiteral("Inter"));
    // If no Inter family is available, the SansSerif hint steers Qt's font matching to the system
    // sans-serif face.
    f.setStyleHint(QFont::SansSerif);
    // Pixel size 13 matches the 13px font-size the sheet sets on every QWidget.
    f.setPixelSize(13);
    app.setFont(f);
}

// Qt style sheets evaluate property selectors such as [qyTone="danger"] when a widget is polished,
// not when the property changes. After setProperty, a widget keeps its old look until it is
// unpolished and polished again, and update() then schedules the repaint. A null widget is
// ignored.
void repolish(QWidget *w)
{
    if (!w)
        return;
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

} // namespace qy::theme

namespace qy::theme {
namespace {
// Starts as Dark until setCurrent() is called.
Appearance g_current = Appearance::Dark;
}
Appearance current() { return g_current; }
// Only stores the value. It neither builds nor applies a style sheet and repaints nothing, so
// widgets that paint from var() show the new colours at their next repaint.
void setCurrent(Appearance a) { g_current = a; }
} // namespace qy::theme
