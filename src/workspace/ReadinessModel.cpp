/*
 * Turns stored settings and live key and sync status into the three readiness cards and the two
 * header pills. ConfigSummary::read parses the cached managed configuration, and
 * ReadinessInputs::read gathers the stored settings around that summary. The caller must then fill
 * in the key state, the key's protection text, the vault problem and the sync status before
 * calling computeReadiness. Every function here is pure apart from the two read helpers, so the
 * same inputs always give the same texts and tones.
 */
#include "workspace/ReadinessModel.h"

#include "common/JsText.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QJsonObject>

namespace qy {
namespace {

// A policy pack this long still works, but is worth a look: it makes every
// prompt heavier.
constexpr qsizetype kLongPolicyChars = 25000;

// Compares against a Latin-1 literal without building a temporary QString.
bool is(const QString &s, const char *v) { return s == QLatin1String(v); }

} // namespace

// A cache that is not an object, or has no system object, leaves every default in place: version
// "1", source "local" and an empty update time. `present` comes from the caller, so `cached`
// reports that the key exists even when its content does not parse.
ConfigSummary ConfigSummary::fromCache(const QJsonValue &cache, bool present)
{
    ConfigSummary s;
    s.cached = present;
    const QJsonObject system = cache.toObject().value(QLatin1String("system")).toObject();
    const QJsonValue v = system.value(QLatin1String("version"));
    // A numeric version is converted to text with jsNumberText. An empty string version keeps the
    // default "1", so the remote card never shows a bare "v".
    if (v.isDouble())
        s.version = jsNumberText(v.toDouble());
    else if (v.isString() && !v.toString().isEmpty())
        s.version = v.toString();
    const QString source = system.value(QLatin1String("source")).toString();
    if (!source.isEmpty())
        s.source = source;
    s.updatedAt = system.value(QLatin1String("updatedAt")).toString();
    return s;
}

ConfigSummary ConfigSummary::read(const SettingsStore &store)
{
    // The cached flag is based only on the key being stored, independent of what readJson returns.
    return fromCache(store.readJson(key::managedConfigCache), store.contains(key::managedConfigCache));
}

ReadinessInputs ReadinessInputs::read(const SettingsStore &store, const ConfigSummary &config)
{
    ReadinessInputs in;
    // A missing provider reads as "openai", which selects the generic API-key label and hints.
    in.provider = store.readText(key::provider, QStringLiteral("openai"));
    in.baseUrl = store.readText(key::baseUrl);
    in.remoteEnabled = store.readFlag(key::remoteEnabled);
    in.config = config;
    in.policyText = store.readText(key::policyText);
    return in;
}

// With remote sync off, the status is ignored: a previously cached configuration shows Success and
// none shows Neutral. With sync on, any status outside the five known names gives Neutral.
ReadyTone remoteConfigTone(bool remoteEnabled, const QString &status, bool cached)
{
    if (!remoteEnabled)
        return cached ? ReadyTone::Success : ReadyTone::Neutral;
    if (is(status, "error"))
        return ReadyTone::Danger;
    if (is(status, "success"))
        return ReadyTone::Success;
    if (is(status, "warning") || is(status, "idle") || is(status, "loading"))
        return ReadyTone::Warning;
    return ReadyTone::Neutral;
}

Readiness computeReadiness(const ReadinessInputs &in)
{
    Readiness r;

    // API key
    const bool custom = is(in.provider, "custom");
    const bool anthropic = is(in.provider, "anthropic");
    const QString &ks = in.keyState;
    const bool loading = is(ks, "unknown");
    // Every state other than "unknown" and "missing" counts as a stored key, including an empty
    // keyState. The caller must therefore set keyState before computing.
    const bool hasKey = !loading && !is(ks, "missing");
    ReadinessCardState &key = r.apiKey;
    key.label = custom ? QStringLiteral("API / Access Token")
        : anthropic    ? QStringLiteral("Anthropic API Key")
                       : QStringLiteral("API Key");
    key.tone = loading ? ReadyTone::Warning : hasKey ? ReadyTone::Success : ReadyTone::Danger;
    key.value = loading                     ? QStringLiteral("Loading...")
        : !hasKey                           ? QStringLiteral("Missing")
        : is(ks, "encrypted_fallback")      ? QStringLiteral("Encrypted Backup")
        : is(ks, "session")                 ? QStringLiteral("Session Only")
                                            : QStringLiteral("Stored Securely");
    if (loading)
        key.hint = QStringLiteral("Loading secure key");
    else if (custom)
        key.hint = !hasKey                     ? QStringLiteral("Save a secure API key")
            : jsTrim(in.baseUrl).isEmpty()     ? QStringLiteral("Custom endpoint still missing")
                                               : QStringLiteral("Custom endpoint + key ready");
    else if (anthropic)
        key.hint = hasKey ? QStringLiteral("Anthropic direct API ready") : QStringLiteral("Save an Anthropic API key");
    else
        key.hint = is(ks, "encrypted_fallback") ? QStringLiteral("Secure vault unavailable; encrypted device backup active")
            : is(ks, "session")                 ? QStringLiteral("Session key active only")
            : is(ks, "secure")                  ? QStringLiteral("Secure vault ready")
                                                : QStringLiteral("Save a secure API key");
    // Which secret protects the stored key: the device keychain, or the
    // installation password where the device has none.
    if ((is(ks, "secure") || is(ks, "encrypted_fallback")) && !in.protectedBy.isEmpty())
        key.hint += QStringLiteral(" • ") + in.protectedBy;
    // A vault that can't be opened says why, whatever the provider: the key
    // then lives in the device backup or nowhere.
    if (!loading && !in.vaultProblem.isEmpty())
        key.hint = QStringLiteral("Secure vault unavailable: ") + in.vaultProblem;

    // Remote Config
    ReadinessCardState &remote = r.remoteConfig;
    remote.label = QStringLiteral("Remote Config");
    // The tone comes from the same rule that is exposed on its own, so the card and any other
    // caller of remoteConfigTone cannot disagree.
    remote.tone = remoteConfigTone(in.remoteEnabled, in.syncStatus, in.config.cached);
    if (!in.remoteEnabled) {
        remote.value = QStringLiteral("Local Only");
        remote.hint = QStringLiteral("Using local cache");
    } else if (is(in.syncStatus, "error")) {
        remote.value = QStringLiteral("Failed");
        remote.hint = QStringLiteral("Worker sync failed");
    } else if (is(in.syncStatus, "success")) {
        // With the default summary, this shows "v1".
        remote.value = QStringLiteral("v") + in.config.version;
        remote.hint = QStringLiteral("Cloudflare connected");
    } else {
        remote.value = QStringLiteral("Pending");
        remote.hint = QStringLiteral("Waiting for sync");
    }

    // Policy Pack
    ReadinessCardState &policy = r.policyPack;
    // Emptiness is judged on trimmed text, but the length check and the count use the untrimmed
    // size. A pack padded with blanks therefore counts the blanks too.
    const bool empty = jsTrim(in.policyText).isEmpty();
    policy.label = QStringLiteral("Policy Pack");
    // Above 25000 characters the pack is still shown as loaded, but with a Warning tone.
    policy.tone = (empty || in.policyText.size() > kLongPolicyChars) ? ReadyTone::Warning : ReadyTone::Success;
    policy.value = empty ? QStringLiteral("None Loaded") : groupedEnUs(double(in.policyText.size())) + QStringLiteral(" chars");
    policy.hint = empty ? QStringLiteral("Optional but recommended") : QStringLiteral("Source: ") + in.policySource;
    return r;
}

QString configPillText(const QString &syncStatus, bool remoteEnabled, const ConfigSummary &config)
{
    // Loading is checked first, so it wins even when remote sync is off.
    if (is(syncStatus, "loading"))
        return QStringLiteral("Config syncing...");
    // With sync on, shows the cached version and source whatever the last sync result was,
    // including after an error.
    if (remoteEnabled)
        return QStringLiteral("Config v") + config.version + QStringLiteral(" • ") + config.source;
    return QStringLiteral("Remote config off");
}

PolicyPill policyPill(const QString &policyText)
{
    // Unlike the Policy Pack card, the pill counts the trimmed text. The two can therefore show
    // different counts for the same pack.
    const QString policy = jsTrim(policyText);
    if (policy.isEmpty())
        return {QStringLiteral("No policy loaded"), ReadyTone::Warning};
    return {QStringLiteral("Policy loaded • ") + groupedEnUs(double(policy.size())) + QStringLiteral(" chars"),
            ReadyTone::Success};
}

} // namespace qy
