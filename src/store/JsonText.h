#pragma once
// JSON text exactly as the JavaScript side of our peers writes it.

#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace qy {

// JSON.stringify(value): compact, shortest round-trip numbers, -0 as 0, the
// same string escapes (only ", \, and control characters; no escaping of "/"
// or non-ASCII; lone surrogates as \udxxx). With sortKeys, every object's keys
// are written in ascending UTF-16 code-unit order.
QString jsonStringify(const QJsonValue &value, bool sortKeys = false);

// Two-space indented JSON for exports and displayed JSON.
QString prettyJson(const QJsonValue &value);

// prettyJson for exports whose fields have a fixed order. QJsonObject keeps
// its keys sorted, so the order is given here: at every level, members named
// in keyOrder come first in that order, the others follow in sorted order.
QString prettyJsonOrdered(const QJsonValue &value, const QStringList &keyOrder);
// jsonStringify with the same key order rule: records whose fields have a
// fixed order (stored policy cards, command-line output) keep it compactly.
QString jsonStringifyOrdered(const QJsonValue &value, const QStringList &keyOrder);

// A deep copy through JSON text. Qt's JSON values are already value types, so
// this is a plain copy; it is kept as a named operation so callers say what
// they mean and the behaviour matches the other devices.
QJsonValue cloneJson(const QJsonValue &value);

// Length-and-hash fingerprint used to notice configuration changes; the text
// must equal what the team service and other devices compute:
// "{length of the key-sorted JSON text}:{|h|}", h = h * 31 + unit over the
// UTF-16 units, wrapped to a signed 32-bit integer. A value that is null,
// false, zero or empty text signs as null. Qt JSON values cannot share
// references, so the "[Circular]" replacement for repeated objects can't arise:
// a repeated sub-object is an independent copy and is written in full.
QString stableSignature(const QJsonValue &value);

// The hash part alone, over any text (exposed for tests and diagnostics).
qint64 signatureHash(QStringView text);

} // namespace qy
