/*
 * Wraps the OpenSSL libcrypto primitives the program uses: random bytes, PBKDF2-HMAC-SHA-256,
 * AES-256-GCM with a 16-byte tag, and a constant-time comparison. Each failure comes back as an
 * empty QByteArray or nullopt. Each EVP cipher context is owned by a unique_ptr and freed on every
 * return path.
 */
#include "security/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace qy::crypto {
namespace {
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
// Returns a null pointer if allocation fails, which each cipher function checks first.
CipherCtx newCtx() { return CipherCtx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }
// Adapts QByteArray storage to the unsigned char pointers the libcrypto calls take.
const auto *u8(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }
auto *u8(QByteArray &b) { return reinterpret_cast<unsigned char *>(b.data()); }
} // namespace

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    // A count of 0 skips RAND_bytes and returns an empty array, so callers cannot tell a
    // zero-length request from a failure.
    if (count > 0 && RAND_bytes(u8(out), count) != 1)
        return QByteArray();
    return out;
}

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    QByteArray out(length, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), u8(salt), int(salt.size()), iterations,
                          EVP_sha256(), length, u8(out))
        != 1)
        return QByteArray();
    return out;
}

bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Only the lengths are compared in ordinary time. Two empty arrays count as equal without
    // calling CRYPTO_memcmp.
    return a.isEmpty() || CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

std::optional<GcmSealed> aesGcmEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plaintext,
                                       const QByteArray &aad)
{
    if (key.size() != 32 || iv.isEmpty())
        return std::nullopt;
    auto ctx = newCtx();
    int len = 0;
    // The IV length is set before the key and IV are loaded, so IVs other than 12 bytes are
    // accepted.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(iv)) != 1)
        return std::nullopt;
    // Authenticated data goes through Update with a null output buffer, so it is authenticated but
    // not encrypted.
    if (!aad.isEmpty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, u8(aad), int(aad.size())) != 1)
        return std::nullopt;
    GcmSealed out;
    // The buffer gets 16 spare bytes for whatever Final writes; it is then shrunk to the bytes
    // actually produced.
    out.ciphertext.resize(plaintext.size() + 16);
    int total = 0;
    if (EVP_EncryptUpdate(ctx.get(), u8(out.ciphertext), &len, u8(plaintext), int(plaintext.size())) != 1)
        return std::nullopt;
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), u8(out.ciphertext) + total, &len) != 1)
        return std::nullopt;
    total += len;
    out.ciphertext.resize(total);
    out.tag.resize(16);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, u8(out.tag)) != 1)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> aesGcmDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &ciphertext,
                                        const QByteArray &tag, const QByteArray &aad)
{
    if (key.size() != 32 || iv.isEmpty() || tag.size() != 16)
        return std::nullopt;
    auto ctx = newCtx();
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(iv)) != 1)
        return std::nullopt;
    if (!aad.isEmpty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, u8(aad), int(aad.size())) != 1)
        return std::nullopt;
    // Plaintext is never returned before Final has checked the tag, so data that fails
    // authentication yields nullopt.
    QByteArray plain(ciphertext.size() + 16, Qt::Uninitialized);
    if (EVP_DecryptUpdate(ctx.get(), u8(plain), &len, u8(ciphertext), int(ciphertext.size())) != 1)
        return std::nullopt;
    int total = len;
    // A copy is needed because the tag ctrl takes a writable pointer while the tag parameter is
    // const.
    QByteArray tagCopy = tag;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, u8(tagCopy)) != 1)
        return std::nullopt;
    if (EVP_DecryptFinal_ex(ctx.get(), u8(plain) + total, &len) != 1)
        return std::nullopt;
    total += len;
    plain.resize(total);
    return plain;
}

} // namespace qy::crypto
