#pragma once
// What the frame's readiness strip and header pills say about this device's
// setup: the API key, the managed configuration and the policy pack. The
// decisions live here, widget-free; the window only draws the result.
//
// The managed-configuration cache is parsed once per change into a
// ConfigSummary, and every text that needs the version, source or update time
// reads that summary instead of the settings store.

#include <QJsonValue>
#include <QString>

namespace qy {

class SettingsStore;

enum class ReadyTone { Neutral, Success, Warning, Danger };

// The parts of the cached managed configuration the frame shows.
struct ConfigSummary
{
    bool cached = false;               // a managed configuration was ever cached
    QString version = QStringLiteral("1");
    QString source = QStringLiteral("local");
    QString updatedAt;                 // as stored; "" when unknown

    static ConfigSummary fromCache(const QJsonValue &cache, bool present);
    static ConfigSummary read(const SettingsStore &store);
};

struct ReadinessInputs
{
    QString provider;        // "openai", "anthropic", "custom", ...
    QString keyState;        // keystate names; "unknown" while loading
    QString protectedBy;     // which secret protects the stored key; "" when unknown
    QString vaultProblem;    // why the vault can't be opened; "" when fine
    QString baseUrl;
    bool remoteEnabled = false;
    QString syncStatus;      // "idle", "loading", "success", "warning", "error"
    ConfigSummary config;
    QString policyText;      // the policy pack as stored (not trimmed)
    QString policySource = QStringLiteral("manual"); // how the pack was last filled (the policy library's mode)

    // Everything but the key state, the protection text and the sync status,
    // which belong to the key store and the sync run.
    static ReadinessInputs read(const SettingsStore &store, const ConfigSummary &config);
};

struct ReadinessCardState
{
    QString label;
    ReadyTone tone = ReadyTone::Neutral;
    QString value;
    QString hint;

    bool operator==(const ReadinessCardState &) const = default;
};

struct Readiness
{
    ReadinessCardState apiKey;
    ReadinessCardState remoteConfig;
    ReadinessCardState policyPack;
};

Readiness computeReadiness(const ReadinessInputs &in);

// The tone rule of the Remote Config card on its own.
ReadyTone remoteConfigTone(bool remoteEnabled, const QString &syncStatus, bool cached);

// Header pills.
QString configPillText(const QString &syncStatus, bool remoteEnabled, const ConfigSummary &config);
struct PolicyPill
{
    QString text;
    ReadyTone tone;
};
PolicyPill policyPill(const QString &policyText);

} // namespace qy
