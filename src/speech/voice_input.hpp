#pragma once
// Push-to-talk dictation: while the learner holds the button the default microphone records, in
// chunks that the audio thread hands over through a bounded queue, until the stop request names
// this session or two minutes are collected; the recording is then recognised by the cached
// speech-to-text backend. One dictation runs at a time.
//
// Also transcode_to_wav_16k, which turns any audio file into an in-memory 16 kHz mono WAV.
//
// Three threads meet: the audio callback (produces chunks, never blocks: a full queue drops the
// chunk), the capture loop on the blocking pool, and the command thread of voice_input_stop.
// They share only the queue and the two atomics of VoiceInputState.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/audio_input.hpp"
#include "speech/speech_state.hpp"

namespace vellumora {
class App;
}

namespace vellumora::speech {

inline constexpr std::size_t kVoiceQueueChunks = 64;
// The loop stops once the recording holds more than this many 16 kHz samples (two minutes).
inline constexpr std::size_t kVoiceMaxSamples = 1'919'999;
// Shorter recordings (0.2 s) are answered with the empty text.
inline constexpr std::size_t kVoiceMinSamples = 3'200;

// Session 0 is refused: "Invalid voice input session id".
[[nodiscard]] Result<void> validate_voice_session(std::uint64_t session_id);

// A bounded queue of mono chunks from the audio thread to the capture loop.
class ChunkQueue {
  public:
    explicit ChunkQueue(std::size_t capacity = kVoiceQueueChunks) : capacity(capacity) {}
    // Never waits: false (the chunk dropped) when the queue is full or closed.
    bool try_push(std::vector<float> chunk);
    enum class Pop { Chunk, Timeout, Closed };
    // Waits up to `wait` for a chunk.
    Pop pop_for(std::chrono::milliseconds wait, std::vector<float>& out);
    // Takes every chunk waiting, without waiting.
    [[nodiscard]] std::vector<std::vector<float>> drain();
    void close();

  private:
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::vector<float>> chunks;
    std::size_t capacity;
    bool closed = false;
};

// Interleaved frames averaged into one channel; a last, incomplete frame is divided by the full
// channel count too.
[[nodiscard]] std::vector<float> mix_to_mono(std::span<const float> interleaved,
                                             std::uint16_t channels);

// Records from the default microphone until the stop request names `session_id` or more than
// kVoiceMaxSamples are collected, then takes what is still queued. Answers 16 kHz mono samples.
// Errors: "No audio input device", "Input config: {why}", "Build input stream: {why}", "Start
// recording: {why}". Blocks; run it on the blocking pool.
[[nodiscard]] Result<std::vector<float>> capture_voice_input(platform::AudioInput& input,
                                                             VoiceInputState& state,
                                                             std::uint64_t session_id);

// Stores the session number in the stop request; no check.
void stop_voice_input(std::uint64_t session_id, VoiceInputState& state);

// The body of voice_input_start (see the .cpp file).
[[nodiscard]] Result<std::string> voice_input_start(App& app, std::uint64_t session_id);

// The learner's target language when AppState is registered, else "en".
[[nodiscard]] std::string study_language_or_en(App& app);

// ffmpeg "-y" "-i" IN "-ac" "1" "-ar" "16000" "-f" "wav" "-acodec" "pcm_s16le" "pipe:1": the
// bytes of the WAV. Errors: "invalid input path", "ffmpeg spawn: {why}", "ffmpeg transcode
// failed: {stderr}". Blocks.
[[nodiscard]] Result<std::string> transcode_to_wav_16k(const std::string& ffmpeg,
                                                       const std::string& input);

}  // namespace vellumora::speech
