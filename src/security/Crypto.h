#pragma once
// Thin wrappers over OpenSSL's libcrypto for the few primitives the product
// uses: secure random bytes, PBKDF2-HMAC-SHA-256, AES-256-GCM and a
// constant-time comparison. Errors come back as empty results, never throws.

#include <QByteArray>

#include <optional>

namespace qy::crypto {

QByteArray randomBytes(int count);

// PBKDF2-HMAC-SHA-256 over password bytes; empty on failure.
QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length);

bool constantTimeEqual(const QByteArray &a, const QByteArray &b);

struct GcmSealed
{
    QByteArray ciphertext; // without the tag
    QByteArray tag;        // 16 bytes
};

// AES-256-GCM with a 32-byte key and the given IV (12 bytes recommended).
std::optional<GcmSealed> aesGcmEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plaintext,
                                       const QByteArray &aad = QByteArray());
// nullopt when the key, IV, tag or data don't authenticate.
std::optional<QByteArray> aesGcmDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &ciphertext,
                                        const QByteArray &tag, const QByteArray &aad = QByteArray());

} // namespace qy::crypto
