#pragma once
// Instant shadowing: a hands-free loop in which the page sends microphone blocks, a detached
// worker cuts each utterance of the learner out of them and transcribes it with the local
// recogniser, and the texts go back to the page as events:
//   "instant-shadow:state"      {"phase": "listening" | "speaking" | "transcribing" | "idle"}
//   "instant-shadow:utterance"  {"text": ...}
//   "instant-shadow:error"      {"message": ...}
// Scoring and storing an attempt are the page's next command, not this loop's.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "practice/practice_state.hpp"

namespace vellumora {
class App;
struct AppState;
}  // namespace vellumora

namespace vellumora::voice {
struct VoiceChatState;
}

namespace vellumora::practice {

// At most two minutes of 16 kHz samples wait for the worker; blocks past that are dropped.
inline constexpr std::size_t kMaxShadowBufferSamples = 1'920'000;

// Finds utterances in 30-ms frames: five voiced frames start one (with up to five frames of
// lead-in), 40 quiet frames or 1000 frames end it, and at most 7 trailing quiet frames are kept.
class UtteranceSegmenter {
  public:
    struct Answer {
        bool started = false;
        std::optional<std::vector<float>> utterance;
    };
    Answer push(std::span<const float> frame);

  private:
    std::vector<float> take();
    void pre_roll_push(std::span<const float> frame);
    std::vector<float> speech;
    std::deque<std::vector<float>> pre_roll;
    std::size_t voiced = 0;
    std::size_t quiet = 0;
    std::size_t frames_in_speech = 0;
    bool in_speech = false;
};

// The commands. instant_shadow_start fails with "voice_chat_active", "already_active",
// "no_whisper_model" (English) or "multilingual-model-missing"; otherwise the worker runs.
[[nodiscard]] Result<void> instant_shadow_start(App& app, voice::VoiceChatState& voice,
                                                AppState& state,
                                                std::optional<std::int64_t> video_id);
// Appends a block (resampled to 16 kHz) while a session runs; ignores it otherwise, at rate 0,
// when empty, and when the buffer would pass kMaxShadowBufferSamples.
void push_instant_shadow_frame(InstantShadowState& state, std::span<const float> samples,
                               std::uint32_t sample_rate);
void stop_instant_shadow(InstantShadowState& state);

}  // namespace vellumora::practice
