/*
 * JavaScript's text, number and date rules as Qt code: trimming and collapsing by isJsSpace,
 * lower-casing, Math.round, Number() coercion of text and JSON values, Number's toString, locale
 * grouping, local date forms, lenient date parsing and JSON.parse of any value. jsTrimmedView
 * underlies the trimming, number parsing and date parsing, and the JSON form of toJsNumber falls
 * back on the text form for strings and one-element arrays. The only shared state is the
 * user-locale override behind a mutex: setUserLocale writes it and userLocale reads it, and
 * groupedLocale and both local date formatters take their locale from it, using the system locale
 * until it is set.
 */
#include "common/JsText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUuid>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace qy {

QStringView jsTrimmedView(QStringView s)
{
    // Both ends move inward; an all-space input ends with b equal to e and gives an empty view.
    qsizetype b = 0, e = s.size();
    while (b < e && isJsSpace(s[b]))
        ++b;
    while (e > b && isJsSpace(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

QString jsTrim(QStringView s) { return jsTrimmedView(s).toString(); }

QString collapseWhitespace(QStringView s)
{
    QString out;
    out.reserve(s.size());
    bool pendingSpace = false;
    for (QChar c : s) {
        if (isJsSpace(c)) {
            // pendingSpace turns true only once out holds a character, so a leading run is
            // dropped, and a trailing run is never written because nothing follows it: "  a \t b
            // " gives "a b".
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) {
            out.append(QLatin1Char(' '));
            pendingSpace = false;
        }
        out.append(c);
    }
    return out;
}

bool isBlank(QStringView s)
{
    // An empty string counts as blank.
    for (QChar c : s)
        if (!isJsSpace(c))
            return false;
    return true;
}

QString lowerCased(QStringView s)
{
    // Most text is plain ASCII without capitals: one scan, one copy.
    qsizetype extra = 0;
    bool changes = false;
    // Any non-ASCII character sets changes even when it has no lower-case form, so only pure ASCII
    // text without capitals returns a plain copy; extra reserves one more unit per U+0130.
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || (u >= u'A' && u <= u'Z'))
            changes = true;
        if (u == 0x0130)
            ++extra;
    }
    if (!changes)
        return s.toString();
    QString out;
    out.reserve(s.size() + extra);
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i].unicode();
        if (u < 0x80) {
            // ASCII capitals move up by 32 to their lower-case letters ('A' 0x41 becomes 'a'
            // 0x61); every other ASCII unit is copied as it is.
            out.append(QChar((u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u));
            continue;
        }
        if (u == 0x0130) { // the one character whose lower-case form is two characters
            out.append(QChar(u'i'));
            out.append(QChar(char16_t(0x0307)));
            continue;
        }
        char32_t ucs4 = u;
        // Only a matching high–low pair is combined; a lone surrogate goes to toLower as its own
        // value, and since surrogate code points have no lower-case form it is written back
        // unchanged.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
            ucs4 = QChar::surrogateToUcs4(u, s[i + 1].unicode());
            ++i;
        }
        const char32_t lower = QChar::toLower(ucs4);
        // The lower-case form of a supplementary character can itself be supplementary, so it is
        // written back as a pair.
        if (QChar::requiresSurrogates(lower)) {
            out.append(QChar(QChar::highSurrogate(lower)));
            out.append(QChar(QChar::lowSurrogate(lower)));
        } else {
            out.append(QChar(char16_t(lower)));
        }
    }
    return out;
}

double jsRound(double x)
{
    if (!std::isfinite(x))
        return x;
    const double f = std::floor(x);
    // Example: -2.5 floors to -3, and a distance of 0.5 gives -2; 2.5 gives 3; -2.6 floors to -3
    // with a distance of about 0.4, which stays -3.
    const double r = (x - f >= 0.5) ? f + 1.0 : f;
    // Math.round(-0.4) is -0; keep it simple and give 0, which every caller prints as "0".
    return r == 0.0 ? 0.0 : r;
}

namespace {

bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// Digits build up in a double, and letters count in either case: "1A" in base 16 gives 1·16+10 =
// 26. A digit at or above the radix, or any other character, gives NaN.
double parseRadix(QStringView digits, int radix)
{
    if (digits.isEmpty())
        return std::numeric_limits<double>::quiet_NaN();
    double v = 0;
    for (QChar c : digits) {
        int d;
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (u >= 'a' && u <= 'z')
            d = u - 'a' + 10;
        else if (u >= 'A' && u <= 'Z')
            d = u - 'A' + 10;
        else
            return std::numeric_limits<double>::quiet_NaN();
        if (d >= radix)
            return std::numeric_limits<double>::quiet_NaN();
        v = v * radix + d;
    }
    return v;
}

} // namespace

double toJsNumber(QStringView raw)
{
    const QStringView s = jsTrimmedView(raw);
    if (s.isEmpty())
        return 0.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The prefix is looked for only with at least three characters and no sign, so "0x" and
    // "-0x10" take the decimal path below and end as NaN.
    if (s.size() > 2 && s[0] == QLatin1Char('0')) {
        const char16_t p = s[1].toLower().unicode();
        if (p == 'x')
            return parseRadix(s.mid(2), 16);
        if (p == 'o')
            return parseRadix(s.mid(2), 8);
        if (p == 'b')
            return parseRadix(s.mid(2), 2);
    }
    qsizetype i = 0;
    bool negative = false;
    if (s[0] == QLatin1Char('+') || s[0] == QLatin1Char('-')) {
        negative = s[0] == QLatin1Char('-');
        i = 1;
    }
    // Only the exact, case-sensitive word is accepted, with an optional sign: "+Infinity" is
    // infinite, while "infinity" is NaN.
    if (s.mid(i) == u"Infinity")
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    // StrDecimalLiteral: digits [. digits] [e [+-] digits] | . digits [exp]
    const qsizetype start = i;
    qsizetype intDigits = 0, fracDigits = 0;
    while (i < s.size() && isAsciiDigit(s[i])) {
        ++i;
        ++intDigits;
    }
    if (i < s.size() && s[i] == QLatin1Char('.')) {
        ++i;
        while (i < s.size() && isAsciiDigit(s[i])) {
            ++i;
            ++fracDigits;
        }
    }
    // A lone "." or a leading "e5" has no digits and is NaN; "5." and ".5" are both accepted.
    if (intDigits == 0 && fracDigits == 0)
        return nan;
    if (i < s.size() && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        ++i;
        if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
            ++i;
        qsizetype expDigits = 0;
        while (i < s.size() && isAsciiDigit(s[i])) {
            ++i;
            ++expDigits;
        }
        // An exponent mark needs at least one digit: "1e" and "1e+" are NaN.
        if (expDigits == 0)
            return nan;
    }
    if (i != s.size())
        return nan;
    // strtod gets only the checked digits after the sign, and the sign is applied afterwards, so
    // "-0" yields -0.0.
    const QByteArray ascii = s.mid(start).toLatin1();
    const double v = std::strtod(ascii.constData(), nullptr);
    return negative ? -v : v;
}

double toJsNumber(const QJsonValue &v)
{
    // An undefined value and an object reach the default case and give NaN.
    switch (v.type()) {
    case QJsonValue::Null:
        return 0.0;
    case QJsonValue::Bool:
        return v.toBool() ? 1.0 : 0.0;
    case QJsonValue::Double:
        return v.toDouble();
    case QJsonValue::String:
        return toJsNumber(QStringView(v.toString()));
    case QJsonValue::Array: {
        // Number([]) is 0, Number([x]) is Number(String(x)); anything longer is NaN.
        const QJsonArray a = v.toArray();
        if (a.isEmpty())
            return 0.0;
        if (a.size() == 1) {
            const QJsonValue only = a.at(0);
            // String of a bool or an object is not numeric text, while a nested array recurses:
            // [[5]] gives 5 and [[]] gives 0.
            if (only.isBool() || only.isObject())
                return std::numeric_limits<double>::quiet_NaN(); // String(true) is "true"
            return toJsNumber(only);
        }
        return std::numeric_limits<double>::quiet_NaN();
    }
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

QString jsNumberText(double x)
{
    if (std::isnan(x))
        return QStringLiteral("NaN");
    if (std::isinf(x))
        return x > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (x == 0.0)
        return QStringLiteral("0");
    char buf[64];
    // Scientific to_chars without a precision gives the shortest digits that round-trip. k is the
    // digit count and n = exp10+1 is where the decimal point falls among them.
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    // sci looks like "-d.ddddde+XX"
    std::string sign, digits;
    size_t p = 0;
    if (sci[p] == '-') {
        sign = "-";
        ++p;
    }
    const size_t ePos = sci.find('e');
    for (size_t k = p; k < ePos; ++k)
        if (sci[k] != '.')
            digits.push_back(sci[k]);
    const int exp10 = std::atoi(sci.c_str() + ePos + 1);
    const int k = int(digits.size());
    const int n = exp10 + 1;
    std::string out = sign;
    // Example: 1200 comes out as "1.2e+03", so digits="12", k=2 and n=4, which gives "12" plus two
    // zeros, "1200".
    if (k <= n && n <= 21) {
        out += digits;
        out.append(size_t(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, size_t(n));
        out += '.';
        out += digits.substr(size_t(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(size_t(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        // n-1 is the original exponent without the zero padding that to_chars adds: 1e21 has n=22
        // and prints "1e+21".
        out += (n - 1) >= 0 ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

namespace {
std::mutex g_localeMutex;
// This stays empty until setUserLocale is called; userLocale then returns the system locale.
std::optional<QLocale> g_userLocale;
} // namespace

QLocale userLocale()
{
    std::lock_guard lock(g_localeMutex);
    // The locale is copied out while the lock is held, so a concurrent setUserLocale cannot change
    // it halfway through.
    return g_userLocale ? *g_userLocale : QLocale::system();
}

void setUserLocale(const QLocale &locale)
{
    std::lock_guard lock(g_localeMutex);
    g_userLocale = locale;
}

QString groupedEnUs(double x, int decimals)
{
    // This fixed locale is built once and always groups with commas: 1234.5 with 2 decimals gives
    // "1,234.50".
    static const QLocale enUs(QLocale::English, QLocale::UnitedStates);
    return enUs.toString(x, 'f', decimals);
}

QString groupedLocale(double x, int decimals)
{
    QLocale loc = userLocale();
    // Clearing OmitGroupSeparator forces grouping even for locales that leave it out by default,
    // such as QLocale::c().
    loc.setNumberOptions(loc.numberOptions() & ~QLocale::OmitGroupSeparator);
    return loc.toString(x, 'f', decimals);
}

namespace {
// The locale's short date form with a four-digit year ("1/31/2025").
QString shortDatePattern(const QLocale &loc)
{
    QString datePattern = loc.dateFormat(QLocale::ShortFormat);
    // A two-digit year is widened, as in "M/d/yy" to "M/d/yyyy"; a pattern that already has "yyyy"
    // is left alone.
    if (!datePattern.contains(QLatin1String("yyyy")))
        datePattern.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return datePattern;
}
} // namespace

QString localDateText(QDate d)
{
    const QLocale loc = userLocale();
    return loc.toString(d, shortDatePattern(loc));
}

QString localDateTimeText(const QDateTime &t)
{
    const QLocale loc = userLocale();
    const QString datePattern = shortDatePattern(loc);
    QString timePattern = loc.timeFormat(QLocale::ShortFormat);
    // A short time form without seconds gets ":ss" after its first "mm", as in "h:mm AP" to
    // "h:mm:ss AP"; a pattern without "mm" stays as it is.
    if (!timePattern.contains(QLatin1String("ss"))) {
        const qsizetype mm = timePattern.indexOf(QLatin1String("mm"));
        if (mm >= 0)
            timePattern.insert(mm + 2, QLatin1String(":ss"));
    }
    // The value is converted to local time first, so a UTC input shows the local clock.
    const QDateTime local = t.toLocalTime();
    return loc.toString(local.date(), datePattern) + QLatin1String(", ")
        + loc.toString(local.time(), timePattern);
}

QString isoUtcMs(const QDateTime &t) { return t.toUTC().toString(Qt::ISODateWithMs); }

QString isoUtcMs(qint64 epochMs)
{
    return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> parseTimeValue(QStringView raw)
{
    const QString s = jsTrim(raw);
    if (s.isEmpty())
        return std::nullopt;
    // A date without a time is UTC midnight, like Date.parse("2025-01-31").
    if (s.size() == 10 && s[4] == QLatin1Char('-') && s[7] == QLatin1Char('-')) {
        const QDate d = QDate::fromString(s, Qt::ISODate);
        if (d.isValid())
            return QDateTime(d, QTime(0, 0), Qt::UTC);
    }
    // The forms are tried in order (ISO with milliseconds, plain ISO, then RFC 2822), and the
    // first valid result wins.
    QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(s, Qt::ISODate);
    if (!t.isValid())
        t = QDateTime::fromString(s, Qt::RFC2822Date);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

std::optional<QJsonValue> parseAnyJson(QStringView text)
{
    QString wrapped;
    wrapped.reserve(text.size() + 2);
    // Brackets let QJsonDocument, which parses only an object or array at the top level, read a
    // scalar: "42" becomes [42] and gives 42.
    wrapped.append(QLatin1Char('['));
    wrapped.append(text);
    wrapped.append(QLatin1Char(']'));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    const QJsonArray a = doc.array();
    // "1,2" wraps to a two-element array and empty text to [], so both are rejected by this size
    // check.
    if (a.size() != 1)
        return std::nullopt;
    return a.at(0);
}

// QUuid's form is lower-cased and its braces are dropped.
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

} // namespace qy
