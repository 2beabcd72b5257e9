#pragma once
// Feature flags: built-in defaults (all on) overlaid field by field with the
// `features` object of the current managed configuration. Not stored under a
// key of their own.

#include <QJsonObject>

namespace qy {

struct FeatureFlags
{
    bool managerQaPatch = true;
    bool analyticsStrip = true;
    bool adminEventLog = true;
    bool managerEventLog = true;
    bool remoteConfig = true;

    // Defaults overlaid with the given `features` object; a present field
    // takes JavaScript truthiness, an absent one keeps the default.
    static FeatureFlags fromFeatures(const QJsonObject &features);
    QJsonObject toJson() const;
    bool operator==(const FeatureFlags &) const = default;
};

} // namespace qy
