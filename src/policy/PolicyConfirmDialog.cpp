/*
 * Builds a modal warning box from a PolicyConfirmation and reports whether the destructive button,
 * not the keep button, was chosen.
 */
#include "policy/PolicyConfirmDialog.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace qy {

bool execPolicyConfirmDialog(QWidget *parent, const PolicyConfirmation &c)
{
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("policyConfirmDialog"));
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(c.title);
    box.setTextFormat(Qt::PlainText);
    box.setText(c.title);
    box.setInformativeText(c.body);
    // setTextFormat covers only the main text. The informative label is found by its object name
    // so that the body is also shown as plain text.
    if (auto *body = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        body->setTextFormat(Qt::PlainText);
    QPushButton *confirm = box.addButton(c.confirmLabel, QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("policyConfirmButton"));
    QPushButton *keep = box.addButton(c.cancelLabel, QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("policyKeepButton"));
    // Enter and Escape both keep: removing takes a deliberate choice.
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == confirm;
}

} // namespace qy
