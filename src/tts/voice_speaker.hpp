#pragma once
// Hearing speech: one finished block of samples played to its end (or a stop), a WAV clip, and
// the streaming speaker of voice chat fed as samples arrive, each on the output device the caller
// gives (the platform::AudioOutput the host registered). Also the process-wide stop flag of card
// and sentence playback.
//
// play_samples and play_wav_file block while playing (a stop is noticed within about 10 ms);
// speaker_push_samples returns at once. Safe from any thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/audio_output.hpp"

namespace vellumora::tts {

// Created lowered on first use, never destroyed.
[[nodiscard]] std::shared_ptr<std::atomic<bool>> tts_stop_flag();

// Linear interpolation from `from_rate` to `to_rate`: ceil(n / ratio) samples, sample k taken at
// k × ratio (ratio = from / to).
[[nodiscard]] std::vector<float> resample_for_output(std::span<const float> samples,
                                                     std::uint32_t from_rate, std::uint32_t to_rate);

// Plays the samples at `sample_rate` on `output` (resampled to its rate, every channel the same)
// until they are done or `stop` is raised; a stop is success. Errors: "No audio output device",
// "Output config: ", "Build output stream: ", "Start playback: " + the library's text.
[[nodiscard]] Result<void> play_samples(platform::AudioOutput& output, std::vector<float> samples,
                                        std::uint32_t sample_rate,
                                        const std::shared_ptr<std::atomic<bool>>& stop);

struct WavSamples {
    std::vector<float> samples;  // every channel's values in file order
    std::uint32_t sample_rate = 0;
};
// 16-bit integer (divided by 32768) or 32-bit float PCM. Errors: "WAV open: ", "WAV decode: ".
[[nodiscard]] Result<WavSamples> read_wav_samples(const std::filesystem::path& path);
// The same from the bytes of a whole file (or of a stream whose sizes are left open).
[[nodiscard]] Result<WavSamples> parse_wav_samples(std::string_view bytes);

// Plays a WAV file as one mono stream at `volume` (applied when it differs from 1 by more than
// 0.01, clamped to ±1), with tts_stop_flag, which it lowers first.
[[nodiscard]] Result<void> play_wav_file(platform::AudioOutput& output,
                                         const std::filesystem::path& path, float volume);

// Voice chat's streaming speaker: samples queued at the device's rate, consumed by the device
// callback; playing starts once start_threshold samples were queued.
struct VoiceSpeaker {
    std::uint32_t device_rate = 0;
    std::mutex queue_lock;
    std::deque<float> queue;
    std::size_t start_threshold = 0;
    std::atomic<bool> primed{false};
};
void speaker_push_samples(VoiceSpeaker& speaker, std::span<const float> samples,
                          std::uint32_t sample_rate);

}  // namespace vellumora::tts
