#pragma once
// One turn of the learner's speech: the microphone (or the frames the page pushes) brought to
// 16 kHz mono, cut into 30 ms frames, each frame's loudness sent to the level meter, and an
// energy detector deciding when the learner started and stopped speaking.
//
// The captures block (the session runs them off its own task); they look at the stop and
// end-of-turn flags at least every 100 ms (microphone) or 5 ms (frames).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/audio_input.hpp"
#include "voice/channel.hpp"
#include "voice/voice_chat_state.hpp"

namespace vellumora {
class App;
}

namespace vellumora::voice {

inline constexpr std::size_t kTurnFrame = 480;  // 30 ms at 16 kHz
inline constexpr float kLoudRms = 0.008f;
inline constexpr float kSilentRms = 0.004f;
inline constexpr std::uint32_t kLoudFramesToStart = 5;
inline constexpr std::size_t kPreRollFrames = 5;
inline constexpr std::uint64_t kMaxTurnFrames = 2000;  // 60 s from the start of the capture
inline constexpr std::uint32_t kKeptSilentFrames = 7;
inline constexpr std::size_t kLevelChannelSize = 64;
inline constexpr std::size_t kChunkChannelSize = 64;

// The capture's answer when the learner stopped the session.
inline constexpr std::string_view kAborted = "Aborted";

enum class FrameVerdict { Continue, SpeechStarted, TurnEnded };

[[nodiscard]] float frame_rms(std::span<const float> frame);
// The meter's value of one frame: min(8 × RMS, 1).
[[nodiscard]] float frame_level(std::span<const float> frame);

class TurnDetector {
  public:
    explicit TurnDetector(std::uint32_t silence_frames) : silence_frames(silence_frames) {}
    FrameVerdict push_frame(std::span<const float> frame);
    // The utterance with at most 7 trailing silent frames, or "No speech detected".
    [[nodiscard]] Result<std::vector<float>> finish();
    [[nodiscard]] bool started() const { return speech_started; }

  private:
    void add_pre_roll(std::span<const float> frame);

    std::vector<float> speech;
    std::deque<std::vector<float>> pre_roll;
    std::uint32_t silence_frames;
    std::uint32_t loud_run = 0;
    std::uint32_t silent_run = 0;
    std::uint64_t frames_seen = 0;
    bool speech_started = false;
};

// What a capture reports along the way: each frame's level (dropped when the channel is full)
// and, once, that speech started.
struct CaptureHooks {
    Channel<float>* levels = nullptr;
    std::function<void()> speech_started;
};

// The default microphone. Errors: "Aborted", "No speech detected", "No audio input device",
// "Input config: {why}", "Build input stream: {why}", "Start recording: {why}".
[[nodiscard]] Result<std::vector<float>> run_capture_stream(platform::AudioInput& input,
                                                            const std::atomic<bool>& stop_requested,
                                                            std::atomic<bool>& end_turn_now,
                                                            CaptureHooks hooks,
                                                            std::uint32_t silence_frames);

// The page's frames queued in `state.capture` (already 16 kHz); what was queued before the turn
// is dropped. Errors: "Aborted", "No speech detected".
[[nodiscard]] Result<std::vector<float>> run_frame_capture(VoiceChatState& state,
                                                           CaptureHooks hooks,
                                                           std::uint32_t silence_frames);

// Emits the learner's "voice:level" {"side":"user","level":v} for every level until the channel
// is closed and empty.
void voice_level_thread(App& app, Channel<float>& levels);

}  // namespace vellumora::voice
