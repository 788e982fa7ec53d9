/*
 * Computes, stores and reads back the pitch and spectrogram files, and turns them into byte
 * answers. pitch_reply and spectrogram_reply both go through reply_with_one_rebuild:
 * ensure_analysis_cache fills in what is missing, a reader copies the file into the answer, and a
 * failed read forces one new computation. Validity checks look at 8 bytes only, while the readers
 * check the whole header and the body length, which is why a file can pass the first and fail the
 * second. No lock is held; the finished files are the only state shared between calls.
 */
#include "media/analysis_cache.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "core/files.hpp"
#include "media/cache_file.hpp"
#include "media/ffmpeg.hpp"

namespace vellumora::media {

// put and get copy a number's bytes unchanged, so the machine's byte order is the file's byte
// order.
static_assert(std::endian::native == std::endian::little,
              "the analysis files and answers are written as the machine holds them");

namespace {

// Magic (4), version (4) and four 4-byte fields (16). Both file kinds share this size, so the body
// starts at offset 24 in each.
constexpr std::size_t kCacheHeaderBytes = 24;
constexpr char kPitchMagic[4] = {'Z', 'P', 'I', 'T'};
constexpr char kSpecMagic[4] = {'X', 'P', 'S', 'P'};

template <class T>
void put(char* at, T v) {
    // memcpy works at any alignment, which a cast pointer would not. Callers name T explicitly,
    // because its size decides how many bytes the field takes.
    std::memcpy(at, &v, sizeof v);
}
template <class T>
T get(const char* at) {
    T v{};
    std::memcpy(&v, at, sizeof v);
    return v;
}

Error io_error(std::string_view cause) { return Error("analysis cache io: " + std::string(cause)); }

bool starts_with_magic(const std::filesystem::path& path, const char (&magic)[4],
                       std::uint32_t version) {
    CacheReader file(path);
    // A missing, unreadable or too short file is simply not valid, which leads
    // ensure_analysis_cache to compute it.
    if (!file.open()) return false;
    char h[8];
    if (!file.read_at(h, sizeof h, 0)) return false;
    return std::memcmp(h, magic, 4) == 0 && get<std::uint32_t>(h + 4) == version;
}

Result<void> write_analysis_file(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code ec;
    // A folder that already exists is no error here: create_directories sets `ec` only on a real
    // failure.
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(io_error(ec.message()));
    if (auto w = write_file_atomically(path, bytes, Durability::Synced); !w)
        return fail(io_error(w.error().text()));
    return {};
}

// The 24-byte header of a cache file, its magic and version checked.
Result<void> read_cache_header(const CacheReader& file, char (&h)[kCacheHeaderBytes],
                               const char (&magic)[4], std::uint32_t version,
                               std::string_view name) {
    if (!file.open()) return fail(io_error(file.open_error()));
    // Asks for all 24 bytes, where the validity check needs 8: a 10-byte file with the right start
    // passes there and fails here.
    if (auto r = file.read_at(h, sizeof h, 0); !r) return fail(io_error(r.error().text()));
    // The magic comes before the version, so a file of another kind is reported as such and not by
    // whatever number stands at offset 4.
    if (std::memcmp(h, magic, 4) != 0) return fail(fmt::format("{} cache: bad magic", name));
    const auto v = get<std::uint32_t>(h + 4);
    if (v != version) return fail(fmt::format("{} cache: unsupported version {}", name, v));
    return {};
}

// `n` bytes after the header, read into `into` once they are known to be in the file: a damaged
// count must not decide how much is allocated.
Result<void> check_body(const CacheReader& file, std::uint64_t n) {
    // For a pitch file with 3 values n is 12, so the file must reach byte 36. Callers run this
    // before they resize anything.
    if (!file.holds(kCacheHeaderBytes, n)) return fail(io_error(kShortRead));
    return {};
}

template <class F>
auto guarded(std::string_view prefix, F&& work) -> decltype(work()) {
    // Only thrown exceptions, such as a failed allocation, get the prefix; an error that `work`
    // returns passes through unchanged. The return type is that of `work`, so it must be a Result
    // that fail can convert to.
    try {
        return work();
    } catch (const std::exception& e) {
        return fail(std::string(prefix) + e.what());
    }
}

std::uint64_t spec_cell_count(const char* h) {
    // One factor is widened before multiplying: 65536 bands by 65536 frames is 2^32, which would
    // wrap to 0 in 32 bits. The product of two 32-bit numbers always fits in 64.
    return static_cast<std::uint64_t>(get<std::uint32_t>(h + 12)) * get<std::uint32_t>(h + 16);
}

}  // namespace

Result<AnalysisCachePaths> analysis_cache_paths(std::int64_t video_id) {
    const auto dir = TRY(media_cache_dir(video_id));
    return AnalysisCachePaths{dir / kPitchCacheName, dir / kSpecCacheName};
}

bool pitch_cache_valid(const std::filesystem::path& path) {
    return starts_with_magic(path, kPitchMagic, kPitchCacheVersion);
}

bool spectrogram_cache_valid(const std::filesystem::path& path) {
    return starts_with_magic(path, kSpecMagic, kSpecCacheVersion);
}

std::string encode_pitch_cache(const PitchContour& c) {
    // Each semitone value takes 4 bytes, so 3 values make a file of 24 + 12 = 36 bytes.
    std::string out(kCacheHeaderBytes + 4 * c.semitones.size(), '\0');
    char* h = out.data();
    std::memcpy(h, kPitchMagic, 4);
    put<std::uint32_t>(h + 4, kPitchCacheVersion);
    put<float>(h + 8, c.frame_ms);
    put<float>(h + 12, c.min_semi);
    put<float>(h + 16, c.max_semi);
    put<std::uint32_t>(h + 20, static_cast<std::uint32_t>(c.semitones.size()));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!c.semitones.empty()) {
        std::memcpy(h + kCacheHeaderBytes, c.semitones.data(), 4 * c.semitones.size());
    }
    return out;
}

std::string encode_spectrogram_cache(const Spectrogram& s) {
    // The header has no cell count; readers work it out as mel_bands * frame_count. The cells must
    // therefore number exactly that, or the file reads back short or cut.
    std::string out(kCacheHeaderBytes + s.cells.size(), '\0');
    char* h = out.data();
    std::memcpy(h, kSpecMagic, 4);
    put<std::uint32_t>(h + 4, kSpecCacheVersion);
    put<float>(h + 8, s.frame_ms);
    put<std::uint32_t>(h + 12, s.mel_bands);
    put<std::uint32_t>(h + 16, s.frame_count);
    put<float>(h + 20, s.max_hz);
    if (!s.cells.empty()) std::memcpy(h + kCacheHeaderBytes, s.cells.data(), s.cells.size());
    return out;
}

Result<void> write_pitch_cache(const std::filesystem::path& path, const PitchContour& contour) {
    return write_analysis_file(path, encode_pitch_cache(contour));
}

Result<void> write_spectrogram_cache(const std::filesystem::path& path,
                                     const Spectrogram& spectrogram) {
    return write_analysis_file(path, encode_spectrogram_cache(spectrogram));
}

Result<PitchContour> read_pitch_cache(const std::filesystem::path& path) {
    CacheReader file(path);
    char h[kCacheHeaderBytes];
    TRY(read_cache_header(file, h, kPitchMagic, kPitchCacheVersion, "pitch"));
    // Held in 64 bits so that 4 * count below cannot wrap, even at the largest 32-bit count.
    const std::uint64_t count = get<std::uint32_t>(h + 20);
    TRY(check_body(file, 4 * count));
    PitchContour c;
    c.frame_ms = get<float>(h + 8);
    c.min_semi = get<float>(h + 12);
    c.max_semi = get<float>(h + 16);
    c.semitones.resize(count);
    if (auto r =
            file.read_at(reinterpret_cast<char*>(c.semitones.data()), 4 * count, kCacheHeaderBytes);
        !r) {
        return fail(io_error(r.error().text()));
    }
    return c;
}

Result<Spectrogram> read_spectrogram_cache(const std::filesystem::path& path) {
    CacheReader file(path);
    char h[kCacheHeaderBytes];
    TRY(read_cache_header(file, h, kSpecMagic, kSpecCacheVersion, "spec"));
    const std::uint64_t cells = spec_cell_count(h);
    // Must stay ahead of the resize below, since the count comes from two header fields that
    // damage may have made huge.
    TRY(check_body(file, cells));
    Spectrogram s;
    s.frame_ms = get<float>(h + 8);
    s.mel_bands = get<std::uint32_t>(h + 12);
    s.frame_count = get<std::uint32_t>(h + 16);
    s.max_hz = get<float>(h + 20);
    s.cells.resize(cells);
    if (auto r = file.read_at(reinterpret_cast<char*>(s.cells.data()), cells, kCacheHeaderBytes);
        !r) {
        return fail(io_error(r.error().text()));
    }
    return s;
}

std::string encode_pitch_contour(const PitchContour& c) {
    // 16 bytes of fields, then the values. The layout must match read_pitch_reply, which builds
    // the same answer straight from the file.
    std::string out(16 + 4 * c.semitones.size(), '\0');
    char* h = out.data();
    put<float>(h, c.frame_ms);
    put<float>(h + 4, c.min_semi);
    put<float>(h + 8, c.max_semi);
    put<std::uint32_t>(h + 12, static_cast<std::uint32_t>(c.semitones.size()));
    if (!c.semitones.empty()) std::memcpy(h + 16, c.semitones.data(), 4 * c.semitones.size());
    return out;
}

std::string encode_spectrogram(const Spectrogram& s) {
    std::string out(20 + s.cells.size(), '\0');
    char* h = out.data();
    put<float>(h, s.frame_ms);
    put<std::uint32_t>(h + 4, s.mel_bands);
    put<std::uint32_t>(h + 8, s.frame_count);
    put<float>(h + 12, s.max_hz);
    // Unlike the file, the answer carries the cell count, at offset 16, so the cells start at 20.
    put<std::uint32_t>(h + 16, static_cast<std::uint32_t>(s.cells.size()));
    if (!s.cells.empty()) std::memcpy(h + 20, s.cells.data(), s.cells.size());
    return out;
}

Result<std::string> read_pitch_reply(const std::filesystem::path& path) {
    CacheReader file(path);
    char h[kCacheHeaderBytes];
    TRY(read_cache_header(file, h, kPitchMagic, kPitchCacheVersion, "pitch"));
    const std::uint64_t count = get<std::uint32_t>(h + 20);
    TRY(check_body(file, 4 * count));
    std::string out;
    // Declared outside the callback, which can return only a length; the read's error gets out
    // this way.
    Result<void> read;
    const std::size_t size = 16 + 4 * count;
    // (libstdc++ 12 hands the operation the capacity, not the size asked for.)
    out.resize_and_overwrite(size, [&](char* buf, std::size_t) {
        // The answer is the file without its magic and version.
        std::memcpy(buf, h + 8, 16);
        read = file.read_at(buf + 16, 4 * count, kCacheHeaderBytes);
        // Returning 0 on failure leaves the string empty, so bytes that were never filled are not
        // exposed.
        return read ? size : std::size_t{0};
    });
    if (!read) return fail(io_error(read.error().text()));
    return out;
}

Result<std::string> read_spectrogram_reply(const std::filesystem::path& path) {
    CacheReader file(path);
    char h[kCacheHeaderBytes];
    TRY(read_cache_header(file, h, kSpecMagic, kSpecCacheVersion, "spec"));
    const std::uint64_t cells = spec_cell_count(h);
    TRY(check_body(file, cells));
    // The answer's count field has 32 bits, so a larger product cannot be written there. It is
    // refused with the same text as a file that ends too early.
    if (cells > std::numeric_limits<std::uint32_t>::max()) return fail(io_error(kShortRead));
    std::string out;
    Result<void> read;
    const std::size_t size = 20 + cells;
    out.resize_and_overwrite(size, [&](char* buf, std::size_t) {
        // Header bytes 8 to 23 hold frame_ms, mel_bands, frame_count and max_hz in the answer's
        // order, so one copy serves all four; the count is then put in behind them.
        std::memcpy(buf, h + 8, 16);
        put<std::uint32_t>(buf + 16, static_cast<std::uint32_t>(cells));
        read = file.read_at(buf + 20, cells, kCacheHeaderBytes);
        return read ? size : std::size_t{0};
    });
    if (!read) return fail(io_error(read.error().text()));
    return out;
}

Result<void> ensure_analysis_cache(const AnalysisCachePaths& paths, const std::string& media_path,
                                   FfmpegProcesses* children, AnalysisRebuild rebuild) {
    // A requested rebuild skips the check, since the file to be replaced may well pass it.
    const bool pitch_ok = !rebuild.pitch && pitch_cache_valid(paths.pitch);
    const bool spec_ok = !rebuild.spec && spectrogram_cache_valid(paths.spec);
    if (pitch_ok && spec_ok) return {};
    return guarded("analysis build task: ", [&]() -> Result<void> {
        // Decoded once for both analyses, and only when at least one is needed. A decoding error
        // returns from the lambda without the task prefix.
        const std::vector<float> samples = TRY(decode_audio_f32_16k(media_path, children));
        // Each file is written as soon as it is computed. If the spectrogram then fails, the new
        // pitch file stays and a later call finds it valid.
        if (!pitch_ok) {
            TRY(write_pitch_cache(paths.pitch, pitch_contour(halve_sample_rate(samples))));
        }
        if (!spec_ok) TRY(write_spectrogram_cache(paths.spec, mel_spectrogram(samples)));
        return {};
    });
}

namespace {

Result<std::string> reply_with_one_rebuild(
    const AnalysisCachePaths& paths, const std::string& media_path, FfmpegProcesses* children,
    AnalysisRebuild which, std::string_view load_prefix,
    Result<std::string> (*read)(const std::filesystem::path&), const std::filesystem::path& file) {
    // No rebuild is asked for here, so with two valid files the media is not decoded at all.
    TRY(ensure_analysis_cache(paths, media_path, children));
    // A returned error and a caught exception both end up as a failed reply, and either one leads
    // to the rebuild below.
    auto reply = guarded(load_prefix, [&] { return read(file); });
    if (reply) return reply;
    // The file passed the 8-byte check but is damaged further on: compute it again, once.
    TRY(ensure_analysis_cache(paths, media_path, children, which));
    // Whatever this read gives is final. For a pitch file cut short after its header, the path is:
    // check passes, read fails, pitch alone is computed again if the spectrogram is valid, read
    // again.
    return guarded(load_prefix, [&] { return read(file); });
}

}  // namespace

Result<std::string> pitch_reply(const AnalysisCachePaths& paths, const std::string& media_path,
                                FfmpegProcesses* children) {
    // The flags are in the order pitch, spec; they must name the same file as the reader and path
    // passed next to them, or the damaged file would be left in place.
    return reply_with_one_rebuild(paths, media_path, children, AnalysisRebuild{true, false},
                                  "pitch load task: ", read_pitch_reply, paths.pitch);
}

Result<std::string> spectrogram_reply(const AnalysisCachePaths& paths,
                                      const std::string& media_path, FfmpegProcesses* children) {
    return reply_with_one_rebuild(paths, media_path, children, AnalysisRebuild{false, true},
                                  "spec load task: ", read_spectrogram_reply, paths.spec);
}

}  // namespace vellumora::media
