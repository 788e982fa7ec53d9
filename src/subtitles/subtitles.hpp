#pragma once
// The cue store: reading an item's main subtitles, editing single cues and small sets of cues,
// and replacing them as a whole.
//
// Every operation checks one connection out with db_conn for its duration; set_main_track_info
// runs on the caller's connection inside its transaction. The replacements, the merge, the split,
// the batch delete and the second-language writes run in one IMMEDIATE transaction each and leave
// nothing behind on failure; the other edits are single statements or commit one by one. An
// update or delete aimed at a missing cue changes nothing and is no error. Safe from any thread.
//
// The operations that change an item's main-track language tell `language`, the hooks the
// vocabulary area registers (media::ItemLanguageHooks), inside their transaction. Every edit that
// adds a cue or changes a cue's text or times tells `cues`, the hooks the lexicon registers
// (CueHooks: the item's word tokens are derived from its cues), on its connection and inside its
// transaction, if any; notes, markers, highlights and second-language lines tell nobody. Callers
// look the hooks up in the state registry. Null tells nobody (a store used on its own).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "media/language_hooks.hpp"
#include "media/records.hpp"
#include "subtitles/cue_hooks.hpp"
#include "subtitles/payloads.hpp"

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
                                              const std::vector<PlainCue>& cues,
                                              media::ItemLanguageHooks* language = nullptr);
// All cues replaced by imported rows; main_track_source becomes "imported".
[[nodiscard]] Result<void> replace_cues_imported(const db::DbPool& pool, std::int64_t video_id,
                                                 const std::vector<ImportedCueRow>& rows,
                                                 media::ItemLanguageHooks* language = nullptr);
// The unedited cues replaced by generated ones, trimmed around the edited cues (which stay with
// their ids); cues shorter than 0.3 s after trimming are dropped. Tells `cue_hooks`.
[[nodiscard]] Result<void> replace_generated_cues(const db::DbPool& pool, std::int64_t video_id,
                                                  const std::vector<GeneratedCue>& cues,
                                                  media::ItemLanguageHooks* language = nullptr,
                                                  CueHooks* cue_hooks = nullptr);
// Deletes every cue of the item; the main-track columns stay.
[[nodiscard]] Result<void> delete_cues_of_video(const db::DbPool& pool, std::int64_t video_id);
// Sets main_track_name and main_track_lang to NULL and main_track_source to `source`, then tells
// `language` that the item's language changed.
[[nodiscard]] Result<void> set_main_track_info(db::Connection& conn, std::int64_t video_id,
                                               const std::optional<std::string>& source,
                                               media::ItemLanguageHooks* language);

// ---- Editing cues

// Store the text unchanged; is_edited is not touched.
[[nodiscard]] Result<void> set_cue_note(const db::DbPool& pool, std::int64_t cue_id,
                                        const std::string& note);
[[nodiscard]] Result<void> set_cue_marker(const db::DbPool& pool, std::int64_t cue_id,
                                          const std::string& color);
// The caller has validated the strokes (subtitles/highlights).
[[nodiscard]] Result<void> set_cue_highlights(const db::DbPool& pool, std::int64_t cue_id,
                                              const std::string& highlights);
// One transaction: with replace_all every cue of the item loses its line first; then each
// entry's text is stored as given on its cue when that cue is one of the item's.
[[nodiscard]] Result<void> set_secondary_texts(const db::DbPool& pool, std::int64_t video_id,
                                               const std::vector<SecondaryEntry>& entries,
                                               bool replace_all);
[[nodiscard]] Result<void> clear_secondary_texts(const db::DbPool& pool, std::int64_t video_id);

// Writes text, times and speaker and marks the cue edited. The entity follows the speaker: none
// clears it, the id of an entity of the cue's own item links it, any other text is kept as the
// speaker label only and leaves the entity as it was.
[[nodiscard]] Result<void> update_subtitle_row(const db::DbPool& pool, std::int64_t cue_id,
                                               const std::string& text, double start_time,
                                               double end_time,
                                               const std::optional<std::string>& speaker,
                                               CueHooks* cues = nullptr);

// Where a split falls: c = min(end - 0.05, max(split_time, start + 0.05)) and the two halves.
// With both texts given they are the halves, trimmed; otherwise the cue's own trimmed text is cut
// at the white space (Unicode) nearest to round(N × fraction) code points, the earlier on a tie,
// or at that index when it has none. Pure.
struct SplitPlan {
    double cut = 0;
    std::string left;
    std::string right;
};
[[nodiscard]] SplitPlan plan_split(double start, double end, std::string_view text,
                                   double split_time, const std::optional<std::string>& left_text,
                                   const std::optional<std::string>& right_text);
// One transaction: the cue keeps its id, start, speaker, entity, note, marker, second-language
// line and highlights and ends at the cut with the left half; a new edited cue from the cut to
// the old end carries the right half, the speaker, entity, note and marker. Answers (cue id, new
// cue id). A missing cue is "Query returned no rows".
[[nodiscard]] Result<std::pair<std::int64_t, std::int64_t>> split_cue_statement(
    const db::DbPool& pool, std::int64_t cue_id, double split_time,
    const std::optional<std::string>& left_text, const std::optional<std::string>& right_text,
    CueHooks* cues = nullptr);
// A new edited cue for the entity (an empty id counts as none); an entity that is not one of the
// item's is refused with "entity_id '{id}' does not belong to video {video}" before anything is
// written. Answers the cue as get_cue reads it.
[[nodiscard]] Result<media::Subtitle> insert_cue(const db::DbPool& pool, std::int64_t video_id,
                                                 double start_time, double end_time,
                                                 const std::string& text,
                                                 const std::optional<std::string>& entity_id,
                                                 CueHooks* cues = nullptr);
// One transaction. Repeated ids count once; fewer than two distinct ids are refused with "merge
// requires at least 2 subtitles" and cues of more than one item with "merge requires subtitles of
// one video". The cue that starts first (stable by list order) survives with its own start, the
// end of the cue that starts last, every text trimmed and joined by single spaces (blanks left
// out), the second-language lines joined the same way (NULL when none) and is marked edited; the
// others are deleted. Answers the survivor's id. A missing cue is "Query returned no rows".
[[nodiscard]] Result<std::int64_t> merge_cues(const db::DbPool& pool,
                                              const std::vector<std::int64_t>& cue_ids,
                                              CueHooks* cues = nullptr);
// An edited copy of the cue (text, speaker, entity) of the same length, starting gap_ms after
// the cue ends. A missing cue is "Query returned no rows".
[[nodiscard]] Result<media::Subtitle> duplicate_cue(const db::DbPool& pool, std::int64_t cue_id,
                                                    std::int64_t gap_ms, CueHooks* cues = nullptr);
[[nodiscard]] Result<void> delete_cue(const db::DbPool& pool, std::int64_t cue_id);
// One transaction; an empty list returns at once without a connection.
[[nodiscard]] Result<void> delete_cues(const db::DbPool& pool,
                                       const std::vector<std::int64_t>& cue_ids);

}  // namespace vellumora::subtitles
