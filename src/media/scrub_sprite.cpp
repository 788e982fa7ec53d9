/*
 * Plans, runs the bookkeeping for and commits a grid of stills made by ffmpeg, and tells whether a
 * stored grid still matches its media file. plan_sprite fixes the interval, grid and temporary
 * image name, sprite_ffmpeg_args turns that plan into an argument list, and commit_sprite judges
 * the finished run by exit status, image size and log text. The media file's stamp is taken at
 * planning and travels through the plan into the index, where sprite_index_current later compares
 * it with a fresh one.
 */
#include "media/scrub_sprite.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "media/ffmpeg.hpp"
#include "media/text.hpp"

namespace vellumora::media {
namespace {

// The order doubles as the position of the values in the array form, and index_from_values reads
// by the same positions, so the two must change together.
constexpr const char* kIndexKeys[] = {"version", "cols",  "rows",       "cellW",
                                      "cellH",   "times", "sourceSize", "sourceMtimeMs"};

std::string errno_text(int err) { return std::strerror(err); }

// Expects eight non-null pointers in kIndexKeys order. TRY stops at the first value of the wrong
// kind, so errors surface in key order whatever the order in the text.
Result<SpriteIndex> index_from_values(const Json* const (&v)[8]) {
    SpriteIndex index;
    index.version = TRY(as_u32(*v[0]));
    index.cols = TRY(as_u32(*v[1]));
    index.rows = TRY(as_u32(*v[2]));
    index.cell_w = TRY(as_u32(*v[3]));
    index.cell_h = TRY(as_u32(*v[4]));
    if (!v[5]->is_array()) return fail(mismatch_detail(*v[5], "a sequence"));
    index.times.reserve(v[5]->size());
    for (const auto& t : *v[5]) index.times.push_back(TRY(as_f64(t)));
    index.source_size = TRY(as_u64(*v[6]));
    index.source_mtime_ms = TRY(as_u64(*v[7]));
    return index;
}

// plan_sprite calls this just for durations it rejects; spelling out the non-finite ones keeps
// their text independent of how fmt prints them.
std::string duration_text(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    return fmt::format("{}", d);
}

// The error_code overload does not throw for a file that cannot be removed, so the failure that
// led to the clean-up stays the one reported.
void remove_quietly(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const SpriteIndex& r) {
    // ordered_json keeps insertion order, so the sequence of these assignments is the key order of
    // the written index.
    j = nlohmann::ordered_json::object();
    j["version"] = r.version;
    j["cols"] = r.cols;
    j["rows"] = r.rows;
    j["cellW"] = r.cell_w;
    j["cellH"] = r.cell_h;
    j["times"] = r.times;
    j["sourceSize"] = r.source_size;
    j["sourceMtimeMs"] = r.source_mtime_ms;
}

void to_json(nlohmann::ordered_json& j, const ScrubSprite& r) {
    j = nlohmann::ordered_json::object();
    j["spritePath"] = r.sprite_path;
    j["index"] = r.index;
}

Result<SpriteIndex> parse_sprite_index(std::string_view text) {
    // The pointers gathered below point into doc, which therefore has to stay alive and unchanged
    // until index_from_values has copied the values out.
    const Json doc = TRY(parse_strict(text));
    const Json* values[8] = {};
    if (doc.is_object()) {
        for (std::size_t i = 0; i < 8; ++i) {
            auto it = doc.find(kIndexKeys[i]);
            // Keys are looked up in kIndexKeys order, so with several missing the first in that
            // order is the one named.
            if (it == doc.end()) return fail(missing_field_detail(kIndexKeys[i]));
            values[i] = &*it;
        }
    } else if (doc.is_array()) {
        if (doc.size() < 8) {
            return fail(fmt::format(
                "invalid length {}, expected struct SpriteIndex with 8 elements", doc.size()));
        }
        if (doc.size() > 8) {
            return fail(
                fmt::format("invalid length {}, expected fewer elements in array", doc.size()));
        }
        for (std::size_t i = 0; i < 8; ++i) values[i] = &doc[i];
    } else {
        return fail(mismatch_detail(doc, "struct SpriteIndex"));
    }
    return index_from_values(values);
}

std::filesystem::path sprite_sheet_path(const std::filesystem::path& dir) {
    return dir / kSpriteSheetName;
}

Result<SpriteIndex> read_sprite_index(const std::filesystem::path& dir) {
    std::ifstream in(dir / kSpriteIndexName, std::ios::binary);
    // Streams do not promise to set errno; the fallback avoids reporting a failure with the
    // system's text for success.
    if (!in) return fail("sprite: read index: " + errno_text(errno ? errno : ENOENT));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return fail("sprite: read index: " + errno_text(errno ? errno : EIO));
    auto index = parse_sprite_index(text.str());
    if (!index) return fail("sprite: parse index: " + index.error().text());
    return index;
}

Result<void> write_sprite_index(const std::filesystem::path& dir, const SpriteIndex& index) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("sprite: create cache dir: " + ec.message());
    OrderedJson j = index;
    // The text is complete before the file is touched, so an encoding error leaves the earlier
    // index in place.
    auto text = dump_compact(j);
    if (!text) return fail("sprite: encode index: " + text.error().text());
    if (auto w = write_file_atomically(dir / kSpriteIndexName, *text, Durability::Plain); !w) {
        return fail("sprite: write index: " + w.error().text());
    }
    return {};
}

Result<SourceStamp> stat_sprite_source(const std::filesystem::path& media) {
    struct stat st {};
    if (::stat(media.c_str(), &st) != 0) return fail("sprite: stat source: " + errno_text(errno));
    SourceStamp s;
    s.size = static_cast<std::uint64_t>(st.st_size);
    // Converting a negative time to unsigned would wrap to a huge value, so such times stay 0.
    // Otherwise 5 s and 123456789 ns give 5 * 1000 + 123 = 5123.
    if (st.st_mtim.tv_sec >= 0) {
        s.mtime_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                     static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
    }
    return s;
}

bool sprite_index_current(const std::filesystem::path& dir, const std::filesystem::path& media) {
    auto index = read_sprite_index(dir);
    // An index that is unreadable, malformed or of another version counts as out of date rather
    // than as an error, which lets the caller simply build again.
    if (!index || index->version != kSpriteIndexVersion) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(sprite_sheet_path(dir), ec)) return false;
    auto stamp = stat_sprite_source(media);
    return stamp && stamp->size == index->source_size && stamp->mtime_ms == index->source_mtime_ms;
}

Result<SpritePlan> plan_sprite(const std::filesystem::path& dir, const std::filesystem::path& media,
                               double d) {
    // NaN fails every ordered comparison, so the test is written as "not above 0"; zero and
    // negative durations end here too.
    if (!std::isfinite(d) || !(d > 0)) return fail("sprite plan: bad duration " + duration_text(d));
    SpritePlan plan;
    // For d = 1234.5 the interval is ceil(6.17) = 7 and the count round(176.36) = 176; for d = 12
    // they are 5 and round(2.4) = 2. As the interval is at least d / 200, the count stays within
    // 200.
    plan.interval = std::max(std::ceil(d / 200.0), 5.0);
    const double rounded = std::round(d / plan.interval);
    const double top = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
    // Casting a double outside the target's range is undefined behaviour, so both bounds are
    // applied before the cast.
    std::uint32_t count = rounded >= top ? std::numeric_limits<std::uint32_t>::max()
                                         : static_cast<std::uint32_t>(std::max(rounded, 0.0));
    // A clip of 2 s rounds to 0 stills (2 / 5 = 0.4). One is kept, which also keeps cols above 0
    // for the division below.
    if (count < 1) count = 1;
    plan.frame_count = count;
    // Taken before ffmpeg reads the medium: if the file changes during the run, the stored stamp
    // no longer matches and the sheet counts as out of date.
    const SourceStamp stamp = TRY(stat_sprite_source(media));

    SpriteIndex& index = plan.index;
    index.times.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) index.times.push_back(i * plan.interval);
    index.cols = std::min<std::uint32_t>(count, 10);
    // Integer division rounded up: 176 stills in 10 columns give 17 full rows and one more for the
    // remaining 6, so 18.
    index.rows = count / index.cols + (count % index.cols != 0 ? 1 : 0);
    index.source_size = stamp.size;
    index.source_mtime_ms = stamp.mtime_ms;

    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("sprite: create cache dir: " + ec.message());
    static std::atomic<std::uint64_t> counter{0};
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // The process id separates processes and the counter separates plans within one. The image
    // lies in the target folder, so the rename in commit_sprite stays within one directory.
    plan.temp_image = dir / fmt::format("scrub.{}.{}.{}.jpg.tmp", ::getpid(), ns > 0 ? ns : 0,
                                        counter.fetch_add(1));
    return plan;
}

std::vector<std::string> sprite_ffmpeg_args(const std::string& media, const SpritePlan& plan,
                                            const std::string& output) {
    const SpriteIndex& i = plan.index;
    // showinfo sits after fps and before tile, so it logs one line per still and not per sheet;
    // count_showinfo_frames depends on that. After tile a single output frame is the whole grid,
    // hence "-frames:v 1".
    const std::string filter = fmt::format(
        "fps=1/{},showinfo,scale={}:{}:force_original_aspect_ratio=decrease,pad={}:{}:(ow-iw)/"
        "2:(oh-"
        "ih)/2,tile={}x{}",
        secs3(plan.interval), i.cell_w, i.cell_h, i.cell_w, i.cell_h, i.cols, i.rows);
    // The output format is named outright because the temporary image ends in ".tmp", from which
    // ffmpeg could not infer one.
    return {"-y",        "-i", file_arg(media), "-an", "-sn", "-vf",    filter,
            "-frames:v", "1",  "-q:v",          "4",   "-f",  "image2", file_arg(output)};
}

std::optional<std::uint32_t> count_showinfo_frames(std::string_view text) {
    const std::string decoded = to_valid_utf8(text);
    std::string_view rest = decoded;
    std::uint32_t count = 0;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find("Parsed_showinfo") == std::string_view::npos) continue;
        // showinfo also logs set-up lines without a frame number. "[Parsed_showinfo_1 @ 0x1] n:
        // 0 pts:" counts, as the padding before the 0 is skipped below.
        const auto at = line.find(" n:");
        if (at == std::string_view::npos) continue;
        std::string_view word = line.substr(at + 3);
        while (!word.empty() && (word.front() == ' ' || word.front() == '\t'))
            word.remove_prefix(1);
        if (!word.empty() && word.front() >= '0' && word.front() <= '9') ++count;
    }
    if (count == 0) return std::nullopt;
    return count;
}

Result<SpriteIndex> commit_sprite(const std::filesystem::path& dir, const SpritePlan& plan,
                                  int exit_status, std::string_view stderr_text) {
    // Checked before the image, since a failed run may still have left a partly written file with
    // a size above 0.
    if (exit_status != 0) {
        remove_quietly(plan.temp_image);
        return fail("sprite: ffmpeg failed: " + to_valid_utf8(stderr_text));
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(plan.temp_image, ec);
    if (ec || size == 0) {
        remove_quietly(plan.temp_image);
        return fail("sprite: no frames extracted (no video stream?)");
    }
    const auto counted = count_showinfo_frames(stderr_text);
    if (!counted) {
        remove_quietly(plan.temp_image);
        return fail("sprite: could not measure frame count from ffmpeg output (showinfo missing?)");
    }
    SpriteIndex index = plan.index;
    // Times are cut but not extended: with 176 planned and 174 counted, 174 remain; with 180
    // counted, 176 remain. cols and rows keep the planned grid because ffmpeg has already laid the
    // image out that way.
    if (*counted < index.times.size()) index.times.resize(*counted);
    std::filesystem::rename(plan.temp_image, sprite_sheet_path(dir), ec);
    if (ec) return fail("sprite: commit sheet: " + ec.message());
    // The index goes last. Where no earlier index exists, stopping between the two steps leaves a
    // sheet that sprite_index_current does not accept.
    TRY(write_sprite_index(dir, index));
    return index;
}

}  // namespace vellumora::media
