#pragma once
// The cue store: reading an item's main subtitles and replacing them as a whole.
//
// Every operation checks one connection out with db_conn for its duration; set_main_track_info
// runs on the caller's connection inside its transaction. The replacements run in one deferred
// transaction each and leave nothing behind on failure. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "media/records.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::subtitles {

struct PlainCue {
    double start_time = 0;
    double end_time = 0;
    std::string text;
};

struct ImportedCueRow {
    std::string text;
    double start_time = 0;
    double end_time = 0;
    std::optional<std::string> note;
    std::optional<std::string> marker_color;
    std::optional<std::string> text_secondary;
    std::optional<std::string> entity_id;  // kept only when it is an entity of the same item
    std::optional<std::string> highlights;
};

struct GeneratedCue {
    std::string text;
    std::optional<std::string> speaker;
    double start_time = 0;
    double end_time = 0;
};

// The item's cues by ascending start time; empty for an item without cues or a missing item.
[[nodiscard]] Result<std::vector<media::Subtitle>> list_cues(const db::DbPool& pool,
                                                             std::int64_t video_id);
// One cue; a missing id is "Query returned no rows".
[[nodiscard]] Result<media::Subtitle> get_cue(const db::DbPool& pool, std::int64_t cue_id);
// The cue's text with the texts of up to n cues before and after it, trimmed, blanks left out,
// joined by single spaces; "" when the cue is not one of the item's.
[[nodiscard]] Result<std::string> cue_context(const db::DbPool& pool, std::int64_t video_id,
                                              std::int64_t cue_id, std::int64_t n);
// The body of the item's note, "" without one; a missing item is "Query returned no rows".
[[nodiscard]] Result<std::string> video_note_body(const db::DbPool& pool, std::int64_t video_id);

// All cues replaced by plain ones; the main-track columns cleared.
[[nodiscard]] Result<void> replace_cues_plain(const db::DbPool& pool, std::int64_t video_id,
                                              const std::vector<PlainCue>& cues);
// All cues replaced by imported rows; main_track_source becomes "imported".
[[nodiscard]] Result<void> replace_cues_imported(const db::DbPool& pool, std::int64_t video_id,
                                                 const std::vector<ImportedCueRow>& rows);
// The unedited cues replaced by generated ones, trimmed around the edited cues (which stay with
// their ids); cues shorter than 0.3 s after trimming are dropped. Deletes the item's lemma tokens.
[[nodiscard]] Result<void> replace_generated_cues(const db::DbPool& pool, std::int64_t video_id,
                                                  const std::vector<GeneratedCue>& cues);
// Deletes every cue of the item; the main-track columns stay.
[[nodiscard]] Result<void> delete_cues_of_video(const db::DbPool& pool, std::int64_t video_id);
// Sets main_track_name and main_track_lang to NULL and main_track_source to `source`, then
// brings the item's 'video' cards in line with its language.
[[nodiscard]] Result<void> set_main_track_info(db::Connection& conn, std::int64_t video_id,
                                               const std::optional<std::string>& source);

}  // namespace vellumora::subtitles
