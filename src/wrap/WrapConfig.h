#pragma once
// The wrap configuration as the wrap workflow reads it: one typed read of the
// stored settings, with each setting's default stated once (in WrapConfig).

#include "wrap/WrapTemplates.h"

namespace qy {

class SettingsStore;

// quill_detail, quill_outputTemplateMode, quill_outputTemplateText,
// quill_wrapStyleInstructions, quill_industryPreset and quill_policyText; an
// absent setting takes WrapConfig's default.
WrapConfig loadWrapConfig(const SettingsStore &store);

// The template the wrap is laid out with (see activeTemplate).
inline QString activeTemplate(const WrapConfig &config)
{
    return activeTemplate(config.templateMode, config.templateText);
}

} // namespace qy
