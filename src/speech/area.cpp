#include "speech/area.hpp"

#include "speech/speech_state.hpp"

namespace vellumora::speech {

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    states.manage(new_voice_chat_state());
    states.manage(std::make_shared<VoiceInputState>());
    return {};
}

}  // namespace vellumora::speech
