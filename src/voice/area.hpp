#pragma once
// The voice chat area: registers the session's state (VoiceChatState) and its runner, and at exit
// ends a running session.

#include "core/result.hpp"

namespace vellumora {
class App;
struct AreaContext;
}  // namespace vellumora

namespace vellumora::voice {

[[nodiscard]] Result<void> install(AreaContext& ctx);
void stop(App& app);

}  // namespace vellumora::voice
