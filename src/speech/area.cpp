/*
 * Sets the speech area up in two steps: install puts the shared state objects in the app's
 * registry, and start queues one clean-up of leftovers on a blocking worker.
 */
#include "speech/area.hpp"

#include "app/runtime.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/private_folder.hpp"
#include "speech/cloud_gen.hpp"
#include "speech/speech_state.hpp"
#include "speech/stt.hpp"
#include "speech/subtitle_gen.hpp"
#include "speech/whisper_models.hpp"

namespace vellumora::speech {

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    states.manage(std::make_shared<VoiceInputState>());
    states.manage(std::make_shared<SttState>());
    // Either folder may be absent and is then left out, so the list holds 0, 1 or 2 entries, the
    // resources folder ahead of the development one.
    std::vector<std::filesystem::path> vad_folders;
    if (auto resources = resources_dir()) vad_folders.push_back(*resources / "vad");
    if (ctx.dev_resources) vad_folders.push_back(*ctx.dev_resources / "vad");
    states.manage(std::make_shared<GenerationState>(std::move(vad_folders)));
    states.manage(std::make_shared<WhisperDownloads>());
    states.manage(std::make_shared<CloudJobTiming>());
    return {};
}

Result<void> start(AreaContext& ctx) {
    // The lambda captures nothing, so it does not depend on ctx still existing when it runs.
    ctx.app.runtime().spawn_blocking(ctx.startup, [] {
        const std::size_t removed =
            remove_abandoned_private_folders() + remove_abandoned_processing_files();
        if (removed > 0) {
            logging::info("speech", "removed {} files and folders left by an earlier run", removed);
        }
    });
    return {};
}

}  // namespace vellumora::speech
