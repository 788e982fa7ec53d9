/*
 * Cuts one time span out of a media file with ffmpeg and returns it as the bytes of a 16 kHz mono
 * WAV. The span is turned into arguments, ffmpeg writes a temporary file, and the file is read
 * into memory, removed and checked for audio before its bytes are returned.
 */
#include "prosody/reference_clip.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "core/ids.hpp"
#include "core/private_folder.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "media/ffmpeg.hpp"
#include "media/text.hpp"
#include "prosody/take.hpp"

namespace vellumora::prosody {
namespace {

// Reads four bytes, lowest first: 10 27 00 00 in hex gives 10000. The caller must ensure that at +
// 4 is within the text; the unsigned char casts stop bytes from 0x80 up from sign-extending.
std::uint32_t le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// A line's clip at 16 kHz 16-bit mono is 32,000 bytes a second; far more than any line needs.
constexpr std::uintmax_t kMaxClipBytes = 256ull << 20;

}  // namespace

Result<std::vector<std::string>> reference_clip_args(const std::string& media,
                                                     std::int64_t start_ms, std::int64_t end_ms,
                                                     const std::string& out) {
    const double start = start_ms < 1 ? 0.0 : static_cast<double>(start_ms) / 1000.0;
    // The difference saturates so extreme spans cannot overflow.
    std::int64_t diff = 0;
    if (__builtin_sub_overflow(end_ms, start_ms, &diff)) diff = end_ms > start_ms ? INT64_MAX : 0;
    const double length = diff < 1 ? 0.0 : static_cast<double>(diff) / 1000.0;
    if (length <= 0) return fail("empty segment");
    // Options before -i apply to the input, so ffmpeg seeks first and reads only the given length:
    // 1500 to 4250 ms becomes -ss 1.500 -t 2.750.
    return std::vector<std::string>{"-ss",
                                    fmt::format("{:.3f}", start),
                                    "-t",
                                    fmt::format("{:.3f}", length),
                                    "-i",
                                    media::file_arg(media),
                                    "-ac",
                                    "1",
                                    "-ar",
                                    "16000",
                                    "-vn",
                                    "-loglevel",
                                    "error",
                                    "-y",
                                    media::file_arg(out)};
}

bool wav_has_audio(std::string_view b) {
    if (b.size() < 12 || b.substr(0, 4) != "RIFF") return false;
    if (b.size() < 20 || b.substr(8, 4) != "WAVE") return false;
    // Chunks start after the 12-byte RIFF header. `at` never passes the end, so the subtraction in
    // the loop condition cannot wrap.
    std::size_t at = 12;
    while (b.size() - at >= 8) {
        const auto id = b.substr(at, 4);
        const std::uint64_t size = le32(b, at + 4);
        const std::size_t body = at + 8;
        // The declared size is capped by the bytes present, so a header that claims more than the
        // file holds counts only if some data follows it.
        if (id == "data") return std::min<std::uint64_t>(size, b.size() - body) > 0;
        // Chunks are padded to even length: a body at 20 with size 5 puts the next chunk at 26.
        // The 64-bit sum cannot wrap.
        const std::uint64_t next = body + size + (size & 1);
        if (next > b.size()) return false;
        at = static_cast<std::size_t>(next);
    }
    return false;
}

Result<std::string> extract_reference_clip(const std::string& media, std::int64_t start_ms,
                                           std::int64_t end_ms) {
    const auto ffmpeg = media::ffmpeg_path();
    if (!ffmpeg) return fail("ffmpeg not found. Install with: brew install ffmpeg");
    // Checked before the folder is made, so an empty span costs nothing.
    TRY(reference_clip_args(media, start_ms, end_ms, ""));
    auto folder = TRY(PrivateFolder::create("reference-clip"));
    const auto out =
        (folder.path() / fmt::format("shadow_compare_ref_{}.wav", random_uuid_v4())).string();
    const auto args = TRY(reference_clip_args(media, start_ms, end_ms, out));
    auto run = media::run_program(*ffmpeg, args, kFfmpegTimeLimit);
    if (!run) return fail("Failed to run ffmpeg: " + run.error().text());
    if (run->status != 0) {
        // The error_code overload does not throw, so a failed removal cannot hide ffmpeg's own
        // error.
        std::error_code ec;
        std::filesystem::remove(out, ec);
        const std::string err{trim_ascii(to_valid_utf8(run->err))};
        if (err.empty()) return fail("ffmpeg failed to extract reference clip");
        return fail("ffmpeg failed to extract reference clip: " + err);
    }
    // The outcome is looked at only after the removal, so the file is removed whether or not the
    // read worked.
    auto bytes = read_whole_file(out, kMaxClipBytes);
    std::error_code ec;
    std::filesystem::remove(out, ec);
    if (!bytes) return fail("read reference clip: " + bytes.error().text());
    // A zero exit status is not enough: ffmpeg can succeed and write a header without samples, for
    // example when the start lies past the end of the media.
    if (!wav_has_audio(*bytes)) return fail("reference clip is empty");
    return std::move(*bytes);
}

}  // namespace vellumora::prosody
