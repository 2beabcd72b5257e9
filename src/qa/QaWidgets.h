#pragma once
// Small widget helpers shared by the QA panels (manager screen and the
// administration preview): tone names, fixed-row text areas, bounded plain
// text, remembered panel states, a wrapping button and the weight input.

#include "frame/SharedWidgets.h"

#include <QLineEdit>
#include <QPushButton>

#include <functional>

class QLabel;
class QPlainTextEdit;

namespace qy {

class SettingsStore;

Tone toneFromName(const QString &tone);

// Fixes a text area's height to the given number of rows, at least minPx.
void setTextRows(QPlainTextEdit *edit, int rows, int minPx = 0);
// A read-only text area of the given rows, labelled for assistive technology.
QPlainTextEdit *readOnlyArea(const QString &objectName, const QString &accessibleName, int rows,
                             QWidget *parent = nullptr);
// Shows outside text bounded for display, as plain text; the document is
// only replaced when the text changed (keeps the scroll position).
void setBoundedText(QPlainTextEdit *edit, const QString &text);
// A label showing outside text: plain text, bounded to one display line.
QLabel *plainLabel(const QString &text, const char *role, QWidget *parent = nullptr);
// Button text shown as written ("&" is not a mnemonic).
QString buttonText(const QString &text);

// Opens the panel as remembered under the key (defaultOpen when missing)
// and remembers every toggle. A refused write is reported through onError.
void bindPanelState(CollapsiblePanel *panel, SettingsStore &store, const QString &key, bool defaultOpen,
                    std::function<void(const QString &)> onError);

// A push button whose label wraps over several lines.
class WrapButton : public QPushButton
{
    Q_OBJECT
public:
    explicit WrapButton(const QString &text, QWidget *parent = nullptr);
    QLabel *label() const { return m_label; }

private:
    QLabel *m_label;
};

// A number input for rubric weights: 0 to 100 with up to two decimals, an
// empty field allowed (it stores 0); Up/Down step by one.
class WeightEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit WeightEdit(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace qy
