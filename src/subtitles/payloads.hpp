#pragma once
// The records the page sends in for subtitles, tracks, speakers, sections and appearance, with
// their strict readers, and the writers of the two that are also stored as JSON text (a track's
// cue list and an item's subtitle appearance).
//
// Reading rules shared by every reader here: a record is a JSON object (keys in any order,
// matched exactly) or the array of its values in the order of its fields. A required field must
// be present and not null; an optional one may be absent or null. Integers take only JSON
// integers that fit 64 bits (5.0 and 1e3 are refused), reals any number, texts only strings,
// booleans only true/false. Keys outside a record are skipped, except in SubtitleAppearance,
// which refuses them. Errors are the JSON reader's words ("missing field `end`", "invalid type:
// floating point `5.0`, expected i64"); the command frame puts the command and the argument in
// front. Texts read from storage must hold exactly one JSON value, with no key given twice and
// nesting of at most kStrictMaxDepth levels.
//
// Pure functions, safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_writer.hpp"
#include "core/result.hpp"

namespace vellumora::subtitles {

// One cue of an alternate track (also the shape of each element of `cues_json`, and the cue read
// back when a track is promoted). Fields in order: start, end, text, note, marker_color,
// speaker_name, speaker_hue, speaker_role, highlights; positional form of 3 to 9 elements.
struct TrackCue {
    double start = 0;  // seconds
    double end = 0;
    std::string text;
    std::optional<std::string> note;
    std::optional<std::string> marker_color;
    std::optional<std::string> speaker_name;
    std::optional<std::int64_t> speaker_hue;
    std::optional<std::string> speaker_role;
    // Any JSON value, kept as its compact text; null means none.
    std::optional<std::string> highlights;
};

// One cue of a subtitle file parsed by the page. Fields in order: start, end, text, note,
// marker_color, text_secondary, speaker_name, speaker_hue, speaker_role (3 to 9 elements). A
// `highlights` key is skipped like any other unknown key.
struct ImportCue {
    double start = 0;
    double end = 0;
    std::string text;
    std::optional<std::string> note;
    std::optional<std::string> marker_color;
    std::optional<std::string> text_secondary;
    std::optional<std::string> speaker_name;
    std::optional<std::int64_t> speaker_hue;
    std::optional<std::string> speaker_role;
};

// The second-language line of one cue: id, text_secondary (exactly 2 elements); both required.
struct SecondaryEntry {
    std::int64_t id = 0;
    std::string text_secondary;
};

// A picture change: keep it, clear it, or set it to new file bytes. Told apart by `kind` ("keep",
// "set", "clear"; exact); "set" carries `bytes`. Positional: [kind] or ["set", bytes].
struct ImageOp {
    enum class Kind { Keep, Set, Clear };
    Kind kind = Kind::Keep;
    std::vector<std::uint8_t> bytes;  // Set only
};

// A new speaker: name required; role, hue, imageBytes, description, tags optional (exactly 6
// elements positionally). Defaults are the command's to fill in.
struct SpeakerInput {
    std::string name;
    std::optional<std::string> role;
    std::optional<std::int64_t> hue;
    // An empty array is an empty picture, not none.
    std::optional<std::vector<std::uint8_t>> image_bytes;
    std::optional<std::string> description;
    std::optional<std::string> tags;
};

// The whole new state of a speaker or an entity: name, role, hue, imageOp, description, tags,
// all required (exactly 6 elements positionally).
struct SpeakerPatch {
    std::string name;
    std::string role;
    std::int64_t hue = 0;
    ImageOp image_op;
    std::string description;
    std::string tags;
};

// How an item's subtitles are drawn. All five keys required; any other key is refused.
struct SubtitleAppearance {
    double font_size = 0;   // fontSize
    double bottom_pct = 0;  // bottomPct
    double bg_alpha = 0;    // bgAlpha
    std::string font_family;
    bool show_secondary = false;
    bool operator==(const SubtitleAppearance&) const = default;
};

// A section to store: startMs, title (both required; exactly 2 elements).
struct SectionInput {
    std::int64_t start_ms = 0;
    std::string title;
};

// One piece of audio to join with others: source_path, start_ms, end_ms, whole (all required,
// also when `whole` is true; exactly 4 elements).
struct ResynthPiece {
    std::string source_path;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    bool whole = false;  // the whole file; start_ms and end_ms are then not applied
};

// Single records, from a command argument or one element of a list argument.
[[nodiscard]] Result<TrackCue> read_track_cue(const nlohmann::json& v);
[[nodiscard]] Result<ImportCue> read_import_cue(const nlohmann::json& v);
[[nodiscard]] Result<SecondaryEntry> read_secondary_entry(const nlohmann::json& v);
[[nodiscard]] Result<ImageOp> read_image_op(const nlohmann::json& v);
[[nodiscard]] Result<SpeakerInput> read_speaker_input(const nlohmann::json& v);
[[nodiscard]] Result<SpeakerPatch> read_speaker_patch(const nlohmann::json& v);
[[nodiscard]] Result<SubtitleAppearance> read_subtitle_appearance(const nlohmann::json& v);
[[nodiscard]] Result<SectionInput> read_section_input(const nlohmann::json& v);
[[nodiscard]] Result<ResynthPiece> read_resynth_piece(const nlohmann::json& v);
// A JSON array of pieces in the order given; anything else, or one bad element, is refused.
[[nodiscard]] Result<std::vector<ResynthPiece>> read_resynth_pieces(const nlohmann::json& v);

// A track's stored cue text: exactly one JSON array of TrackCue records.
[[nodiscard]] Result<std::vector<TrackCue>> read_stored_track_cues(std::string_view text);
// The cue list as stored in `cues_json`: one compact array, each object with start, end, text
// and then only the optional fields that have a value, in field order; highlights written as the
// JSON value that was read. Fails only on text that is not UTF-8.
[[nodiscard]] Result<std::string> write_track_cues(const std::vector<TrackCue>& cues);

// The appearance as the page receives it: the same object as the stored text.
void write_json(JsonWriter& w, const SubtitleAppearance& a);

// A stored appearance text read back by the same rules as the argument.
[[nodiscard]] Result<SubtitleAppearance> read_stored_subtitle_appearance(std::string_view text);
// {"fontSize":…,"bottomPct":…,"bgAlpha":…,"fontFamily":…,"showSecondary":…}, compact.
[[nodiscard]] Result<std::string> write_subtitle_appearance(const SubtitleAppearance& a);

}  // namespace vellumora::subtitles
