#pragma once
#include "app/command_registry.hpp"

namespace vellumora::commands {

// setting_get, setting_set, content_langs, resolve_study_lang, learner_languages,
// video_set_study_lang (all asynchronous).
void register_settings_commands(CommandRegistry& r);

}  // namespace vellumora::commands
