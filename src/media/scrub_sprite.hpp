#pragma once
// Scrub-preview sprite sheets: one JPEG per library item ("scrub.jpg" in its media cache folder)
// holding evenly spaced stills of the media in a grid of 160 x 90 cells, and its index
// ("scrub.json", SpriteIndex) telling the grid, the time of every cell and the state of the media
// file it was made from. A sheet is current while its index reads, has version 1, "scrub.jpg" is a
// regular file and the media file's size and modification time are those in the index.
//
// The operations block on the file system; safe from any thread. Building a sheet (planning,
// running ffmpeg, committing) is strung together by the ensure_scrub_sprite command, which holds
// the item's build lock meanwhile.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace vellumora::media {

inline constexpr std::uint32_t kSpriteIndexVersion = 1;
inline constexpr std::uint32_t kSpriteCellW = 160;
inline constexpr std::uint32_t kSpriteCellH = 90;
inline constexpr const char* kSpriteSheetName = "scrub.jpg";
inline constexpr const char* kSpriteIndexName = "scrub.json";

// "scrub.json": compact JSON with exactly these keys in this order.
struct SpriteIndex {
    std::uint32_t version = kSpriteIndexVersion;
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
    std::uint32_t cell_w = kSpriteCellW;  // "cellW"
    std::uint32_t cell_h = kSpriteCellH;  // "cellH"
    std::vector<double> times;            // seconds, one per cell, row by row
    std::uint64_t source_size = 0;        // "sourceSize"
    std::uint64_t source_mtime_ms = 0;    // "sourceMtimeMs"
    bool operator==(const SpriteIndex&) const = default;
};

// The answer of ensure_scrub_sprite: {"spritePath", "index"}.
struct ScrubSprite {
    std::string sprite_path;
    SpriteIndex index;
};

void to_json(nlohmann::ordered_json& j, const SpriteIndex& index);
void to_json(nlohmann::ordered_json& j, const ScrubSprite& sprite);

// Reads an index by these rules: exactly one JSON value (white space may follow); an object with
// its eight keys in any order (others skipped, none twice) or an array of the eight values in key
// order; 32- and 64-bit fields take integers written without fraction or exponent in their range;
// `times` takes an array of numbers; nesting of 128 levels fails. The error is the reader's text
// ("missing field `sourceMtimeMs`", "duplicate field `cols` at line 1 column 30").
[[nodiscard]] Result<SpriteIndex> parse_sprite_index(std::string_view text);

[[nodiscard]] std::filesystem::path sprite_sheet_path(const std::filesystem::path& dir);
// "sprite: read index: " and the system's text, "sprite: parse index: " and the reader's.
[[nodiscard]] Result<SpriteIndex> read_sprite_index(const std::filesystem::path& dir);
// Creates the folder ("sprite: create cache dir: ") and replaces "scrub.json" through a
// temporary file of its own ("sprite: write index: "), each with the cause.
[[nodiscard]] Result<void> write_sprite_index(const std::filesystem::path& dir,
                                              const SpriteIndex& index);

struct SourceStamp {
    std::uint64_t size = 0;
    std::uint64_t mtime_ms = 0;  // 0 for a time before the epoch
};
// The media file's size and modification time (links followed); "sprite: stat source: " and the
// system's text.
[[nodiscard]] Result<SourceStamp> stat_sprite_source(const std::filesystem::path& media);
// Whether the sheet in `dir` is current for `media` (see the top). Never fails.
[[nodiscard]] bool sprite_index_current(const std::filesystem::path& dir,
                                        const std::filesystem::path& media);

struct SpritePlan {
    SpriteIndex index;                 // what will be written, before the frame count is known
    std::filesystem::path temp_image;  // where ffmpeg writes the sheet
    double interval = 0;               // seconds between stills
    std::uint32_t frame_count = 0;
};
// The plan for a medium of `duration` seconds: interval max(ceil(D / 200), 5); count round(D /
// interval), at least 1; times i * interval; cols min(count, 10), rows ceil(count / cols); the
// media file's stamp; the folder created; a temporary image "scrub.<pid>.<ns>.<n>.jpg.tmp" that
// no other plan shares. Errors: "sprite plan: bad duration D" (not finite, or not above 0),
// stat_sprite_source's, "sprite: create cache dir: " and the cause.
[[nodiscard]] Result<SpritePlan> plan_sprite(const std::filesystem::path& dir,
                                             const std::filesystem::path& media, double duration);
// "-y" "-i" media "-an" "-sn" "-vf" FILTER "-frames:v" "1" "-q:v" "4" "-f" "image2" output, the
// filter "fps=1/<interval, 3 decimals>,showinfo,scale=160:90:force_original_aspect_ratio=
// decrease,pad=160:90:(ow-iw)/2:(oh-ih)/2,tile=<cols>x<rows>".
[[nodiscard]] std::vector<std::string> sprite_ffmpeg_args(const std::string& media,
                                                          const SpritePlan& plan,
                                                          const std::string& output);
// The lines of ffmpeg's standard error that report a still: they hold "Parsed_showinfo" and,
// after their first " n:", a word (blanks skipped) that starts with a digit. None when 0.
[[nodiscard]] std::optional<std::uint32_t> count_showinfo_frames(std::string_view stderr_text);

// Finishes a run: a non-zero exit ("sprite: ffmpeg failed: " and the standard error), a missing
// or empty image ("sprite: no frames extracted (no video stream?)") and no counted still
// ("sprite: could not measure frame count from ffmpeg output (showinfo missing?)") remove the
// temporary image and fail; otherwise the times are cut to the stills counted, the image is moved
// over "scrub.jpg" ("sprite: commit sheet: " and the cause) and the index written. Returns the
// index written.
[[nodiscard]] Result<SpriteIndex> commit_sprite(const std::filesystem::path& dir,
                                                const SpritePlan& plan, int exit_status,
                                                std::string_view stderr_text);

}  // namespace vellumora::media
