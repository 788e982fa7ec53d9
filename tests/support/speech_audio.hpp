#pragma once
// Audio for the speech tests: WAV files written in any of the common sample formats, and real
// speech made with espeak-ng.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vellumora::testing {

enum class WavSampleFormat { Pcm8, Pcm16, Pcm24, Pcm32, Float32 };

struct WavSpec {
    std::uint32_t sample_rate = 16000;
    std::uint16_t channels = 1;
    WavSampleFormat format = WavSampleFormat::Pcm16;
    bool extensible = false;  // the WAVE_FORMAT_EXTENSIBLE header
};

// The bytes of a WAV file; `interleaved` holds channels * frames values in [-1, 1].
[[nodiscard]] std::string wav_bytes(const std::vector<float>& interleaved, const WavSpec& spec);
void write_wav(const std::filesystem::path& path, const std::vector<float>& interleaved,
               const WavSpec& spec = {});

// Spoken English from espeak-ng at 16 kHz (its 22.05 kHz output resampled by ffmpeg), with the
// stretch that holds speech: from the first to the last sample louder than -40 dBFS.
struct Speech {
    std::vector<float> samples;
    double first_voiced_secs = 0;
    double last_voiced_secs = 0;
};
[[nodiscard]] Speech espeak_speech(const std::filesystem::path& work_dir, const std::string& text);

// `speech` with `silence_secs` of silence before and after, written as a 16 kHz 16-bit WAV; the
// returned speech stretch is shifted to where it lies in the file.
Speech write_speech_between_silence(const std::filesystem::path& wav, const Speech& speech,
                                    double silence_secs);

}  // namespace vellumora::testing
