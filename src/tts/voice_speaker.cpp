/*
 * Plays mono float samples on an output device and prepares them for it: WAV bytes are decoded to
 * floats, scaled, resampled to the device's rate and handed to a stream callback. Block playback
 * keeps its samples and progress in an object shared between the waiting caller and the callback,
 * and ends on its done flag or on a stop flag. Streaming speech takes another path, in which
 * speaker_push_samples fills a locked queue and raises primed once enough is waiting.
 */
#include "tts/voice_speaker.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

namespace vellumora::tts {
namespace {

// The largest WAV file played: a card clip is seconds long, an hour of 16-bit mono 48 kHz is
// about 350 MB.
constexpr std::uintmax_t kMaxWavBytes = 512u << 20;

// Each byte is widened to 32 unsigned bits before the shift, because shifting a promoted int by 24
// could reach its sign bit. Assembling bytes also makes the result independent of alignment and
// host byte order.
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

// Every caller gets the same flag, so raising it ends whichever playback is watching it.
std::shared_ptr<std::atomic<bool>> tts_stop_flag() {
    static const auto flag = std::make_shared<std::atomic<bool>>(false);
    return flag;
}

std::vector<float> resample_for_output(std::span<const float> x, std::uint32_t from_rate,
                                       std::uint32_t to_rate) {
    // Besides saving work, this keeps x.size() - 1 from wrapping on empty input and the ratio from
    // being zero or a division by zero.
    if (x.empty() || from_rate == 0 || to_rate == 0 || from_rate == to_rate)
        return std::vector<float>(x.begin(), x.end());
    const double ratio = static_cast<double>(from_rate) / static_cast<double>(to_rate);
    const auto count = static_cast<std::size_t>(std::ceil(static_cast<double>(x.size()) / ratio));
    std::vector<float> out(count);
    const std::size_t last = x.size() - 1;
    for (std::size_t k = 0; k < count; ++k) {
        const double p = static_cast<double>(k) * ratio;
        // Both indices are held at the last sample, since the final positions can lie beyond it.
        // Three samples from 24000 to 48000 give a ratio of 0.5 and six outputs; the last is taken
        // at 2.5 and repeats x[2].
        const auto a = std::min(static_cast<std::size_t>(p), last);
        const std::size_t b = std::min(a + 1, last);
        const double frac = p - static_cast<double>(a);
        out[k] = static_cast<float>((1.0 - frac) * x[a] + frac * x[b]);
    }
    return out;
}

Result<void> play_samples(platform::AudioOutput& output, std::vector<float> samples,
                          std::uint32_t sample_rate,
                          const std::shared_ptr<std::atomic<bool>>& stop) {
    if (!output.has_default_device()) return fail(std::string("No audio output device"));
    auto config = output.default_config();
    if (!config) return fail("Output config: " + config.error().text());
    // With zero channels the frame loop in the callback would advance by nothing and never end.
    if (config->channels == 0) return fail(std::string("Output config: no channels"));
    if (!samples.empty() && sample_rate != config->sample_rate)
        samples = resample_for_output(samples, sample_rate, config->sample_rate);

    // Held by a shared pointer that the callback copies, so the samples stay valid for as long as
    // the stream keeps its callback. The callback advances position and sets done, and the caller
    // polls done.
    struct Playback {
        std::vector<float> samples;
        std::atomic<std::size_t> position{0};
        std::atomic<bool> done{false};
    };
    auto state = std::make_shared<Playback>();
    state->samples = std::move(samples);
    const std::uint16_t channels = config->channels;
    auto stream = output.build_stream(*config, [state, channels](std::span<float> buffer) {
        for (std::size_t f = 0; f + channels <= buffer.size(); f += channels) {
            // Advances once per frame, not per channel, because one mono sample is written to all
            // channels of the frame.
            const std::size_t i = state->position.fetch_add(1);
            float v = 0.0f;
            if (i < state->samples.size()) {
                v = state->samples[i];
            } else {
                // Reached with the first frame after the last sample; from there on the buffer is
                // filled with silence. An empty block gets here on its first frame.
                state->done = true;
            }
            for (std::uint16_t c = 0; c < channels; ++c) buffer[f + c] = v;
        }
    });
    if (!stream) return fail("Build output stream: " + stream.error().text());
    if (auto started = (*stream)->start(); !started)
        return fail("Start playback: " + started.error().text());
    // stop may be null, in which case only the end of the samples finishes the wait.
    while (!state->done && !(stop && stop->load()))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    (*stream)->stop();
    return {};
}

Result<WavSamples> read_wav_samples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("WAV open: " + std::string(std::strerror(errno)));
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail("WAV open: " + ec.message());
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxWavBytes) return fail(std::string("WAV open: file too large"));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<std::size_t>(in.gcount()) != bytes.size()) return fail(std::string("WAV decode: read failed"));
    return parse_wav_samples(bytes);
}

Result<WavSamples> parse_wav_samples(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // The four bytes between the two marks hold the size of the whole file and are not looked at,
    // so a stream that left them open is accepted.
    if (bytes.size() < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return fail(std::string("WAV open: not a RIFF WAVE file"));
    std::uint16_t format = 0, bits = 0;
    std::uint32_t rate = 0;
    bool have_fmt = false;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const std::uint32_t chunk = le32(p + pos + 4);
        const std::size_t body = pos + 8;
        // Limits the declared size to the bytes present. A data chunk that declares 0xFFFFFFFF, as
        // in a stream of unknown length, is thus read to the end of the input.
        const std::size_t avail = std::min<std::size_t>(chunk, bytes.size() - body);
        if (std::memcmp(p + pos, "fmt ", 4) == 0) {
            if (avail < 16) return fail(std::string("WAV open: fmt chunk too short"));
            format = le16(p + body);
            rate = le32(p + body + 4);
            bits = le16(p + body + 14);
            // 0xFFFE is the extensible format, where the real format code opens the sub-format
            // field at offset 24; 26 bytes are needed to read it.
            if (format == 0xFFFE && avail >= 26) format = le16(p + body + 24);
            have_fmt = true;
        } else if (std::memcmp(p + pos, "data", 4) == 0) {
            if (!have_fmt) return fail(std::string("WAV open: data before fmt"));
            WavSamples out;
            out.sample_rate = rate;
            if (format == 1 && bits == 16) {
                // An odd byte at the end is dropped. Dividing by 32768 maps -32768 to -1.0 and
                // 16384 to 0.5, so the largest positive value stays just below 1.
                out.samples.resize(avail / 2);
                for (std::size_t i = 0; i < out.samples.size(); ++i)
                    out.samples[i] = static_cast<float>(static_cast<std::int16_t>(le16(p + body + i * 2))) / 32768.0f;
            } else if (format == 3 && bits == 32) {
                out.samples.resize(avail / 4);
                for (std::size_t i = 0; i < out.samples.size(); ++i) {
                    const std::uint32_t b = le32(p + body + i * 4);
                    // The four bytes already are an IEEE float, so the bits are copied and not
                    // converted as a number.
                    std::memcpy(&out.samples[i], &b, 4);
                }
            } else {
                return fail("WAV decode: unsupported sample format (" + std::to_string(bits) +
                            "-bit " + (format == 3 ? "float" : "integer") + ")");
            }
            return out;
        }
        // Chunks are padded to an even length, and the padding is not part of the declared size:
        // after a chunk of 5 bytes the next header starts 6 bytes on. A position beyond the end
        // finishes the loop.
        pos = body + chunk + (chunk & 1);
    }
    return fail(std::string("WAV open: no data chunk"));
}

Result<void> play_wav_file(platform::AudioOutput& output, const std::filesystem::path& path,
                           float volume) {
    auto wav = TRY(read_wav_samples(path));
    if (std::fabs(volume - 1.0f) > 0.01f) {
        // Clamped because a volume above 1 can push samples out of range: 0.8 at volume 1.5 would
        // be 1.2 and becomes 1.0.
        for (float& s : wav.samples) s = std::clamp(s * volume, -1.0f, 1.0f);
    }
    auto stop = tts_stop_flag();
    // A flag left raised by an earlier stop would end this clip at once.
    stop->store(false);
    return play_samples(output, std::move(wav.samples), wav.sample_rate, stop);
}

// Resampling is done before the lock is taken, so the device side waits only for the insertion.
// Whether to start depends on what is queued after this push: with a threshold of 4800, two pushes
// of 2400 prime the speaker on the second if nothing was consumed between them. primed is only
// ever raised here, never lowered.
void speaker_push_samples(VoiceSpeaker& speaker, std::span<const float> samples, std::uint32_t sample_rate) {
    std::vector<float> ready = (!samples.empty() && sample_rate != speaker.device_rate)
                                   ? resample_for_output(samples, sample_rate, speaker.device_rate)
                                   : std::vector<float>(samples.begin(), samples.end());
    std::size_t length = 0;
    {
        std::scoped_lock guard(speaker.queue_lock);
        speaker.queue.insert(speaker.queue.end(), ready.begin(), ready.end());
        length = speaker.queue.size();
    }
    if (length >= speaker.start_threshold) speaker.primed = true;
}

}  // namespace vellumora::tts
