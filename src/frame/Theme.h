#pragma once
// The visual theme: two colour sets (dark, light) of named variables that
// drive one generated style sheet, the size tokens and the font. Widgets
// choose their look through dynamic properties (qyRole, qyTone, qyVariant)
// and never carry literal colours, so switching appearance is one call.

#include <QColor>
#include <QHash>
#include <QString>

class QApplication;
class QWidget;

namespace qy::theme {

enum class Appearance { Dark, Light };

struct Tokens
{
    static constexpr int radiusSmall = 10;
    static constexpr int radiusMedium = 14;
    static constexpr int radiusLarge = 18;
    static constexpr int radiusXLarge = 22;
    static constexpr int pagePadding = 18;
    static constexpr int sidebarWidth = 230;
    static constexpr int shellMaxWidth = 1380;
    static constexpr int shellMinWidth = 880;
    static constexpr int compactShellMaxWidth = 980;
    static constexpr int compactShellMinWidth = 340;
};

// The colour variables of one appearance, by name ("--qy-bg" ...): the 45
// of the shared look and the chart colours the ROI dashboard adds
// (--qy-chart-cyan, --qy-chart-violet).
const QHash<QString, QColor> &variables(Appearance a);
QColor color(Appearance a, const QString &name);

// The whole application style sheet for an appearance and layout.
QString styleSheet(Appearance a, bool compact);

// Loads the bundled Inter faces once and makes Inter (then the system
// sans-serif) the application font.
void installFonts(QApplication &app);

// Re-polishes a widget after one of its qy* properties changed.
void repolish(QWidget *w);

} // namespace qy::theme

namespace qy::theme {
// The appearance widgets that paint themselves (logo, banner, badges) use.
Appearance current();
void setCurrent(Appearance a);
inline QColor var(const QString &name) { return color(current(), name); }
} // namespace qy::theme
