#include "voice/area.hpp"

#include <memory>

#include "app/app.hpp"
#include "app/area.hpp"
#include "core/files.hpp"
#include "voice/session.hpp"
#include "voice/utterance_capture.hpp"
#include "voice/voice_chat_state.hpp"
#include "voice/voice_control.hpp"

namespace vellumora::voice {

Result<void> install(AreaContext& ctx) {
    // What a killed write of the recordings' folder choice left beside it.
    remove_abandoned_temporaries(voice_save_path_file().parent_path(),
                                 store_files({kVoiceSavePathFile}));
    auto& states = ctx.app.states();
    states.manage(new_voice_chat_state());
    states.manage(std::make_shared<VoiceSessionRunner>());
    // A card's spoken answer is heard by the same microphone and end-of-turn rules.
    states.manage<vocabulary::UtteranceCapture>(
        std::make_shared<MicrophoneUtteranceCapture>(ctx.app));
    return {};
}

void stop(App& app) { stop_voice_session_at_exit(app); }

}  // namespace vellumora::voice
