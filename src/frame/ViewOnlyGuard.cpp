/*
 * Blocks edits inside one widget tree while a caller-supplied predicate reports that view-only
 * mode is on, by filtering every application event. eventFilter() passes through the following:
 * events other than pointer, key, input-method and drop events, widgets outside root, and
 * focus-moving keys. For the rest it asks allows(), which finds the nearest interactive control up
 * to root. allows() lets the event through when there is no such control, when the control is
 * disabled or read-only, or when it sits under a property-flagged subtree. A refused event is
 * accepted and dropped.
 */
#include "frame/ViewOnlyGuard.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

namespace qy {
namespace {

bool isTextInput(QWidget *w)
{
    return qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w)
        || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w);
}

bool isInteractive(QWidget *w)
{
    if (qobject_cast<QScrollBar *>(w))
        return false; // scrolling a panel changes nothing
    return isTextInput(w) || qobject_cast<QAbstractButton *>(w) || qobject_cast<QAbstractSlider *>(w);
}

bool isReadOnly(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->isReadOnly();
    if (auto *e = qobject_cast<QPlainTextEdit *>(w))
        return e->isReadOnly();
    if (auto *e = qobject_cast<QTextEdit *>(w))
        return e->isReadOnly();
    if (auto *e = qobject_cast<QAbstractSpinBox *>(w))
        return e->isReadOnly();
    return false;
}

// Checks the widget and each parent up to and including root. Properties set above root are never
// read, and a null start gives false.
bool flagged(QWidget *from, QWidget *root, const char *property)
{
    for (QWidget *w = from; w; w = w->parentWidget()) {
        if (w->property(property).toBool())
            return true;
        if (w == root)
            break;
    }
    return false;
}

bool isInside(QWidget *w, QWidget *root)
{
    for (; w; w = w->parentWidget())
        if (w == root)
            return true;
    return false;
}

} // namespace

ViewOnlyGuard::ViewOnlyGuard(QWidget *root, std::function<bool()> isActive, QObject *parent)
    : QObject(parent), m_root(root), m_isActive(std::move(isActive))
{
    qApp->installEventFilter(this);
}

ViewOnlyGuard::~ViewOnlyGuard()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

// Stops at the first interactive widget, so a button inside a flagged panel is judged by its own
// state and by the flags from it upward. A click on a widget with no interactive ancestor up to
// root is allowed.
bool ViewOnlyGuard::allows(QWidget *target, QWidget *root)
{
    QWidget *element = nullptr;
    for (QWidget *w = target; w; w = w->parentWidget()) {
        if (isInteractive(w)) {
            element = w;
            break;
        }
        if (w == root)
            break;
    }
    if (!element)
        return true;
    if (!element->isEnabled() || isReadOnly(element))
        return true;
    if (flagged(element, root, "quillViewOnlyAllowed"))
        return true;
    if (isTextInput(element) && flagged(element, root, "quillAgentLocalAdminConfig"))
        return true;
    if (flagged(element, root, "quillAgentManagedConfigSetup"))
        return true;
    return false;
}

bool ViewOnlyGuard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    const bool pointer = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease
        || t == QEvent::MouseButtonDblClick || t == QEvent::Wheel;
    const bool keys = t == QEvent::KeyPress || t == QEvent::KeyRelease || t == QEvent::InputMethod
        || t == QEvent::Drop;
    if ((!pointer && !keys) || !m_root || !watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    if (!isInside(w, m_root) || !m_isActive || !m_isActive())
        return false;
    if (t == QEvent::KeyPress || t == QEvent::KeyRelease) {
        // Moving focus is not an edit; keyboard users must still get around.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape)
            return false;
        if (static_cast<QKeyEvent *>(event)->modifiers() & Qt::ControlModifier
            && static_cast<QKeyEvent *>(event)->modifiers() & Qt::ShiftModifier && key == Qt::Key_K)
            return false; // the kiosk shortcut works everywhere
    }
    // A wheel over plain widgets or buttons scrolls rather than edits, so only text inputs, combo
    // boxes, spin boxes and sliders have the wheel refused.
    if (t == QEvent::Wheel && !isTextInput(w) && !qobject_cast<QAbstractSlider *>(w))
        return false;
    if (allows(w, m_root))
        return false;
    // Releases and key releases are dropped without a signal, so one refused gesture emits
    // blocked() only once.
    if (t == QEvent::MouseButtonPress || t == QEvent::KeyPress || t == QEvent::Drop)
        emit blocked();
    event->accept();
    return true;
}

} // namespace qy
