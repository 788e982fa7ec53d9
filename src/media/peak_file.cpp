/*
 * Builds, stores and reads a pyramid of waveform peaks. ffmpeg decodes the media to 16-bit mono
 * samples, PeakBuilder folds them into pairs of lowest and highest value, finish derives the
 * coarser levels and scales them, and the result is written as a header followed by the levels,
 * finest first. The file stores no offsets: readers work out a level's place from the header, so
 * the rounding in the builder and in peak_count must agree. waveform_reply ties this together,
 * building the file when needed, reading one level and rebuilding once if that read fails.
 */
#include "media/peak_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "core/files.hpp"
#include "media/cache_file.hpp"
#include "media/ffmpeg.hpp"
#include "media/text.hpp"

namespace vellumora::media {

static_assert(std::endian::native == std::endian::little,
              "the peak file and its answer are written as the machine holds them");

namespace {

constexpr std::size_t kDecodePiece = 256 * 1024;

// The float nearest to 1/32767: 32767 becomes 1.0 and -32768 becomes -1.0000305.
constexpr float kSampleScale = 1.0f / 32767.0f;

// Uses memcpy because the 64-bit fields sit at offsets 20 and 28 of the file header, which are not
// multiples of 8; access through a cast pointer would be misaligned.
void put_u32(char* at, std::uint32_t v) { std::memcpy(at, &v, 4); }
void put_u64(char* at, std::uint64_t v) { std::memcpy(at, &v, 8); }
std::uint32_t get_u32(const char* at) {
    std::uint32_t v = 0;
    std::memcpy(&v, at, 4);
    return v;
}
std::uint64_t get_u64(const char* at) {
    std::uint64_t v = 0;
    std::memcpy(&v, at, 8);
    return v;
}

// Folds four neighbouring peaks into one, the lowest low and the highest high, so no extreme is
// lost. The last group may be short: 10 peaks give 3, the last from only 2, which is the same
// rounding up that peak_count does.
std::vector<float> coarser(const std::vector<float>& finer) {
    const std::size_t peaks = finer.size() / 2;
    std::vector<float> out;
    out.reserve(((peaks + 3) / 4) * 2);
    for (std::size_t k = 0; k < peaks; k += 4) {
        const std::size_t end = std::min(k + 4, peaks);
        float lo = finer[2 * k];
        float hi = finer[2 * k + 1];
        for (std::size_t j = k + 1; j < end; ++j) {
            lo = std::min(lo, finer[2 * j]);
            hi = std::max(hi, finer[2 * j + 1]);
        }
        out.push_back(lo);
        out.push_back(hi);
    }
    return out;
}

Error io_error(const Error& cause) { return Error("peak file io: " + cause.text()); }

Result<PeakHeader> parse_header(const char* h) {
    if (std::memcmp(h, kPeakMagic, 4) != 0) return fail("peak file: bad magic");
    const std::uint32_t version = get_u32(h + 4);
    if (version != kPeakVersion)
        return fail(fmt::format("peak file: unsupported version {}", version));
    PeakHeader header;
    header.sample_rate = get_u32(h + 8);
    header.base_samples_per_peak = get_u32(h + 12);
    header.level_count = get_u32(h + 16);
    header.duration_ms = get_u64(h + 20);
    header.total_samples = get_u64(h + 28);
    // The level arithmetic divides by the samples per peak and multiplies it by 4 per level:
    // a header for which that is 0 or leaves 32 bits is damaged.
    if (header.base_samples_per_peak == 0) return fail("peak file: bad header");
    std::uint64_t top = header.base_samples_per_peak;
    // Also bounds a damaged level count: the factor 4 leaves 32 bits after a few rounds, so even
    // with a base of 1 the loop accepts at most 16 levels. top itself cannot wrap, as it is tested
    // after each step.
    for (std::uint32_t l = 1; l < header.level_count; ++l) {
        top *= 4;
        if (top > std::numeric_limits<std::uint32_t>::max()) return fail("peak file: bad header");
    }
    return header;
}

Result<PeakHeader> read_header_from(const CacheReader& file) {
    char h[kPeakHeaderBytes];
    if (auto r = file.read_at(h, sizeof h, 0); !r) return std::unexpected(io_error(r.error()));
    return parse_header(h);
}

// Where level `level` starts and how many peaks it has; the level must be below the count.
std::pair<std::uint64_t, std::uint64_t> level_span(const PeakHeader& header, std::uint32_t level) {
    std::uint64_t offset = kPeakHeaderBytes;
    // A peak is two floats, so 8 bytes. A base of 100 and 1001 samples give 11 peaks in level 0
    // and 3 in level 1, so level 1 starts 88 bytes after the header and level 2 starts 112 after
    // it.
    for (std::uint32_t i = 0; i < level; ++i) offset += 8 * peak_count(header, i);
    return {offset, peak_count(header, level)};
}

Result<std::uint32_t> checked_level(const PeakHeader& header, std::uint32_t level) {
    if (level >= header.level_count) {
        return fail(
            fmt::format("peak file: level {} out of range (have {})", level, header.level_count));
    }
    return level;
}

// The level's bytes must lie inside the file before anything is allocated for them: a damaged
// header can claim any count.
Result<void> level_fits(const CacheReader& file, std::uint64_t offset, std::uint64_t peaks) {
    // The first test keeps 8 * peaks from wrapping to a small number that would seem to fit.
    if (peaks > std::numeric_limits<std::uint64_t>::max() / 8 || !file.holds(offset, 8 * peaks)) {
        return fail(io_error(Error(std::string(kShortRead))));
    }
    return {};
}

// Turns an exception, such as a failed allocation, into an error with the prefix; an error that
// work returns passes through without it. work must return a Result.
template <class F>
auto guarded(std::string_view prefix, F&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const std::exception& e) {
        return fail(std::string(prefix) + e.what());
    }
}

}  // namespace

// Samples may come in pieces of any size, and the peaks do not depend on the cuts. Between calls
// in_block counts the samples of the unfinished block, and block_min and block_max mean something
// only while it is not 0. If a block were 100 samples, pieces of 70 and 150 would leave 70 open,
// then close that block with 30, take one whole block and leave 20 open.
void PeakBuilder::add(std::span<const std::int16_t> samples) {
    std::size_t i = 0;
    const std::size_t n = samples.size();
    total += n;
    // Finish a block left open by the previous piece.
    while (in_block != 0 && i < n) {
        block_min = std::min(block_min, samples[i]);
        block_max = std::max(block_max, samples[i]);
        ++i;
        if (++in_block == kPeakBaseSamplesPerPeak) {
            level0.push_back(static_cast<float>(block_min) * kSampleScale);
            level0.push_back(static_cast<float>(block_max) * kSampleScale);
            in_block = 0;
        }
    }
    for (; i + kPeakBaseSamplesPerPeak <= n; i += kPeakBaseSamplesPerPeak) {
        const auto [lo, hi] = std::minmax_element(
            samples.begin() + static_cast<std::ptrdiff_t>(i),
            samples.begin() + static_cast<std::ptrdiff_t>(i + kPeakBaseSamplesPerPeak));
        level0.push_back(static_cast<float>(*lo) * kSampleScale);
        level0.push_back(static_cast<float>(*hi) * kSampleScale);
    }
    for (; i < n; ++i) {
        if (in_block == 0) {
            block_min = samples[i];
            block_max = samples[i];
        } else {
            block_min = std::min(block_min, samples[i]);
            block_max = std::max(block_max, samples[i]);
        }
        ++in_block;
    }
}

PeakPyramid PeakBuilder::finish() && {
    // The unfinished block becomes a peak of its own, because peak_count rounds up. Without it
    // level 1 would be looked for 8 bytes too far on.
    if (in_block != 0) {
        level0.push_back(static_cast<float>(block_min) * kSampleScale);
        level0.push_back(static_cast<float>(block_max) * kSampleScale);
        in_block = 0;
    }
    PeakPyramid p;
    p.header.duration_ms = total * 1000 / kPeakSampleRate;
    p.header.total_samples = total;
    p.header.sample_rate = kPeakSampleRate;
    p.header.base_samples_per_peak = kPeakBaseSamplesPerPeak;
    p.header.level_count = kPeakLevelCount;
    p.levels.reserve(kPeakLevelCount);
    p.levels.push_back(std::move(level0));
    for (std::uint32_t l = 1; l < kPeakLevelCount; ++l)
        p.levels.push_back(coarser(p.levels.back()));
    float m = 0;
    // Level 0 is enough to find the greatest magnitude, as coarser levels only repeat its values.
    // All levels get the same factor: a greatest magnitude of 0.5 doubles every value. Silence
    // gives 0 and is left alone, as there is nothing to divide by.
    for (float v : p.levels[0]) m = std::max(m, std::fabs(v));
    if (m > 0) {
        const float r = 1.0f / m;
        for (auto& level : p.levels) {
            for (float& v : level) v *= r;
        }
    }
    return p;
}

std::string encode_peak_file(const PeakPyramid& pyramid) {
    std::size_t floats = 0;
    for (const auto& l : pyramid.levels) floats += l.size();
    std::string out(kPeakHeaderBytes + 4 * floats, '\0');
    char* h = out.data();
    std::memcpy(h, kPeakMagic, 4);
    put_u32(h + 4, kPeakVersion);
    put_u32(h + 8, pyramid.header.sample_rate);
    put_u32(h + 12, pyramid.header.base_samples_per_peak);
    put_u32(h + 16, pyramid.header.level_count);
    put_u64(h + 20, pyramid.header.duration_ms);
    put_u64(h + 28, pyramid.header.total_samples);
    char* at = h + kPeakHeaderBytes;
    for (const auto& l : pyramid.levels) {
        std::memcpy(at, l.data(), 4 * l.size());
        at += 4 * l.size();
    }
    return out;
}

Result<std::filesystem::path> peak_file_path(std::int64_t video_id) {
    return TRY(media_cache_dir(video_id)) / kPeakFileName;
}

// Looks at magic and version alone, so it is cheap but lets through a file damaged further on,
// which waveform_reply handles. Changing kPeakVersion makes older files count as invalid, and
// ensure_peak_file then builds them anew.
bool peak_file_valid(const std::filesystem::path& path) {
    CacheReader file(path);
    if (!file.open()) return false;
    char h[8];
    if (!file.read_at(h, sizeof h, 0)) return false;
    return std::memcmp(h, kPeakMagic, 4) == 0 && get_u32(h + 4) == kPeakVersion;
}

// children may be null. The "16000" passed to ffmpeg has to match kPeakSampleRate, by which the
// sample count is turned into a duration.
Result<PeakHeader> build_peak_file(const std::string& ffmpeg, const std::string& media_path,
                                   const std::filesystem::path& peak_path,
                                   FfmpegProcesses* children) {
    // "-flush_packets 0": ffmpeg otherwise writes every packet to the pipe as it comes (a few
    // hundred bytes), and waking the reader for each costs more than the decode itself.
    const std::vector<std::string> args = {
        "-i",    file_arg(media_path), "-ac", "1",  "-ar",   "16000", "-vn", "-loglevel",
        "quiet", "-flush_packets",     "0",   "-f", "s16le", "pipe:1"};
    auto slot =
        start_tracked(children, ffmpeg, args, SpawnOptions{StreamMode::Pipe, StreamMode::Null});
    if (!slot) return fail("ffmpeg spawn: " + slot.error().text());

    constexpr std::uint64_t kMaxSamples = kMaxPeakSeconds * kPeakSampleRate;
    PeakBuilder builder;
    std::uint64_t bytes = 0;
    bool too_long = false;
    unsigned char carry = 0;
    bool has_carry = false;
    std::vector<std::int16_t> samples;
    {
        UniqueFd out = take_output(**slot, 1);
        read_pieces(out.get(), kDecodePiece, [&](std::string_view piece) {
            bytes += piece.size();
            samples.clear();
            std::size_t i = 0;
            // A piece can end in the middle of a sample. The odd low byte waits in carry and is
            // joined to the first byte of the next piece as the high one: 0x34 then 0x12 give
            // 0x1234. A lone byte at the end of the stream is dropped.
            if (has_carry && !piece.empty()) {
                const std::uint16_t u =
                    static_cast<std::uint16_t>(carry | (static_cast<unsigned char>(piece[0]) << 8));
                samples.push_back(static_cast<std::int16_t>(u));
                has_carry = false;
                i = 1;
            }
            const std::size_t whole = (piece.size() - i) / 2;
            const std::size_t at = samples.size();
            samples.resize(at + whole);
            if (whole > 0) std::memcpy(samples.data() + at, piece.data() + i, whole * 2);
            i += whole * 2;
            if (i < piece.size()) {
                carry = static_cast<unsigned char>(piece[i]);
                has_carry = true;
            }
            if (builder.samples() + samples.size() > kMaxSamples) {
                too_long = true;
                return false;
            }
            builder.add(samples);
            return true;
        });
    }
    if (too_long) kill_tracked(**slot);
    auto status = finish_tracked(**slot);
    if (children) children->drop_empty();
    // The order of these tests picks the message. A killed ffmpeg also ends badly, so the length
    // comes first; no output at all is reported as such whatever the exit status. A partial decode
    // is refused although samples exist, as its waveform would stop short.
    if (too_long) return fail("the audio is longer than 24 hours; no waveform is made for it");
    if (bytes == 0) return fail(kNoPcm);
    if (!status) return fail("ffmpeg spawn: " + status.error().text());
    if (!*status || **status != 0) {
        return fail(fmt::format("ffmpeg failed part-way through decoding (exit status {})",
                                *status ? std::to_string(**status) : std::string("unknown")));
    }
    if (builder.samples() == 0) return fail(kEmptyPcm);

    const PeakPyramid pyramid = std::move(builder).finish();
    std::error_code ec;
    // Nothing is written before the decode has passed its checks, so a failed one leaves an
    // existing peak file as it was.
    std::filesystem::create_directories(peak_path.parent_path(), ec);
    if (ec) return fail("create cache dir: " + ec.message());
    if (auto w = write_file_atomically(peak_path, encode_peak_file(pyramid), Durability::Synced);
        !w) {
        return std::unexpected(io_error(w.error()));
    }
    return pyramid.header;
}

Result<void> ensure_peak_file(const std::filesystem::path& peak_path, const std::string& media_path,
                              FfmpegProcesses* children) {
    if (peak_file_valid(peak_path)) return {};
    const auto ffmpeg = locate_ffmpeg();
    if (!ffmpeg) return fail(kNoFfmpegForAnalysis);
    TRY(build_peak_file(*ffmpeg, media_path, peak_path, children));
    return {};
}

Result<PeakHeader> read_peak_header(const std::filesystem::path& path) {
    CacheReader file(path);
    if (!file.open()) return fail("peak file io: " + file.open_error());
    return read_header_from(file);
}

Result<PeakLevel> read_peak_file(const std::filesystem::path& path, std::uint32_t level) {
    CacheReader file(path);
    if (!file.open()) return fail("peak file io: " + file.open_error());
    const PeakHeader header = TRY(read_header_from(file));
    TRY(checked_level(header, level));
    const auto [offset, peaks] = level_span(header, level);
    TRY(level_fits(file, offset, peaks));
    PeakLevel out;
    out.values.resize(2 * peaks);
    if (auto r = file.read_at(reinterpret_cast<char*>(out.values.data()), 8 * peaks, offset); !r) {
        return std::unexpected(io_error(r.error()));
    }
    out.samples_per_peak = samples_per_peak(header, level);
    return out;
}

// Four times as many per level: a base of 256 gives 4096 at level 2. For a header from
// parse_header and a level below its count the product fits in 32 bits.
std::uint32_t samples_per_peak(const PeakHeader& header, std::uint32_t level) {
    std::uint32_t s = header.base_samples_per_peak;
    for (std::uint32_t i = 0; i < level; ++i) s *= 4;
    return s;
}

std::uint64_t peak_count(const PeakHeader& header, std::uint32_t level) {
    const std::uint64_t s = samples_per_peak(header, level);
    if (s == 0) return 0;
    return header.total_samples / s + (header.total_samples % s != 0 ? 1 : 0);
}

// Searches from the coarsest level down for one with enough peaks; short audio may have none, and
// then the finest is used. The test l-- > 0 compares before it decrements, so the body sees
// level_count - 1 down to 0 and no wrapped value.
std::uint32_t overview_peak_level(const PeakHeader& header) {
    for (std::uint32_t l = header.level_count; l-- > 0;) {
        if (peak_count(header, l) >= kOverviewMinPeaks) return l;
    }
    return 0;
}

// Picks the coarsest level that is still no coarser than the target. With levels of 100, 400 and
// 1600 samples per peak, a target of 1000 picks 400; a target of 50 is finer than all of them and
// gets level 0.
std::uint32_t level_for_samples_per_peak(const PeakHeader& header, std::uint32_t target) {
    for (std::uint32_t l = header.level_count; l-- > 1;) {
        if (samples_per_peak(header, l) <= target) return l;
    }
    return 0;
}

// Lays out the same reply as read_waveform_reply, which writes its header fields itself; a change
// of the layout must be made in both.
std::string encode_peaks(std::uint64_t duration_ms, std::uint32_t level_samples_per_peak,
                         std::uint32_t base_samples_per_peak, std::span<const float> values) {
    std::string out(kPeakReplyHeaderBytes + 4 * values.size(), '\0');
    char* h = out.data();
    put_u64(h, duration_ms);
    put_u32(h + 8, level_samples_per_peak);
    put_u32(h + 12, base_samples_per_peak);
    put_u32(h + 16, static_cast<std::uint32_t>(values.size() / 2));
    put_u32(h + 20, 0);
    if (!values.empty()) std::memcpy(h + kPeakReplyHeaderBytes, values.data(), 4 * values.size());
    return out;
}

Result<WaveformReply> read_waveform_reply(const std::filesystem::path& path, LevelChoice choice) {
    CacheReader file(path);
    if (!file.open()) return fail("peak file io: " + file.open_error());
    WaveformReply reply;
    reply.header = TRY(read_header_from(file));
    const PeakHeader& header = reply.header;
    const std::uint32_t level =
        TRY(checked_level(header, choice.rule == LevelChoice::Rule::Overview
                                      ? overview_peak_level(header)
                                      : level_for_samples_per_peak(header, choice.target)));
    const auto [offset, peaks] = level_span(header, level);
    TRY(level_fits(file, offset, peaks));
    // One buffer at its final size, the level read straight into it without zeroing it first.
    Result<void> read_result;
    const std::size_t size = kPeakReplyHeaderBytes + 8 * peaks;
    // (libstdc++ 12 hands the operation the capacity, not the size asked for.)
    reply.bytes.resize_and_overwrite(size, [&](char* buf, std::size_t) {
        put_u64(buf, header.duration_ms);
        put_u32(buf + 8, samples_per_peak(header, level));
        put_u32(buf + 12, samples_per_peak(header, 0));
        put_u32(buf + 16, static_cast<std::uint32_t>(peaks));
        put_u32(buf + 20, 0);
        read_result = file.read_at(buf + kPeakReplyHeaderBytes, 8 * peaks, offset);
        // The callback can return only a length, so the outcome leaves through read_result; on
        // failure the string is cut to nothing.
        return read_result ? size : std::size_t{0};
    });
    if (!read_result) return std::unexpected(io_error(read_result.error()));
    return reply;
}

Result<WaveformReply> waveform_reply(const std::filesystem::path& peak_path,
                                     const std::string& media_path, LevelChoice choice,
                                     FfmpegProcesses* children) {
    const std::string_view load_prefix =
        choice.rule == LevelChoice::Rule::Overview ? "peak load task: " : "peak zoom task: ";
    TRY(guarded("peak build task: ",
                [&] { return ensure_peak_file(peak_path, media_path, children); }));
    auto reply = guarded(load_prefix, [&] { return read_waveform_reply(peak_path, choice); });
    if (reply) return reply;
    // The file passed the 8-byte check but is damaged further on: build it again, once.
    const auto ffmpeg = locate_ffmpeg();
    if (!ffmpeg) return fail(kNoFfmpegForAnalysis);
    TRY(guarded("peak build task: ", [&]() -> Result<void> {
        TRY(build_peak_file(*ffmpeg, media_path, peak_path, children));
        return {};
    }));
    // A second failure goes to the caller, so a file that cannot be read does not cause endless
    // rebuilding.
    return guarded(load_prefix, [&] { return read_waveform_reply(peak_path, choice); });
}

}  // namespace vellumora::media
