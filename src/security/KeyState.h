#pragma once
// The states of the AI key as every screen sees it: "unknown" until the vault
// has answered, then where the key lives now.

#include <QString>

namespace qy::keystate {
inline const QString unknown = QStringLiteral("unknown");
inline const QString secure = QStringLiteral("secure");
inline const QString encryptedFallback = QStringLiteral("encrypted_fallback");
inline const QString session = QStringLiteral("session");
inline const QString missing = QStringLiteral("missing");
} // namespace qy::keystate
