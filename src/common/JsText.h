#pragma once
// Text, number and date rules shared by every engine. Quillary's outputs are
// compared character for character with what other devices and the team
// service produce, and those were written with JavaScript's rules in mind,
// which differ from Qt's defaults in several small ways. Each rule lives here
// once so that no engine re-derives it.

#include <QDateTime>
#include <QJsonValue>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <optional>

namespace qy {

// JavaScript's \s: Unicode space separators, TAB, LF, VT, FF, CR, NBSP,
// U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF.
// Not U+0085 (which QChar::isSpace accepts).
constexpr bool isJsSpace(char16_t c) noexcept
{
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0xA0)
        return false;
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028
        || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}
inline bool isJsSpace(QChar c) noexcept { return isJsSpace(char16_t(c.unicode())); }

// String.prototype.trim()
QString jsTrim(QStringView s);
QStringView jsTrimmedView(QStringView s);
// Every run of JS whitespace becomes one space, then trimmed.
QString collapseWhitespace(QStringView s);
bool isBlank(QStringView s);

// Full Unicode lower-casing with exactly the result of QString::toLower() for
// well-formed text, in one linear pass (a broken surrogate pair is kept as it
// is, where toLower sometimes turns it into U+FFFD). Qt 6.4's toLower regrows its result for every U+0130 (whose
// lower-case form is two characters), which makes a long line full of them
// quadratic; pasted and provider text must never cost more than a pass.
QString lowerCased(QStringView s);

// Math.round: halves go towards +infinity (-2.5 -> -2).
double jsRound(double x);

// Number() coercion of a text: "" -> 0, " 12 " -> 12, "0x1A" -> 26,
// "Infinity" -> inf, anything else -> NaN.
double toJsNumber(QStringView s);
// Number() coercion of a JSON value (true -> 1, null -> 0, "" -> 0, objects -> NaN).
double toJsNumber(const QJsonValue &v);

// Number.prototype.toString(): shortest round-trip form, no trailing ".0",
// -0 as "0", exponent form like JavaScript for very large or small values.
QString jsNumberText(double x);

// Fixed en-US digit grouping ("12,000"), used for limits, notices and money.
QString groupedEnUs(double x, int decimals = 0);
// Digit grouping of the user's locale (compression header, badges, counts).
QString groupedLocale(double x, int decimals = 0);
// The locale used for "the user's locale"; the command-line tool sets it
// from LC_ALL / LANG.
QLocale userLocale();
void setUserLocale(const QLocale &locale);

// Local date and time with seconds, e.g. "1/31/2025, 2:05:09 PM" in en-US.
QString localDateTimeText(const QDateTime &t);
// The short local date form of the same helper, e.g. "1/31/2025" in en-US.
QString localDateText(QDate d);
// UTC ISO-8601 with milliseconds: 2025-01-31T14:05:09.000Z
QString isoUtcMs(const QDateTime &t);
QString isoUtcMs(qint64 epochMs);
// Lenient date parsing: ISO 8601 with or without offset/milliseconds, RFC 2822.
std::optional<QDateTime> parseTimeValue(QStringView s);

// JSON.parse of any value, scalars included. Empty optional on a syntax error.
std::optional<QJsonValue> parseAnyJson(QStringView text);

// Lower-case canonical UUID v4 without braces.
QString newUuid();

} // namespace qy
