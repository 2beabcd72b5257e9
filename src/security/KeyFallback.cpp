/*
 * Seals and opens the encrypted fallback record for the AI key. PBKDF2-SHA-256 stretches the pass
 * phrase with a random salt into a 32-byte key, and AES-GCM encrypts the trimmed key under a
 * random IV. The record keeps salt, IV and ciphertext-with-tag in base64, so openFallbackRecord
 * can repeat the derivation from the same pass phrase. The derived key and the plaintext are
 * scrubbed as soon as the cipher call returns.
 */
#include "security/KeyFallback.h"

#include "common/JsText.h"
#include "security/Crypto.h"

#include <QStringList>

#include <openssl/crypto.h>

#include <optional>

namespace qy {

namespace {

QString firstText(const QJsonObject &o, std::initializer_list<const char *> names)
{
    // The first name holding a non-empty string wins. Non-string values and empty strings are
    // skipped, and a result of "" means none was found.
    for (const char *name : names) {
        const QJsonValue v = o.value(QLatin1String(name));
        if (v.isString() && !v.toString().isEmpty())
            return v.toString();
    }
    return QString();
}

// The derived key and any plaintext copy are scrubbed before release.
void scrub(QByteArray &b)
{
    if (!b.isEmpty()) {
        // Detaching first means the cleanse writes only into memory this array owns alone, never
        // into data it shares with other copies.
        b.detach();
        OPENSSL_cleanse(b.data(), size_t(b.size()));
    }
    b.clear();
}

std::optional<QByteArray> strictBase64(const QJsonValue &v)
{
    if (!v.isString() || v.toString().isEmpty())
        return std::nullopt;
    // A non-string value, an empty string or any malformed base64 gives no value at all, instead
    // of a partly decoded result.
    auto r = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return std::nullopt;
    return *r;
}

} // namespace

FallbackIdentity FallbackIdentity::fromJson(const QJsonObject &context)
{
    return {firstText(context, {"deviceId", "device_id"}),
            firstText(context, {"generatedUserId", "userId", "user_id"}),
            firstText(context, {"workspaceId", "workspace_id"})};
}

FallbackIdentity FallbackIdentity::resolvedWith(const FallbackIdentity &stored) const
{
    FallbackIdentity out;
    out.deviceId = deviceId.isEmpty() ? stored.deviceId : deviceId;
    out.userId = userId.isEmpty() ? stored.userId : userId;
    out.workspaceId = workspaceId.isEmpty() ? stored.workspaceId : workspaceId;
    // Example: no workspace in this identity and none stored gives "default".
    if (out.workspaceId.isEmpty())
        out.workspaceId = QStringLiteral("default");
    return out;
}

QString fallbackPassPhrase(const QString &label, const FallbackIdentity &resolved)
{
    // Example: label "L", device "d1", user "u1" and workspace "default" give "L|d1|u1|default".
    return QStringList{jsTrim(label), jsTrim(resolved.deviceId), jsTrim(resolved.userId),
                       jsTrim(resolved.workspaceId)}
        .join(QLatin1Char('|'));
}

FallbackSeal sealFallbackRecord(const QString &apiKey, const QString &passPhrase, const QString &savedAt)
{
    const QString key = jsTrim(apiKey);
    if (key.isEmpty())
        return {QStringLiteral("Missing API key."), {}};
    const QByteArray salt = crypto::randomBytes(kFallbackSaltBytes);
    const QByteArray iv = crypto::randomBytes(kFallbackIvBytes);
    // A short draw from the random source is refused rather than used as a weaker salt or IV.
    if (salt.size() != kFallbackSaltBytes || iv.size() != kFallbackIvBytes)
        return {QStringLiteral("Secure random generator is unavailable."), {}};
    const QString unusable = QStringLiteral("The encrypted fallback copy can't be used: this device's "
                                            "cryptographic library did not work.");
    QByteArray aesKey = crypto::pbkdf2Sha256(passPhrase.toUtf8(), salt, kFallbackIterations, 32);
    if (aesKey.size() != 32)
        return {unusable, {}};
    QByteArray plain = key.toUtf8();
    auto sealed = crypto::aesGcmEncrypt(aesKey, iv, plain);
    // Scrubbed before the result is checked, so this happens on both the success path and the
    // failure path.
    scrub(aesKey);
    scrub(plain);
    if (!sealed)
        return {unusable, {}};
    QJsonObject record{
        {QLatin1String("v"), 1},
        {QLatin1String("alg"), QStringLiteral("AES-GCM/PBKDF2-SHA256")},
        {QLatin1String("savedAt"), savedAt},
        {QLatin1String("salt"), QString::fromLatin1(salt.toBase64())},
        {QLatin1String("iv"), QString::fromLatin1(iv.toBase64())},
        {QLatin1String("data"), QString::fromLatin1((sealed->ciphertext + sealed->tag).toBase64())},
    };
    return {QString(), record};
}

QString openFallbackRecord(const QJsonObject &record, const QString &passPhrase)
{
    const auto salt = strictBase64(record.value(QLatin1String("salt")));
    const auto iv = strictBase64(record.value(QLatin1String("iv")));
    const auto data = strictBase64(record.value(QLatin1String("data")));
    // Data shorter than 16 bytes cannot even hold the tag.
    if (!salt || !iv || !data || data->size() < 16)
        return QString();
    QByteArray aesKey = crypto::pbkdf2Sha256(passPhrase.toUtf8(), *salt, kFallbackIterations, 32);
    if (aesKey.size() != 32)
        return QString();
    // A wrong pass phrase or altered bytes fail GCM authentication and read as "".
    auto plain = crypto::aesGcmDecrypt(aesKey, *iv, data->left(data->size() - 16), data->right(16));
    scrub(aesKey);
    if (!plain)
        return QString();
    const QString key = jsTrim(QString::fromUtf8(*plain));
    scrub(*plain);
    return key;
}

} // namespace qy
