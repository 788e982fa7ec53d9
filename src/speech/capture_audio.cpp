/*
 * Brings captured samples to 16 kHz and stores them as a WAV file. resample_capture_16k works out
 * the ratio and length and leaves the interpolation to resample_linear; write_wav_16k_mono builds
 * the file's bytes in memory with wav_16k_mono_bytes, writes them to a pending file and then
 * publishes it.
 */
#include "speech/capture_audio.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include "core/files.hpp"

namespace vellumora::speech {
namespace {

// Writes the low byte first whatever the byte order of the machine, as WAV requires.
void put_u16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put_u32(std::string& out, std::uint32_t v) {
    put_u16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put_u16(out, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

std::vector<float> resample_linear(std::span<const float> input, double ratio,
                                   std::size_t output_length) {
    std::vector<float> out(output_length, 0.0f);
    if (input.empty()) return out;
    const std::size_t last = input.size() - 1;
    for (std::size_t i = 0; i < output_length; ++i) {
        const double pos = static_cast<double>(i) * ratio;
        // An output longer than the input covers repeats the last sample instead of reading past
        // the end.
        const std::size_t k = std::min(static_cast<std::size_t>(pos), last);
        const std::size_t k1 = std::min(k + 1, last);
        const auto f = static_cast<float>(pos - static_cast<double>(k));
        out[i] = f * input[k1] + (1.0f - f) * input[k];
    }
    return out;
}

std::vector<float> resample_capture_16k(std::span<const float> x, std::uint32_t source_rate,
                                        std::uint32_t target_rate) {
    if (x.empty() || source_rate == target_rate || source_rate == 0 || target_rate == 0) {
        return {x.begin(), x.end()};
    }
    const double ratio = static_cast<double>(source_rate) / static_cast<double>(target_rate);
    // Rounding up keeps the tail: 100 samples from 48 kHz have a ratio of 3 and give 34 outputs,
    // the last taken at position 99.
    const auto length = static_cast<std::size_t>(std::ceil(static_cast<double>(x.size()) / ratio));
    return resample_linear(x, ratio, length);
}

std::string wav_16k_mono_bytes(std::span<const float> samples) {
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(44 + samples.size() * 2);
    out += "RIFF";
    // The RIFF size leaves out its own 8-byte chunk header: the 44 header bytes less 8 are 36.
    put_u32(out, 36 + data_bytes);
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, 1);  // mono
    put_u32(out, 16000);
    put_u32(out, 32000);  // bytes per second
    put_u16(out, 2);      // bytes per frame
    put_u16(out, 16);
    out += "data";
    put_u32(out, data_bytes);
    for (float s : samples) {
        // 0.5 becomes 16383.5 and is cut to 16383; 1.0 gives 32767 and -1.5 is held at -32768.
        // Clamping must come before the cast, as converting a float outside the range of int16_t
        // is undefined.
        const float scaled = std::clamp(s * 32767.0f, -32768.0f, 32767.0f);
        // NaN clamps to NaN; it becomes silence.
        const auto v = std::isnan(scaled) ? std::int16_t{0} : static_cast<std::int16_t>(scaled);
        put_u16(out, static_cast<std::uint16_t>(v));
    }
    return out;
}

Result<void> write_wav_16k_mono(std::span<const float> samples, const std::filesystem::path& path) {
    auto pending = PendingFile::create(path);
    if (!pending) return fail("WAV create: " + pending.error().text());
    {
        std::ofstream out(pending->path(), std::ios::binary | std::ios::trunc);
        if (!out) return fail(std::string("WAV create: ") + std::strerror(errno));
        const std::string bytes = wav_16k_mono_bytes(samples);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Buffered bytes may fail only when they are flushed, so the check comes after it. The
        // block then closes the stream before the pending file is published.
        out.flush();
        if (!out) return fail(std::string("WAV write: ") + std::strerror(errno));
    }
    auto published = pending->publish(Durability::Plain);
    if (!published) return fail("WAV write: " + published.error().text());
    return {};
}

}  // namespace vellumora::speech
