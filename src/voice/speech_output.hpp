#pragma once
// The tutor's side of a voice turn: the local voice's speech worker (sentences in, sample blocks
// out), the playback thread that plays one reply through a small buffering speaker and then
// records it, the session's "voice:state" and tutor-side "voice:level" events, the per-turn
// timing marks and the short fade used on recorded audio.
//
// The worker and the playback run on threads of their own; the speaker's fill callback runs on
// the audio system's thread and never waits on anything but the queue's lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/audio_output.hpp"
#include "tts/kokoro.hpp"
#include "tts/voice_speaker.hpp"
#include "voice/channel.hpp"
#include "voice/voice_chat_state.hpp"

namespace vellumora {
class App;
}

namespace vellumora::voice {

using Clock = std::chrono::steady_clock;

// The marks of one turn, measured from `turn_end`; each mark keeps its first setting.
class TurnTiming {
  public:
    explicit TurnTiming(std::chrono::duration<double> silence)
        : turn_end(Clock::now()), silence(silence) {}
    void mark_transcribed() { mark(transcribed_at); }
    void mark_first_sentence() { mark(first_sentence_at); }
    void mark_first_audio() { mark(first_audio_at); }
    // "[voice] turn {n}: transcript +0.42 s, first sentence —, first audio …".
    [[nodiscard]] std::string line(std::uint64_t turn) const;

    const Clock::time_point turn_end;
    const std::chrono::duration<double> silence;

  private:
    void mark(std::optional<Clock::time_point>& at) {
        std::lock_guard<std::mutex> guard(lock);
        if (!at) at = Clock::now();
    }
    mutable std::mutex lock;
    std::optional<Clock::time_point> transcribed_at;
    std::optional<Clock::time_point> first_sentence_at;
    std::optional<Clock::time_point> first_audio_at;
};

// Multiplies the first and last min(⌊rate × 0.005⌋, n / 2) samples by a linear ramp from 0.
void fade_edges(std::vector<float>& samples, std::uint32_t rate);

// "voice:state" {"state","transcript","response","error"[,"userAudioPath"]}.
void emit_voice_state(App& app, std::string_view state,
                      const std::optional<std::string>& transcript = {},
                      const std::optional<std::string>& response = {},
                      const std::optional<std::string>& user_audio_path = {});
// "voice:state" with state "error" and the text.
void report_voice_error(App& app, const std::string& error);
// Tutor-side "voice:level" {"side":"ai","envelope":[...],"windowMs":50}; empty: gone quiet.
void emit_ai_level(App& app, std::optional<float> level);

// The local voice loaded once per session, one synthesis at a time.
struct KokoroEngine {
    std::mutex lock;
    tts::KokoroModel model;
};
[[nodiscard]] Result<std::vector<float>> tts_worker_speak(KokoroEngine& engine,
                                                          const std::string& text, float speed);

// The speech worker: each sentence rewritten for speech, synthesised and (volume applied when it
// differs from 1 by more than 0.01) sent on as a block; a sentence that fails is skipped with
// "[tts] {why}" on standard error. Ends at the end of `sentences` or on `interrupt`, then closes
// `blocks`.
void voice_tts_thread(Channel<std::string>& sentences, Channel<std::vector<float>>& blocks,
                      KokoroEngine& engine, float speed, float volume,
                      const std::atomic<bool>& interrupt);

// The seconds of audio a reply buffers before it is heard, and again after running dry.
inline constexpr float kStartAfterSeconds = 2.0f;
inline constexpr float kRebufferAfterSeconds = 1.5f;

// The streaming speaker of one reply.
struct Speaker {
    tts::VoiceSpeaker queue;  // device rate, queue, start threshold, primed
    std::optional<std::size_t> rebuffer_threshold;
    std::atomic<bool> input_ended{false};
    std::atomic<float> level{0.0f};
    std::atomic<bool> started{false};
    std::unique_ptr<platform::AudioOutputStream> stream;
    ~Speaker() {
        if (stream) stream->stop();
    }
};
// Errors: "No audio output device", "Output config: ", "Build output stream: ", "Start playback: ".
[[nodiscard]] Result<std::unique_ptr<Speaker>> open_playback_stream(
    platform::AudioOutput& output, const std::atomic<bool>& interrupt);

// Plays the blocks of one reply until they are done and heard, or `interrupt`; answers every
// block received, heard or not. `on_started` runs once when the first sample reaches the device,
// `on_level` about every 50 ms with the device's level.
struct PlaybackObserver {
    std::function<void()> on_audio_started;
    std::function<void(float)> on_level;
};
[[nodiscard]] Result<std::vector<float>> play_reply(platform::AudioOutput& output,
                                                    Channel<std::vector<float>>& blocks,
                                                    std::uint32_t output_rate,
                                                    const std::atomic<bool>& interrupt,
                                                    const PlaybackObserver& observer);

// One reply played (first audio marks the timing and sends "speaking"), then the gone-quiet
// level, then the reply at 16 kHz appended to the tracks with 0.5 s of silence, the learner's
// track padded to the same length. A reply the device cannot play is logged and drained.
void voice_playback_thread(App& app, platform::AudioOutput& output,
                           Channel<std::vector<float>>& blocks, std::uint32_t output_rate,
                           TurnTiming& timing, VoiceChatState& state);

// Appends a 16 kHz block to one side's track and the combined one, the other side padded.
enum class Side { Learner, Tutor };
void record_turn_audio(VoiceChatState& state, std::span<const float> audio, Side side);

}  // namespace vellumora::voice
