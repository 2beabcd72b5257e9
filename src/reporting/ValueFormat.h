#pragma once
// How every value text writes its numbers: money, durations, score means,
// rounding, labels and file-name slugs. The dashboard, the narratives, the
// text and PDF reports all print through these, so one figure never reads
// two ways in two places. Money is always US dollars in the en-US form,
// whatever the user's locale: finance readers compare these figures across
// sites.

#include <QList>
#include <QString>

namespace qy::value {

// x rounded to the given number of decimals (halves up, like the rest of the
// product); a value that is not a number counts as 0.
double roundTo(double x, int decimals);
inline double round1(double x) { return roundTo(x, 1); }
inline double round2(double x) { return roundTo(x, 2); }

// A number with exactly this many decimals ("86.60"); not a number gives 0.
QString fixed(double x, int decimals);

// "$1,234.50"; a value that is not a number shows "$0.00"; negatives "-$3.00".
QString currency(double x);

// Hours for people: "0.0 hours" for nothing, "15 minutes" below an hour,
// "1.0 hour", "2.5 hours", "12 hours" from ten hours on.
QString durationHours(double hours);

// Mean of the scores to 1 decimal; 0 when there are none. Entries that are
// not numbers are left out.
double meanScore(const QList<double> &scores);

// A label made readable: runs of underscores or hyphens become spaces, white
// space collapses, at most 72 characters; the fallback when that is empty.
QString reportLabel(const QString &value, const QString &fallback = QStringLiteral("Team total"));

// "{device label} • {user id}"; one of them when the other is empty;
// "Unassigned seat" when both are.
QString agentDisplayName(const QString &deviceName, const QString &userId);

// A file-name part: compatibility-decomposed, every run of characters other
// than ASCII letters and digits one underscore, no underscore at either end,
// at most 80 characters; the fallback when nothing is left.
QString fileNameSlug(const QString &value, const QString &fallback);

// Every run of characters other than ASCII letters and digits becomes one
// underscore; nothing trimmed (the range part of report file names).
QString underscoreRuns(const QString &value);

// "{n} {singular}" for exactly 1, "{n} {plural}" otherwise, n as a plain number.
QString countText(double n, const QString &singular, const QString &plural);

// A plain number as JavaScript writes it ("12", "85.5").
QString numberText(double x);

} // namespace qy::value
