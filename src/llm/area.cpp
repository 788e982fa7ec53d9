#include "llm/area.hpp"

#include "core/files.hpp"
#include "core/public_url.hpp"
#include "llm/config.hpp"
#include "llm/image_provider.hpp"
#include "llm/llm_provider.hpp"
#include "llm/llm_state.hpp"
#include "llm/local_catalog.hpp"
#include "llm/local_server.hpp"
#include "llm/reasoning.hpp"

namespace vellumora::llm {

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    // The area's small settings files (the active provider, the picture settings, the chosen
    // model and whisper model): what a write killed before its rename left there goes.
    remove_abandoned_temporaries(
        config_dir(), store_files({kActiveProviderFile, kImageSettingsFile, kSelectedModelFile,
                                   kSelectedWhisperFile}));
    states.manage(std::make_shared<ModelsFolder>(ModelsFolder{ctx.data / "models"}));
    states.manage(new_llm_state());
    states.manage(std::make_shared<ModelDownloadState>());
    states.manage<UrlGuard>(std::make_shared<PublicUrlGuard>());
    states.manage(std::make_shared<StreamCancelRegistry>());
    return {};
}

void stop(App& app) {
    if (auto state = app.states().try_get<LlmState>()) stop_server(*state);
}

}  // namespace vellumora::llm
