/*
 * Builds a WrapConfig from the settings store by reading six text settings, each with the matching
 * default-constructed WrapConfig member as its fallback.
 */
#include "wrap/WrapConfig.h"

#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

namespace qy {

WrapConfig loadWrapConfig(const SettingsStore &store)
{
    // A default-constructed WrapConfig supplies every fallback, so the defaults are stated only in
    // the struct.
    const WrapConfig defaults;
    WrapConfig c;
    c.detail = store.readText(key::detail, defaults.detail);
    c.templateMode = store.readText(key::outputTemplateMode, defaults.templateMode);
    c.templateText = store.readText(key::outputTemplateText, defaults.templateText);
    c.styleInstructions = store.readText(key::wrapStyleInstructions, defaults.styleInstructions);
    c.industryPreset = store.readText(key::industryPreset, defaults.industryPreset);
    c.policyText = store.readText(key::policyText, defaults.policyText);
    return c;
}

} // namespace qy
