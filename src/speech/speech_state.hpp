#pragma once
// The voice session's and the dictation's shared state objects, registered fresh by the setup
// sequence. Their cells come with the voice chat and the voice input.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vellumora::speech {

struct SttBackend;

// Audio the page pushes for the voice session, always 16 kHz mono once queued.
struct CaptureBuffer {
    std::deque<float> samples;
    // The rate of the frames last pushed; 0 until the first frame. Never reset, so once the page
    // has pushed frames every later turn listens to this queue.
    std::uint32_t source_rate = 0;
};

// A recording track of the voice session: 16 kHz mono samples behind their own lock. Whoever
// locks more than one takes them in the order user, ai, combined.
struct VoiceTrack {
    std::mutex lock;
    std::vector<float> samples;
    [[nodiscard]] std::vector<float> copy() {
        std::lock_guard<std::mutex> guard(lock);
        return samples;
    }
};

// The voice chat session (not running at start). Instant shadowing refuses to start while it
// runs, since both would listen to the same microphone.
struct VoiceChatState {
    // The learner asked the session to end.
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> running{false};
    // The tutor's reply must stop sounding (barge-in).
    std::atomic<bool> interrupt{false};
    // The learner's turn ends at once with what was captured.
    std::atomic<bool> end_turn_now{false};
    std::mutex capture_lock;
    CaptureBuffer capture;
    VoiceTrack user_track;
    VoiceTrack ai_track;
    VoiceTrack combined_track;
    // The recogniser the last session built, reused while its model matches.
    std::mutex stt_cache_lock;
    std::shared_ptr<SttBackend> stt_cache;
    // A document the tutor is to talk about.
    std::mutex doc_context_lock;
    std::optional<std::string> doc_context;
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
