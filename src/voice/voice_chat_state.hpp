#pragma once
// The voice chat session's shared state object, registered fresh by the voice area's install: the
// session's controls, the audio the page pushes, the recording tracks, the reused recogniser and
// the document the tutor talks about.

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
}

namespace vellumora::voice {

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
    std::shared_ptr<speech::SttBackend> stt_cache;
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

}  // namespace vellumora::voice
