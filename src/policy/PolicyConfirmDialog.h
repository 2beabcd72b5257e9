#pragma once
// The confirmation of the policy library's destructive actions as a desktop
// dialog whose buttons name the choices ("Remove policy" / "Keep policy",
// "Clear policy library" / "Keep policies"), the safe choice preselected.
// The application installs it as the library's confirm hook; without it the
// library asks through the plain yes/no prompt.

#include "policy/PolicyLibrary.h"

class QWidget;

namespace qy {

// Shows the dialog modally; true when the confirming button was pressed.
// The body names a card by its title, which comes from an imported file, so
// it is shown as plain text.
bool execPolicyConfirmDialog(QWidget *parent, const PolicyConfirmation &confirmation);

} // namespace qy
