/*
 * Reduces any stored or typed role text to exactly "manager" or "agent" and derives the view-only
 * flag and display label from that one reduction.
 */
#include "security/Roles.h"

#include "common/JsText.h"

namespace qy {

QString normalizeRole(const QString &value, const QString &fallback)
{
    QString v = jsTrim(value).toLower();
    // A non-empty fallback is trimmed and lower-cased the same way, so normalizeRole("", "
    // Manager") gives "manager".
    if (v.isEmpty())
        v = fallback.isEmpty() ? QStringLiteral("agent") : jsTrim(fallback).toLower();
    return v == QLatin1String("manager") ? QStringLiteral("manager") : QStringLiteral("agent");
}

bool isViewOnlyRole(const QString &role) { return normalizeRole(role) != QLatin1String("manager"); }

QString roleLabel(const QString &role)
{
    return normalizeRole(role) == QLatin1String("manager") ? QStringLiteral("Manager") : QStringLiteral("Agent");
}

} // namespace qy
