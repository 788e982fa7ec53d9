#include "voice/area.hpp"

#include <memory>

#include "app/app.hpp"
#include "app/area.hpp"
#include "voice/session.hpp"

namespace vellumora::voice {

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    if (!states.try_get<VoiceSessionRunner>()) states.manage(std::make_shared<VoiceSessionRunner>());
    return {};
}

void stop(App& app) { stop_voice_session_at_exit(app); }

}  // namespace vellumora::voice
