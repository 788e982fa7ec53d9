#pragma once
// The voice session's and the dictation's shared state objects, registered fresh by the setup
// sequence. Their cells come with the voice chat and the voice input.

#include <atomic>
#include <cstdint>
#include <memory>

namespace vellumora::speech {

// The voice chat session (not running at start). Instant shadowing refuses to start while it
// runs, since both would listen to the same microphone.
struct VoiceChatState {
    std::atomic<bool> running{false};
    // Advanced by every stop of the voice session. A preview that may be cut short notes the
    // value when it starts and stops once the value has moved past it, so a preview started
    // after a stop never undoes that stop for anyone else.
    std::atomic<std::uint64_t> preview_stop_generation{0};
    void stop_previews() { preview_stop_generation.fetch_add(1); }
};

[[nodiscard]] inline std::shared_ptr<VoiceChatState> new_voice_chat_state() {
    return std::make_shared<VoiceChatState>();
}

// The dictation's shared cells, read and written without a lock by the two commands and the
// capture loop.
struct VoiceInputState {
    // The session number whose recording should end; never reset, so each press of the button
    // needs a number other than the one last stopped.
    std::atomic<std::uint64_t> stop_request{0};
    // A dictation is in progress; only the one that set it clears it.
    std::atomic<bool> running{false};
};

}  // namespace vellumora::speech
