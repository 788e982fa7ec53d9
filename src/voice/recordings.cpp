/*
 * Turns the session's mono 16 kHz float tracks into stereo WAV files and saves them as a set of
 * three. Both saving calls first copy the tracks out of VoiceChatState, stop when neither speaker
 * has any samples, and then write from the copies under one shared timestamp. A file is built at a
 * pending path: provisional header, samples block by block, sizes patched in, and publication
 * last. The first failure ends the save, and files published before it stay in the folder.
 */
#include "voice/recordings.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

#include "core/files.hpp"
#include "speech/recording_folder.hpp"

namespace vellumora::voice {

namespace {

// WAV stores its numbers low byte first, so the bytes are placed by hand whatever the host's
// order: 48000 is 0xBB80 and is written as 80 BB.
void put_u16(char* at, std::uint16_t v) {
    at[0] = static_cast<char>(v & 0xFF);
    at[1] = static_cast<char>(v >> 8);
}
void put_u32(char* at, std::uint32_t v) {
    put_u16(at, static_cast<std::uint16_t>(v & 0xFFFF));
    put_u16(at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Clamping comes before the cast because converting an out-of-range float to an integer is
// undefined. A sample of 1.5 scales to 49150.5 and becomes 32767; a NaN passes through the clamp
// and becomes silence.
std::int16_t to_pcm16(float s) {
    const float scaled = std::clamp(s * 32767.0f, -32768.0f, 32767.0f);
    return std::isnan(scaled) ? std::int16_t{0} : static_cast<std::int16_t>(scaled);
}

// Fills the 44-byte PCM header at fixed offsets. The RIFF size excludes the first 8 bytes, hence
// 36 plus the data. Two channels at 48000 give 192000 bytes a second and 4 bytes a frame.
std::string wav_header(std::uint16_t channels, std::uint32_t rate, std::uint32_t data_bytes) {
    std::string h(44, '\0');
    std::memcpy(h.data(), "RIFF", 4);
    put_u32(h.data() + 4, 36 + data_bytes);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put_u32(h.data() + 16, 16);
    put_u16(h.data() + 20, 1);
    put_u16(h.data() + 22, channels);
    put_u32(h.data() + 24, rate);
    put_u32(h.data() + 28, rate * channels * 2);
    put_u16(h.data() + 32, static_cast<std::uint16_t>(channels * 2));
    put_u16(h.data() + 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    put_u32(h.data() + 40, data_bytes);
    return h;
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

Result<void> write_session_recordings(std::span<const float> samples,
                                      const std::filesystem::path& path) {
    auto pending = PendingFile::create(path);
    if (!pending) return fail("WAV create: " + pending.error().text());
    std::ofstream out(pending->path(), std::ios::binary | std::ios::trunc);
    if (!out) return fail("WAV create: " + errno_text());
    out.write(wav_header(2, 48000, 0).data(), 44);
    if (!out) return fail("WAV create: " + errno_text());

    // The 48 kHz form is made a block at a time, so an hour's session never sits in memory
    // three times over.
    const std::size_t total = samples.size() * 3;
    constexpr std::size_t kBlock = 16384;
    std::string bytes;
    // An empty track makes total 0 and skips the loop, so samples.size() - 1 below is never taken
    // of zero; the result is a WAV with a header and no frames.
    for (std::size_t start = 0; start < total; start += kBlock) {
        const std::size_t count = std::min(kBlock, total - start);
        bytes.assign(count * 4, '\0');
        const double ratio = 1.0 / 3.0;
        const std::size_t last = samples.size() - 1;
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t i = start + j;
            // Output frame 4 lies at input position 1.333, so it mixes two thirds of sample 1 with
            // one third of sample 2. Past the last sample k1 stays on it, which repeats its value
            // instead of reading beyond the end.
            const double pos = static_cast<double>(i) * ratio;
            const std::size_t k = std::min(static_cast<std::size_t>(pos), last);
            const std::size_t k1 = std::min(k + 1, last);
            const auto f = static_cast<float>(pos - static_cast<double>(k));
            const auto v =
                static_cast<std::uint16_t>(to_pcm16(f * samples[k1] + (1.0f - f) * samples[k]));
            put_u16(bytes.data() + j * 4, v);
            put_u16(bytes.data() + j * 4 + 2, v);
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return fail("WAV write: " + errno_text());
    }
    const auto data_bytes = static_cast<std::uint32_t>(total * 4);
    char sizes[4];
    // Offsets 4 and 40 are the two size fields wav_header filled in provisionally. One second of
    // input is 16000 samples, 48000 frames and 192000 data bytes, so the fields become 192036 and
    // 192000.
    out.seekp(4);
    put_u32(sizes, 36 + data_bytes);
    out.write(sizes, 4);
    out.seekp(40);
    put_u32(sizes, data_bytes);
    out.write(sizes, 4);
    // Buffered bytes may fail to reach the disk as late as the flush or the close, so both are
    // checked before publishing; otherwise a cut-off file could replace a good one.
    out.flush();
    if (!out) return fail("WAV finalize: " + errno_text());
    out.close();
    if (!out) return fail("WAV finalize: " + errno_text());
    auto published = pending->publish(Durability::Plain);
    if (!published) return fail("WAV finalize: " + published.error().text());
    return {};
}

std::string recording_timestamp() {
    const auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    if (t < 0) t = 0;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &tm);
    return text;
}

namespace {

struct TrackCopies {
    std::vector<float> user, ai, combined;
    [[nodiscard]] bool empty() const { return user.empty() && ai.empty(); }
};

// Each lock is held only for its copy, in the order every holder takes them.
TrackCopies copy_tracks(VoiceChatState& state) {
    TrackCopies c;
    c.user = state.user_track.copy();
    c.ai = state.ai_track.copy();
    c.combined = state.combined_track.copy();
    return c;
}

Result<void> write_three(const TrackCopies& c, const std::filesystem::path& folder,
                         const std::string& stamp) {
    const std::pair<const char*, const std::vector<float>*> files[] = {
        {"user", &c.user}, {"ai", &c.ai}, {"combined", &c.combined}};
    // An empty track still gets its file, so a successful save leaves all three names behind.
    for (const auto& [label, track] : files) {
        auto written = write_session_recordings(*track, folder / (stamp + "_" + label + ".wav"));
        if (!written) return fail(written.error());
    }
    return {};
}

}  // namespace

Result<std::vector<std::string>> voice_auto_save(VoiceChatState& state, const std::string& dir) {
    const auto tracks = copy_tracks(state);
    if (tracks.empty()) return fail("Nothing recorded");
    const std::string stamp = recording_timestamp();
    const std::filesystem::path folder(dir);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("Create dir: " + ec.message());
    if (auto ok = write_three(tracks, folder, stamp); !ok) return std::unexpected(ok.error());
    return std::vector<std::string>{dir, stamp};
}

Result<std::optional<std::string>> voice_save_recording(App& app, VoiceChatState& state) {
    // The tracks and the stamp are taken before the dialog opens, so the time the learner spends
    // choosing changes neither the audio nor the file names.
    const auto tracks = copy_tracks(state);
    if (tracks.empty()) return std::optional<std::string>();
    const std::string stamp = recording_timestamp();
    auto folder = speech::pick_recording_folder_on_blocking_pool(app);
    if (!folder) return std::unexpected(folder.error());
    // A cancelled dialog is a success holding no folder, unlike the failed Result handled just
    // above.
    if (!*folder) return std::optional<std::string>();
    if (auto ok = write_three(tracks, **folder, stamp); !ok) return std::unexpected(ok.error());
    return std::optional<std::string>((*folder)->string());
}

}  // namespace vellumora::voice
