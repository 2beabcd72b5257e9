/*
 * Implements the shared number and label formatting: rounding, fixed decimals, dollar amounts,
 * hour durations, score means, readable labels and file-name slugs. Most entry points first treat
 * a non-finite value as zero, so NaN or infinity prints as a zero figure instead of "nan".
 * fileNameSlug and underscoreRuns share one helper that turns each run of characters other than
 * ASCII letters and digits into a single underscore. reportLabel does its own run collapse,
 * turning underscores and hyphens into spaces, and durationHours and countText build on fixed and
 * numberText.
 */
#include "reporting/ValueFormat.h"

#include "common/JsText.h"

#include <cmath>

namespace qy::value {
namespace {

// Only ASCII letters and digits pass; accented or other-script letters count as separators and
// become part of an underscore run.
bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

QString replaceNonAlnumRuns(const QString &value)
{
    QString out;
    out.reserve(value.size());
    // inRun is true while the last character written is a run's underscore, so "a--b c" becomes
    // "a_b_c". Leading and trailing runs are kept: "-x-" gives "_x_".
    bool inRun = false;
    for (QChar c : value) {
        if (isAsciiAlnum(c)) {
            out.append(c);
            inRun = false;
        } else if (!inRun) {
            out.append(QLatin1Char('_'));
            inRun = true;
        }
    }
    return out;
}

} // namespace

double roundTo(double x, int decimals)
{
    if (!std::isfinite(x))
        return 0;
    // x is scaled, rounded to a whole number and scaled back: 1.26 with 1 decimal gives 12.6, then
    // 13, then 1.3.
    const double scale = std::pow(10.0, decimals);
    const double r = jsRound(x * scale) / scale;
    // -0.0 compares equal to 0.0, so a small negative that rounds away, such as -0.04 at 1
    // decimal, returns plain 0.
    return r == 0.0 ? 0.0 : r; // no "-0"
}

QString fixed(double x, int decimals)
{
    if (!std::isfinite(x))
        x = 0;
    QString s = QString::number(x, 'f', decimals);
    // A negative value that rounds to nothing prints without its sign.
    if (s.startsWith(QLatin1Char('-')) && s.mid(1).toDouble() == 0.0)
        s.remove(0, 1);
    return s;
}

QString currency(double x)
{
    if (!std::isfinite(x))
        return QStringLiteral("$0.00");
    const QString digits = groupedEnUs(std::fabs(x), 2);
    // The digits come from the absolute value, so the sign is decided separately; -0.001 prints
    // "$0.00" without a minus because its digits are "0.00".
    const bool negative = x < 0 && digits != QLatin1String("0.00");
    return (negative ? QStringLiteral("-$") : QStringLiteral("$")) + digits;
}

QString durationHours(double h)
{
    if (!std::isfinite(h) || h <= 0)
        return QStringLiteral("0.0 hours");
    if (h < 1) {
        // Below an hour the text is in minutes, at least 1: 0.25 h gives 15 minutes, and 0.001 h
        // (0.06 minutes, rounding to 0) is raised to "1 minute".
        const double m = std::max(1.0, jsRound(h * 60));
        return countText(m, QStringLiteral("minute"), QStringLiteral("minutes"));
    }
    // Under ten hours one decimal, from ten on none: 2.46 gives "2.5 hours", 12.4 gives "12
    // hours". Only exactly 1 takes the singular, so 9.96 prints "10.0 hours".
    const QString n = h < 10 ? fixed(h, 1) : fixed(h, 0);
    return n + (h == 1 ? QStringLiteral(" hour") : QStringLiteral(" hours"));
}

double meanScore(const QList<double> &scores)
{
    double sum = 0;
    int n = 0;
    for (double s : scores) {
        if (!std::isfinite(s))
            continue;
        sum += s;
        ++n;
    }
    // Only finite entries count toward both sum and n: {80, NaN, 91} gives 171 / 2 = 85.5. With
    // none left the result is 0.
    return n ? round1(sum / n) : 0;
}

QString reportLabel(const QString &value, const QString &fallback)
{
    QString s;
    s.reserve(value.size());
    bool inRun = false;
    for (QChar c : value) {
        const bool dash = c == QLatin1Char('_') || c == QLatin1Char('-');
        if (dash) {
            if (!inRun)
                s.append(QLatin1Char(' '));
            inRun = true;
        } else {
            s.append(c);
            inRun = false;
        }
    }
    // The 72-character cut comes before the trim, so trailing spaces at the cut are removed and
    // the result can be shorter than 72.
    s = jsTrim(collapseWhitespace(s).left(72));
    return s.isEmpty() ? fallback : s;
}

QString agentDisplayName(const QString &deviceName, const QString &userId)
{
    // Both parts are cleaned first, so a device name made only of underscores or spaces counts as
    // empty and the user id alone is shown.
    const QString device = reportLabel(deviceName, QString());
    const QString user = jsTrim(userId);
    if (!device.isEmpty() && !user.isEmpty())
        return device + QStringLiteral(" • ") + user;
    if (!device.isEmpty())
        return device;
    if (!user.isEmpty())
        return user;
    return QStringLiteral("Unassigned seat");
}

QString fileNameSlug(const QString &value, const QString &fallback)
{
    // NFKD splits "é" into "e" and a combining mark; the mark is not ASCII, so "café" becomes
    // "cafe_" and then "cafe" after the trim.
    QString s = replaceNonAlnumRuns(value.normalized(QString::NormalizationForm_KD));
    qsizetype begin = 0, end = s.size();
    while (begin < end && s[begin] == QLatin1Char('_'))
        ++begin;
    while (end > begin && s[end - 1] == QLatin1Char('_'))
        --end;
    // Trimming happens before the 80-character cut, so a name cut inside a run can still end in an
    // underscore.
    s = s.mid(begin, end - begin).left(80);
    return s.isEmpty() ? fallback : s;
}

QString underscoreRuns(const QString &value) { return replaceNonAlnumRuns(value); }

QString countText(double n, const QString &singular, const QString &plural)
{
    // The comparison is exact: 1 takes the singular, 0 and 1.5 take the plural.
    return numberText(n) + QLatin1Char(' ') + (n == 1 ? singular : plural);
}

QString numberText(double x) { return jsNumberText(std::isfinite(x) ? x : 0); }

} // namespace qy::value
