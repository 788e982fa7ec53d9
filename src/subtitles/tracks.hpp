#pragma once
// The alternate subtitle tracks of library items (`subtitle_tracks`: each track's cues stored
// whole as one JSON text), the second-track choice and main-track record on `videos`, and the
// promotion of a track to the main subtitles.
//
// Positions of an item's tracks are 1..n without gaps, and a track made by add_track has a name
// no other track of its item had: the operations keep both, the schema does not. Each operation
// checks one connection out with db_conn for its run; add_track, move_track, delete_track and
// promote_track run in one deferred transaction and leave nothing behind on failure. Safe from
// any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "media/language_hooks.hpp"
#include "subtitles/records.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::subtitles {

// "{label} (original, {date})" when `source` is exactly "main", else "{label} ({date})"; the
// label is the stem, or "{stem}.{lang}" with a language. Pure.
[[nodiscard]] std::string default_track_name(std::string_view stem,
                                             const std::optional<std::string>& lang,
                                             std::string_view source, std::string_view date);
// Today's local date as "%Y-%m-%d".
[[nodiscard]] std::string local_date_today();
// The first of base, "base (2)", "base (3)", … that no track of the item has as its name (exact
// comparison), on the caller's connection.
[[nodiscard]] Result<std::string> unique_track_name(db::Connection& conn, std::int64_t video_id,
                                                    const std::string& base);

// Adds a track at the end of the item's list. The name is used as given, or without one the
// default name from the item's file stem ("media" without one), the language, the source and
// today's date; either is then made unique. With as_second the track becomes the second line.
// Answers the track as get_track reads it after the commit. A missing item is "Query returned no
// rows" without a name and the foreign-key error with one.
[[nodiscard]] Result<SubtitleTrack> add_track(const db::DbPool& pool, std::int64_t video_id,
                                              const std::optional<std::string>& name,
                                              const std::string& source,
                                              const std::optional<std::string>& lang,
                                              const std::string& cues_json, bool as_second);
// A missing track is "Query returned no rows".
[[nodiscard]] Result<SubtitleTrack> get_track(const db::DbPool& pool, std::int64_t track_id);
// The item's tracks by position; empty for a missing item.
[[nodiscard]] Result<std::vector<SubtitleTrack>> list_tracks(const db::DbPool& pool,
                                                             std::int64_t video_id);
// Swaps the track with its neighbour above (up) or below; nothing at the ends. A missing track is
// "Query returned no rows".
[[nodiscard]] Result<void> move_track(const db::DbPool& pool, std::int64_t track_id, bool up);
// Deletes the track and closes the gap (a second-track choice of it is cleared by the schema).
// A missing track is "Query returned no rows".
[[nodiscard]] Result<void> delete_track(const db::DbPool& pool, std::int64_t track_id);
// Stores the trimmed name, unique or not. "a track name cannot be blank" before any database
// work; "subtitle track {id} no longer exists" when no row changed.
[[nodiscard]] Result<void> rename_track(const db::DbPool& pool, std::int64_t track_id,
                                        const std::string& name);
// Stores the text unchanged (the caller has checked and written it); "subtitle track {id} no
// longer exists" when no row changed.
[[nodiscard]] Result<void> set_track_cues(const db::DbPool& pool, std::int64_t track_id,
                                          const std::string& cues_json);
// Makes the track its item's second line. A missing track is "Query returned no rows".
[[nodiscard]] Result<void> set_second_track(const db::DbPool& pool, std::int64_t track_id);
[[nodiscard]] Result<void> clear_second_track(const db::DbPool& pool, std::int64_t video_id);
// The stored main-track name; none for NULL and for a missing item.
[[nodiscard]] Result<std::optional<std::string>> main_track_name(const db::DbPool& pool,
                                                                 std::int64_t video_id);

// One transaction: the item's current main cues (when it has any) are saved as a new last track
// named after the main-track record (or a unique default name), the track's cues become the main
// cues (speakers found or made as entities by name, not edited, no second-language lines), the
// track leaves the list, a saved track takes over the second line when the promoted track held
// it, the main-track record takes the promoted track's name, language and source, and `language`
// (the vocabulary's hooks, or null) is told inside the transaction that the item's language
// changed. Refuses "track {id}: bad cues_json: {reader's message}" and
// "track {id} has no cues; nothing to promote"; "archive serialize: {writer's message}" when the
// old cues cannot be written. The answer is read after the commit.
[[nodiscard]] Result<PromoteResult> promote_track(const db::DbPool& pool, std::int64_t track_id,
                                                  media::ItemLanguageHooks* language = nullptr);

// The saved-track text of main cues: one compact array, each object with its keys in byte order
// (end, highlights, marker_color, note, speaker_hue, speaker_name, speaker_role, start, text),
// highlights only when they parse as a non-empty array, marker_color unless "none", note unless
// empty, the speaker keys only for a cue with an entity. Exposed for its tests.
struct MainCue {
    double start = 0;
    double end = 0;
    std::string text;
    std::string note;
    std::string marker_color;
    std::optional<std::string> entity_name;
    std::optional<std::int64_t> entity_hue;
    std::optional<std::string> entity_role;
    std::string highlights;
};
[[nodiscard]] Result<std::string> write_saved_track(const std::vector<MainCue>& cues);

}  // namespace vellumora::subtitles
