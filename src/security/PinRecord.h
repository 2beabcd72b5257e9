#pragma once
// Salted hash records for the manager/admin PIN and the recovery code. The
// PIN (and the recovery code, which unlocks as much) is never stored or sent
// as typed: only PBKDF2-HMAC-SHA-256 (120,000 iterations, 16-byte salt, 32
// bytes derived) of its trimmed form. The derivation takes tens of
// milliseconds, so UI callers run it off the UI thread.

#include <QString>

namespace qy::pin {

inline constexpr int iterations = 120000;

// "pbkdf2-sha256$120000$<salt base64>$<derived base64>"; "" for an empty secret.
QString makeRecord(const QString &secret);
// True when the trimmed answer derives the record's bytes (constant-time
// compare). An empty record or empty answer never verifies.
bool verify(const QString &record, const QString &answer);

// The recovery code is compared on its trimmed, upper-cased form.
QString makeRecoveryRecord(const QString &code);
bool verifyRecovery(const QString &record, const QString &answer);
// A fresh code: two random UUIDs without dashes, joined, upper-cased (64 hex).
QString newRecoveryCode();

// Whether a stored text is one of our records (older plain values are not).
bool isRecord(const QString &text);

} // namespace qy::pin
