/*
 * Turns a PIN or recovery code into a text record and checks answers against one. makeRecord trims
 * the secret, derives 32 bytes from it with a fresh 16-byte salt and joins four '$'-separated
 * fields; verify splits a record the same way and re-derives from the trimmed answer using the
 * record's own salt and iteration count. The recovery functions upper-case before calling these,
 * so case never matters for codes.
 */
#include "security/PinRecord.h"

#include "common/JsText.h"
#include "security/Crypto.h"

#include <QStringList>

namespace qy::pin {
namespace {
const QLatin1String prefix("pbkdf2-sha256");
}

QString makeRecord(const QString &secret)
{
    const QString trimmed = jsTrim(secret);
    if (trimmed.isEmpty())
        return QString();
    const QByteArray salt = crypto::randomBytes(16);
    const QByteArray derived = crypto::pbkdf2Sha256(trimmed.toUtf8(), salt, iterations, 32);
    // A short read from the random source or a failed derivation gives an empty record rather than
    // a record that could never verify.
    if (salt.size() != 16 || derived.size() != 32)
        return QString();
    return QStringList{prefix, QString::number(iterations), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(derived.toBase64())}
        .join(QLatin1Char('$'));
}

bool isRecord(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('$'));
    // Only the field count and prefix are checked; the salt and hash fields are not decoded here.
    return parts.size() == 4 && parts[0] == prefix;
}

bool verify(const QString &record, const QString &answer)
{
    const QStringList parts = record.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != prefix)
        return false;
    bool ok = false;
    const int iter = parts[1].toInt(&ok);
    // The count is bounded at 10,000,000 so that an edited record cannot make one verification run
    // for minutes.
    if (!ok || iter < 1 || iter > 10000000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    const QString trimmed = jsTrim(answer);
    if (trimmed.isEmpty() || salt.isEmpty() || expected.size() != 32)
        return false;
    return crypto::constantTimeEqual(crypto::pbkdf2Sha256(trimmed.toUtf8(), salt, iter, 32), expected);
}

// makeRecord trims again, so " ab12 " and "AB12" produce records that verify each other.
QString makeRecoveryRecord(const QString &code) { return makeRecord(jsTrim(code).toUpper()); }

bool verifyRecovery(const QString &record, const QString &answer) { return verify(record, jsTrim(answer).toUpper()); }

QString newRecoveryCode()
{
    QString a = newUuid(), b = newUuid();
    a.remove(QLatin1Char('-'));
    b.remove(QLatin1Char('-'));
    return (a + b).toUpper();
}

} // namespace qy::pin
