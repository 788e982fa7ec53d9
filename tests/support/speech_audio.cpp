/*
 * Builds WAV files byte by byte and finds where speech lies in synthesized audio. wav_bytes
 * encodes the samples through put_sample and builds the format chunk, then joins them once both
 * sizes are known. espeak_speech runs espeak-ng, converts its output with ffmpeg and reads that
 * file back; write_speech_between_silence pads such a result, shifts its times and saves it at the
 * same 16 kHz.
 */
#include "support/speech_audio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "core/process.hpp"
#include "speech/audio_features.hpp"

namespace vellumora::testing {
namespace {

// WAV numbers are little-endian, so the low byte goes first whatever the host's order: 0x1234
// becomes 34 12. Bits above the low 16 are dropped.
void put_u16(std::string& b, std::uint32_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put_u32(std::string& b, std::uint32_t v) {
    put_u16(b, v & 0xFFFF);
    put_u16(b, v >> 16);
}

std::uint16_t bits_of(WavSampleFormat f) {
    switch (f) {
        case WavSampleFormat::Pcm8:
            return 8;
        case WavSampleFormat::Pcm16:
            return 16;
        case WavSampleFormat::Pcm24:
            return 24;
        // Pcm32 and Float32 have the same width; only the format tag in wav_bytes tells them
        // apart.
        default:
            return 32;
    }
}

void put_sample(std::string& b, float v, WavSampleFormat f) {
    // Limits the integer formats to full scale, since a value such as 1.5 would overflow them.
    const double c = std::max(-1.0, std::min(1.0, static_cast<double>(v)));
    switch (f) {
        case WavSampleFormat::Pcm8:
            // Eight-bit WAV samples are unsigned around 128: -1 gives 1, 0 gives 128 and 1 gives
            // 255.
            b.push_back(static_cast<char>(static_cast<int>(std::lround(c * 127.0)) + 128));
            break;
        case WavSampleFormat::Pcm16:
            put_u16(
                b, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c * 32767.0))));
            break;
        case WavSampleFormat::Pcm24: {
            const auto s = static_cast<std::int32_t>(std::lround(c * 8388607.0));
            const auto u = static_cast<std::uint32_t>(s);
            b.push_back(static_cast<char>(u & 0xFF));
            b.push_back(static_cast<char>((u >> 8) & 0xFF));
            b.push_back(static_cast<char>((u >> 16) & 0xFF));
            break;
        }
        case WavSampleFormat::Pcm32:
            // Scaled in double because a float cannot hold 2147483647 and would round it up past
            // the largest int32.
            put_u32(b, static_cast<std::uint32_t>(
                           static_cast<std::int32_t>(std::llround(c * 2147483647.0))));
            break;
        case WavSampleFormat::Float32: {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            put_u32(b, bits);
            break;
        }
    }
}

}  // namespace

std::string wav_bytes(const std::vector<float>& interleaved, const WavSpec& spec) {
    const std::uint16_t bits = bits_of(spec.format);
    const std::uint16_t tag = spec.format == WavSampleFormat::Float32 ? 3 : 1;
    const std::uint32_t block = spec.channels * (bits / 8u);
    std::string data;
    for (float v : interleaved) put_sample(data, v, spec.format);
    std::string fmt;
    put_u16(fmt, spec.extensible ? 0xFFFE : tag);
    put_u16(fmt, spec.channels);
    put_u32(fmt, spec.sample_rate);
    put_u32(fmt, spec.sample_rate * block);
    put_u16(fmt, static_cast<std::uint16_t>(block));
    put_u16(fmt, bits);
    if (spec.extensible) {
        // Counts the extra bytes: 2 for the valid bits, 4 for the channel mask (0 names no
        // speakers) and 16 for the sub-format, which makes the chunk 40 bytes instead of 16.
        put_u16(fmt, 22);
        put_u16(fmt, bits);
        put_u32(fmt, 0);
        put_u16(fmt, tag);  // the sub-format GUID: the tag, then the fixed tail
        fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    std::string out = "RIFF";
    // Counts everything after this field: "WAVE", two 8-byte chunk headers and both bodies. One
    // second at the default spec gives 4 + 8 + 16 + 8 + 32000 = 32036.
    put_u32(out, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
    out += "WAVE";
    out += "fmt ";
    put_u32(out, static_cast<std::uint32_t>(fmt.size()));
    out += fmt;
    out += "data";
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    out += data;
    return out;
}

void write_wav(const std::filesystem::path& path, const std::vector<float>& interleaved,
               const WavSpec& spec) {
    std::ofstream(path, std::ios::binary) << wav_bytes(interleaved, spec);
}

Speech espeak_speech(const std::filesystem::path& work_dir, const std::string& text) {
    const auto raw = work_dir / "espeak.wav";
    const auto at16k = work_dir / "espeak16k.wav";
    Speech speech;
    auto child = spawn_process("espeak-ng", {"-w", raw.string(), text}, {});
    // A failed start, a failed wait and a nonzero exit all end here. ADD_FAILURE does not stop the
    // test, so the caller goes on with empty samples and zero times.
    if (!child || child->wait().value_or(-1) != 0) {
        ADD_FAILURE() << "espeak-ng did not run";
        return speech;
    }
    auto conv = spawn_process("ffmpeg",
                              {"-v", "quiet", "-y", "-i", raw.string(), "-ac", "1", "-ar", "16000",
                               "-c:a", "pcm_s16le", at16k.string()},
                              {});
    if (!conv || conv->wait().value_or(-1) != 0) {
        ADD_FAILURE() << "ffmpeg did not convert the speech";
        return speech;
    }
    auto audio = speech::read_wav_mono(at16k);
    if (!audio) {
        ADD_FAILURE() << audio.error().text();
        return speech;
    }
    speech.samples = std::move(audio->samples);
    const float loud = 0.01f;  // -40 dBFS
    // Starts past the end so that the first loud sample lowers it; one at index 4000 gives 0.25 s.
    std::size_t first = speech.samples.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < speech.samples.size(); ++i) {
        if (std::fabs(speech.samples[i]) > loud) {
            first = std::min(first, i);
            last = i;
        }
    }
    speech.first_voiced_secs = static_cast<double>(first) / 16000.0;
    speech.last_voiced_secs = static_cast<double>(last) / 16000.0;
    return speech;
}

Speech write_speech_between_silence(const std::filesystem::path& wav, const Speech& speech,
                                    double silence_secs) {
    // Whole samples only: 0.5 s is 8000 on each side, and speech starting at 0.25 s is then
    // reported at 0.75 s.
    const auto pad = static_cast<std::size_t>(silence_secs * 16000);
    Speech placed;
    placed.samples.assign(pad, 0.0f);
    placed.samples.insert(placed.samples.end(), speech.samples.begin(), speech.samples.end());
    placed.samples.insert(placed.samples.end(), pad, 0.0f);
    placed.first_voiced_secs = speech.first_voiced_secs + silence_secs;
    placed.last_voiced_secs = speech.last_voiced_secs + silence_secs;
    write_wav(wav, placed.samples);
    return placed;
}

}  // namespace vellumora::testing
