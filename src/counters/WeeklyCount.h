#pragma once
// The agent's "wraps this week" figure and the snapshot card texts that go
// with it. The analytics record keeps the count under the week it was
// counted in; a record from an earlier week counts as zero until the first
// wrap of the new week rolls it over.

#include <QJsonObject>
#include <QString>

#include <optional>

namespace qy::weekly {

// The count to show for `week`. A usage ledger figure, when one exists, is
// the agent's own count for this user and device and wins over the record.
double wrapsThisWeek(const QJsonObject &analytics, const QString &week, std::optional<double> ledgerCount);

// The texts of the agent snapshot: badge, and per metric card value and hint.
struct SnapshotTexts
{
    QString badge;
    QString wraps, wrapsHint;
    QString qaRuns, qaHint;
    QString teamScore, teamScoreHint;
    QString configVersion, configHint;
};

// `configVersion` is the active configuration version, used when the record
// has not seen one.
SnapshotTexts snapshotTexts(const QJsonObject &analytics, double wraps, const QString &configVersion);

} // namespace qy::weekly
