#pragma once
// The audio front end of the speech models: WAV files read into mono floating-point samples,
// linear resampling, and the 80-band log-mel filter-bank features the speaker model takes.
//
// Pure functions apart from read_wav_mono, which reads one file; all may be called from any
// thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/result.hpp"

namespace vellumora::speech {

inline constexpr std::size_t kMelBands = 80;

// 80 rows (mel bands) by `frames` columns, stored band by band: all frames of band 0, then band 1.
struct FeatureMatrix {
    std::size_t frames = 0;
    std::vector<float> values;

    [[nodiscard]] float at(std::size_t band, std::size_t frame) const {
        return values[band * frames + frame];
    }
};

struct WavAudio {
    std::vector<float> samples;  // mono, in [-1, 1]
    std::uint32_t sample_rate = 0;
    // The file's own format, before the channels were mixed down.
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    bool floating = false;
};

// The largest WAV file read, 512 MiB: about four and a half hours of the 16 kHz mono 16-bit audio
// that enrolment makes.
inline constexpr std::uintmax_t kMaxWavBytes = 512ull << 20;

// Reads a RIFF/WAVE file of integer PCM (8, 16, 24 or 32 bits) or 32-bit float samples, plain or
// in the extensible format. Integers become value / 2^(bits - 1); with several channels each frame
// is the mean of its channels. A data chunk that claims more than the file holds is read up to the
// last whole frame. Refuses, with the reason: a file that cannot be read or is larger than
// kMaxWavBytes, one that is not RIFF/WAVE, lacks its "fmt " or "data" chunk, has another sample
// format, 0 channels or a sample rate of 0.
[[nodiscard]] Result<WavAudio> read_wav_mono(const std::filesystem::path& path);

// Linear interpolation from from_rate to to_rate: round(n * to / from) samples, sample i taken at
// source position i * from / to. Both rates must be above 0.
[[nodiscard]] std::vector<float> resample_linear(std::span<const float> samples,
                                                 std::uint32_t from_rate, std::uint32_t to_rate);

// Filter-bank features of 16 kHz samples: 25 ms frames every 10 ms (at least one frame; samples
// past the end are 0), pre-emphasis 0.97 on the whole signal, a Hann window raised to 0.85, the
// power spectrum of a 512-point FFT, 80 triangular mel filters up to 8 kHz and the natural log of
// each band's energy (at least 1e-10). With two or more frames every band has its mean over time
// removed; a single frame keeps its raw log energies.
[[nodiscard]] FeatureMatrix fbank_features(std::span<const float> samples);

}  // namespace vellumora::speech
