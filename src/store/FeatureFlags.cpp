/*
 * Builds the feature flags from a features JSON object by starting from the struct's defaults and
 * overlaying each member that is present, then writes them back as five booleans.
 */
#include "store/FeatureFlags.h"

#include <cmath>

namespace qy {
namespace {

// Follows JavaScript truthiness: 0, NaN, empty strings and null are false, and any array or object
// is true. Example: the string "0" is non-empty, so it is true.
bool truthy(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool: return v.toBool();
    case QJsonValue::Double: return v.toDouble() != 0.0 && !std::isnan(v.toDouble());
    case QJsonValue::String: return !v.toString().isEmpty();
    case QJsonValue::Array:
    case QJsonValue::Object: return true;
    default: return false;
    }
}

void overlay(bool &field, const QJsonObject &o, const char *name)
{
    const auto it = o.constFind(QLatin1String(name));
    // An absent member keeps the default, while a member present as null turns the flag off.
    if (it != o.constEnd() && !it->isUndefined())
        field = truthy(*it);
}

} // namespace

FeatureFlags FeatureFlags::fromFeatures(const QJsonObject &features)
{
    FeatureFlags f;
    overlay(f.managerQaPatch, features, "managerQaPatch");
    overlay(f.analyticsStrip, features, "analyticsStrip");
    overlay(f.adminEventLog, features, "adminEventLog");
    overlay(f.managerEventLog, features, "managerEventLog");
    overlay(f.remoteConfig, features, "remoteConfig");
    return f;
}

QJsonObject FeatureFlags::toJson() const
{
    return QJsonObject{{QStringLiteral("managerQaPatch"), managerQaPatch},
                       {QStringLiteral("analyticsStrip"), analyticsStrip},
                       {QStringLiteral("adminEventLog"), adminEventLog},
                       {QStringLiteral("managerEventLog"), managerEventLog},
                       {QStringLiteral("remoteConfig"), remoteConfig}};
}

} // namespace qy
