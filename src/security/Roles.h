#pragma once
// The two roles a seat plays, agent and manager, and the one rule that reads a
// stored or typed role, so the frame, the seat's identity and the reports
// agree on who counts as a manager.

#include <QString>

namespace qy {

// "manager" for a trimmed, lower-cased "manager" (the fallback, or "agent",
// stands in for an empty value); anything else "agent".
QString normalizeRole(const QString &value, const QString &fallback = QString());
// Agents see the administration screen read-only.
bool isViewOnlyRole(const QString &role);
// "Manager" / "Agent"
QString roleLabel(const QString &role);

} // namespace qy
