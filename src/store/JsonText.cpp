/*
 * Turns a QJsonValue into JSON text by recursion, appending into one QString: write lays out each
 * value type, appendJsonString quotes and escapes strings, and jsNumberText formats numbers. The
 * four public writers differ only in indent (0 gives compact text, 2 gives pretty text), in
 * whether keys are sorted, and in an optional key order list that applies at every object depth.
 * stableSignature builds a length:hash fingerprint on top of the sorted compact form.
 */
#include "store/JsonText.h"

#include "common/JsText.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace qy {
namespace {

void appendJsonString(QString &out, QStringView s)
{
    static const char hex[] = "0123456789abcdef";
    out.append(QLatin1Char('"'));
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        switch (c) {
        case '"': out.append(QLatin1String("\\\"")); continue;
        case '\\': out.append(QLatin1String("\\\\")); continue;
        case '\b': out.append(QLatin1String("\\b")); continue;
        case '\f': out.append(QLatin1String("\\f")); continue;
        case '\n': out.append(QLatin1String("\\n")); continue;
        case '\r': out.append(QLatin1String("\\r")); continue;
        case '\t': out.append(QLatin1String("\\t")); continue;
        default: break;
        }
        bool escape = c < 0x20;
        if (!escape && c >= 0xD800 && c <= 0xDFFF) {
            // Well-formed pairs pass through; lone surrogates are escaped.
            if (c <= 0xDBFF && i + 1 < n && s[i + 1].unicode() >= 0xDC00 && s[i + 1].unicode() <= 0xDFFF) {
                out.append(s[i]);
                out.append(s[i + 1]);
                // Skips the low half that was just copied, so it is not checked again as a lone
                // surrogate.
                ++i;
                continue;
            }
            escape = true;
        }
        if (escape) {
            out.append(QLatin1String("\\u"));
            out.append(QLatin1Char(hex[(c >> 12) & 0xF]));
            out.append(QLatin1Char(hex[(c >> 8) & 0xF]));
            out.append(QLatin1Char(hex[(c >> 4) & 0xF]));
            out.append(QLatin1Char(hex[c & 0xF]));
        } else {
            out.append(QChar(c));
        }
    }
    out.append(QLatin1Char('"'));
}

// depth counts the enclosing containers and sets the pretty indentation, which is depth times
// indent spaces. order is passed down unchanged, so its rule applies inside nested objects and
// arrays too.
void write(QString &out, const QJsonValue &v, bool sortKeys, int indent, int depth,
           const QStringList *order = nullptr)
{
    // When indent is 0 or less this does nothing, so compact output has no line breaks and no
    // padding.
    const auto newline = [&](int d) {
        if (indent <= 0)
            return;
        out.append(QLatin1Char('\n'));
        out.append(QString(d * indent, QLatin1Char(' ')));
    };
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append(QLatin1String("null"));
        return;
    case QJsonValue::Bool:
        out.append(v.toBool() ? QLatin1String("true") : QLatin1String("false"));
        return;
    case QJsonValue::Double:
        out.append(jsNumberText(v.toDouble()));
        return;
    case QJsonValue::String:
        appendJsonString(out, v.toString());
        return;
    case QJsonValue::Array: {
        const QJsonArray a = v.toArray();
        out.append(QLatin1Char('['));
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (i)
                out.append(QLatin1Char(','));
            newline(depth + 1);
            write(out, a.at(i), sortKeys, indent, depth + 1, order);
        }
        // An empty array stays "[]" with no line break inside it.
        if (!a.isEmpty())
            newline(depth);
        out.append(QLatin1Char(']'));
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        QStringList keys = o.keys();
        if (sortKeys)
            std::sort(keys.begin(), keys.end()); // QString's < compares UTF-16 units
        // Worked case: with order ["b","a"] and keys a,b,c,d, the partition keeps a,b in front,
        // and the stable sort by list position then gives b,a,c,d. Unlisted keys keep their
        // earlier order, which is sorted when sortKeys is set.
        if (order && !order->isEmpty()) {
            // Listed names first, in the listed order; the rest after them.
            std::stable_partition(keys.begin(), keys.end(),
                                  [order](const QString &k) { return order->contains(k); });
            const auto listedEnd = std::find_if(keys.begin(), keys.end(),
                                                [order](const QString &k) { return !order->contains(k); });
            std::stable_sort(keys.begin(), listedEnd, [order](const QString &a, const QString &b) {
                return order->indexOf(a) < order->indexOf(b);
            });
        }
        out.append(QLatin1Char('{'));
        bool first = true;
        for (const QString &k : keys) {
            if (!first)
                out.append(QLatin1Char(','));
            first = false;
            newline(depth + 1);
            appendJsonString(out, k);
            out.append(QLatin1Char(':'));
            if (indent > 0)
                out.append(QLatin1Char(' '));
            write(out, o.value(k), sortKeys, indent, depth + 1, order);
        }
        // first is still true only when the object had no keys, so an empty object prints as "{}".
        if (!first)
            newline(depth);
        out.append(QLatin1Char('}'));
        return;
    }
    }
}

} // namespace

QString jsonStringify(const QJsonValue &value, bool sortKeys)
{
    QString out;
    write(out, value, sortKeys, 0, 0);
    return out;
}

QString prettyJson(const QJsonValue &value)
{
    QString out;
    write(out, value, false, 2, 0);
    return out;
}

QString prettyJsonOrdered(const QJsonValue &value, const QStringList &keyOrder)
{
    QString out;
    write(out, value, false, 2, 0, &keyOrder);
    return out;
}

QString jsonStringifyOrdered(const QJsonValue &value, const QStringList &keyOrder)
{
    QString out;
    write(out, value, false, 0, 0, &keyOrder);
    return out;
}

QJsonValue cloneJson(const QJsonValue &value) { return value; }

// The multiply and add run in unsigned 32 bits, so wraparound is defined. The result is then read
// as signed and its absolute value is taken in 64 bits, so a value of INT_MIN becomes 2147483648
// without overflow. For "ab": 97, then 97*31+98 = 3105.
qint64 signatureHash(QStringView text)
{
    qint32 h = 0;
    for (QChar c : text)
        h = qint32(quint32(h) * 31u + quint32(c.unicode()));
    return h < 0 ? -qint64(h) : qint64(h);
}

QString stableSignature(const QJsonValue &value)
{
    // A value of -0 also counts as falsy, because -0.0 == 0.0. For example, false, 0, "" and null
    // all sign as "4:" followed by the hash of the text "null".
    const bool falsy = value.isNull() || value.isUndefined() || (value.isBool() && !value.toBool())
        || (value.isDouble() && value.toDouble() == 0.0) || (value.isString() && value.toString().isEmpty());
    const QString text = jsonStringify(falsy ? QJsonValue() : value, true);
    return QString::number(text.size()) + QLatin1Char(':') + QString::number(signatureHash(text));
}

} // namespace qy
