#pragma once
// The encrypted local copy of the AI key, kept in the settings store only when
// the vault refuses every write. It is sealed with AES-256-GCM under a key
// that PBKDF2-SHA-256 derives from a pass phrase built from the deployment's
// fallback label and this device's identity (device id, user id, workspace),
// so the record opens only for the same device, user and workspace it was
// written for; change any of them and the record reads as "no key".
//
// These functions are pure and thread-safe: PBKDF2 with 120,000 rounds takes
// tens of milliseconds, so callers run seal/open off the UI thread.

#include <QJsonObject>
#include <QString>

namespace qy {

// The identity values the pass phrase binds to. An empty field means "not
// given": the key store then falls back to the stored identity.
struct FallbackIdentity
{
    QString deviceId;
    QString userId;
    QString workspaceId;

    // Accepts the camelCase and snake_case spellings callers use:
    // deviceId/device_id, generatedUserId/userId/user_id, workspaceId/workspace_id.
    static FallbackIdentity fromJson(const QJsonObject &context);

    // Fills each empty field from `stored`; a workspace still empty becomes
    // "default".
    FallbackIdentity resolvedWith(const FallbackIdentity &stored) const;
};

inline constexpr int kFallbackIterations = 120000;
inline constexpr int kFallbackSaltBytes = 16;
inline constexpr int kFallbackIvBytes = 12;

// label|device|user|workspace, each part trimmed.
QString fallbackPassPhrase(const QString &label, const FallbackIdentity &resolved);

struct FallbackSeal
{
    QString error;      // empty on success
    QJsonObject record; // {v, alg, savedAt, salt, iv, data}
};

// Seals the trimmed key. Errors: "Missing API key." for a blank key, "Secure
// random generator is unavailable." when no random bytes can be drawn, and a
// text naming the unusable fallback when the cipher fails.
FallbackSeal sealFallbackRecord(const QString &apiKey, const QString &passPhrase, const QString &savedAt);

// The trimmed key, or "" for a record that is incomplete, damaged or sealed
// for another pass phrase.
QString openFallbackRecord(const QJsonObject &record, const QString &passPhrase);

} // namespace qy
