#pragma once
// The two audio routines every microphone user shares (dictation, the pronunciation recorder,
// instant shadowing, voice chat): bringing captured samples to 16 kHz, and writing 16 kHz mono
// samples as a WAV file. Pure apart from the file write; safe from any thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vellumora::speech {

// `output_length` samples, sample i taken at input position p = i × ratio between x[floor(p)]
// and x[min(floor(p) + 1, n - 1)], the fraction in single precision. Empty input gives silence.
[[nodiscard]] std::vector<float> resample_linear(std::span<const float> input, double ratio,
                                                 std::size_t output_length);

// resample_linear with ratio source ÷ target and ceil(n ÷ ratio) samples. No samples, equal
// rates or a rate of 0 give a copy.
[[nodiscard]] std::vector<float> resample_capture_16k(std::span<const float> samples,
                                                      std::uint32_t source_rate,
                                                      std::uint32_t target_rate);

// The bytes of a mono 16,000 Hz 16-bit PCM WAV file: each sample × 32,767, clamped to
// [-32,768, 32,767] and truncated.
[[nodiscard]] std::string wav_16k_mono_bytes(std::span<const float> samples);
// Writes wav_16k_mono_bytes to `path`, replacing it only once the file is complete (a failure
// leaves an earlier file as it was). Errors: "WAV create: {why}", "WAV write: {why}".
[[nodiscard]] Result<void> write_wav_16k_mono(std::span<const float> samples,
                                              const std::filesystem::path& path);

}  // namespace vellumora::speech
