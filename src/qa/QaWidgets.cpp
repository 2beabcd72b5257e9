/*
 * Small Qt helpers for the QA panels: a tone-name lookup, text areas sized by rows, bounded plain
 * text for text areas, labels and button captions, a collapsible panel whose open state lives in
 * SettingsStore, a push button with a wrapping label, and a weight field that checks its input and
 * steps with the arrow keys. readOnlyArea sizes itself through setTextRows. bindPanelState
 * connects the toggle handler first and then applies the stored state. WeightEdit sends arrow-key
 * steps through insert so that they behave like typed input.
 */
#include "qa/QaWidgets.h"

#include "common/JsText.h"
#include "common/TextGuards.h"
#include "store/SettingsStore.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qy {

// Names must match exactly and are case-sensitive, so "Success", an empty string or any unknown
// name all give Tone::Neutral.
Tone toneFromName(const QString &tone)
{
    if (tone == QLatin1String("success"))
        return Tone::Success;
    if (tone == QLatin1String("warning"))
        return Tone::Warning;
    if (tone == QLatin1String("danger"))
        return Tone::Danger;
    return Tone::Neutral;
}

void setTextRows(QPlainTextEdit *edit, int rows, int minPx)
{
    // Rows of text plus the document margin, the style's padding and border.
    const int doc = int(edit->document()->documentMargin() * 2);
    // Example: line spacing 17, 4 rows, document margin 4 (doc 8) gives 68 + 8 + 16 + 2 = 94 px,
    // unless minPx is larger.
    const int h = std::max(minPx, edit->fontMetrics().lineSpacing() * rows + doc + 2 * 8 + 2);
    edit->setFixedHeight(h);
}

QPlainTextEdit *readOnlyArea(const QString &objectName, const QString &accessibleName, int rows, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(objectName);
    edit->setAccessibleName(accessibleName);
    edit->setReadOnly(true);
    // Tab moves focus out of the area instead of being swallowed, so keyboard users are not
    // trapped in a read-only field.
    edit->setTabChangesFocus(true);
    // Keyboard users can still move through and select the text.
    edit->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    // Uses the default minPx of 0, so the height comes from the row count alone.
    setTextRows(edit, rows);
    return edit;
}

void setBoundedText(QPlainTextEdit *edit, const QString &text)
{
    // Empty text skips limitDisplay entirely. The comparison below is made against the bounded
    // form, so resending the same over-long text does not replace the document.
    const QString shown = text.isEmpty() ? QString() : limitDisplay(text);
    if (edit->toPlainText() != shown)
        edit->setPlainText(shown);
}

QLabel *plainLabel(const QString &text, const char *role, QWidget *parent)
{
    auto *l = makeLabel(QString(), role, parent);
    // The format is set before the text so that markup in outside text is shown literally and
    // never rendered.
    l->setTextFormat(Qt::PlainText);
    // Text over 400 characters is cut to its first 400 plus an ellipsis. For example, 450
    // characters become 401.
    l->setText(text.size() > 400 ? text.left(400) + QChar(0x2026) : text);
    return l;
}

QString buttonText(const QString &text)
{
    // The cut happens before escaping, so every '&' is doubled afterwards. For example, "R&D"
    // becomes "R&&D", which the button shows as "R&D"; the escaped string can therefore exceed 81
    // characters.
    QString t = text.size() > 80 ? text.left(80) + QChar(0x2026) : text;
    return t.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void bindPanelState(CollapsiblePanel *panel, SettingsStore &store, const QString &key, bool defaultOpen,
                    std::function<void(const QString &)> onError)
{
    // The panel is the connection context, so the handler goes away with the panel. The store is
    // captured by reference and must outlive the panel.
    QObject::connect(panel, &CollapsiblePanel::toggleRequested, panel,
                     [panel, &store, key, onError = std::move(onError)](bool open) {
                         // The panel opens or closes before the write, so a refused write still
                         // leaves the panel toggled. Only the onError callback learns of the
                         // failure.
                         panel->setOpen(open);
                         try {
                             store.writeFlag(key, open);
                         } catch (const StoreError &e) {
                             // With an empty callback, a StoreError is swallowed silently.
                             if (onError)
                                 onError(QString::fromUtf8(e.what()));
                         }
                     });
    // The initial state comes from the stored flag, with defaultOpen used as the fallback passed
    // to readFlagDefault.
    panel->setOpen(store.readFlagDefault(key, defaultOpen));
}

// ---------------------------------------------------------------- WrapButton
WrapButton::WrapButton(const QString &text, QWidget *parent)
    : QPushButton(parent)
{
    // The button's own text stays empty because the child label shows the text, so the full text
    // is given to assistive technology here.
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    // Horizontal expansion gives the label the row's width to wrap within.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(12, 8, 12, 8);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setText(text);
    // Clicks pass through the label to the button, so the whole surface stays clickable.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(m_label);
}

// ---------------------------------------------------------------- WeightEdit
WeightEdit::WeightEdit(QWidget *parent)
    : QLineEdit(parent)
{
    // 0-100, up to two decimals; empty stands for 0.
    static const QRegularExpression re(QStringLiteral("^(100(\\.0{0,2})?|\\d{0,2}(\\.\\d{0,2})?)$"));
    // The validator is parented to the edit and is deleted with it. The pattern accepts partial
    // input such as "", "100.", ".5" or "42.5", but not "100.5" or "101".
    setValidator(new QRegularExpressionValidator(re, this));
    setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    setMaximumWidth(120);
}

// Up and Down step the current value by one within 0..100. All other keys fall through to the
// normal line edit.
void WeightEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        // A value that does not read as a finite number is treated as 0. For example, "99.5" with
        // Up gives 100.5, clamped to 100, and "0.4" with Down gives -0.6, clamped to 0.
        const double n = toJsNumber(QStringView(text()));
        const double base = std::isfinite(n) ? n : 0;
        const double next = std::clamp(base + (event->key() == Qt::Key_Up ? 1 : -1), 0.0, 100.0);
        // Through the undo stack, like typing, so textEdited fires.
        selectAll();
        // insert replaces the whole selection, so the field ends up holding only the new number.
        insert(jsNumberText(next));
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace qy
