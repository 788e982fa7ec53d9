#pragma once
// The voice session's and the dictation's shared state objects, registered fresh by the setup
// sequence. Their cells come with the voice chat and the voice input.

#include <memory>

namespace vellumora::speech {

// The voice chat session (not running at start).
struct VoiceChatState {};

[[nodiscard]] inline std::shared_ptr<VoiceChatState> new_voice_chat_state() {
    return std::make_shared<VoiceChatState>();
}

// The dictation sessions' shared cells (empty at start).
struct VoiceInputState {};

}  // namespace vellumora::speech
