#pragma once
// The media library store: library items (`videos`), relinking and the library-path test,
// folders and labels, and the deletion of an item with its data.
//
// Operations that take the pool check one connection out with db_conn for their duration and
// give it back when they return; those that take a Connection run on the caller's connection,
// inside the caller's transaction. Failures are SQLite's errors with SQLite's text, except the
// few messages named below. No operation checks that an id exists: an update of a missing id
// changes nothing and succeeds. Safe from any thread; no lock is held of its own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "media/deletion_hooks.hpp"
#include "media/language_hooks.hpp"
#include "media/records.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::media {

inline constexpr const char* kSentinelRefusal = "refusing to delete internal sentinel row";
inline constexpr const char* kPathInLibrary = "That file is already in the library.";

// ---- Library items

struct UpsertedVideo {
    std::int64_t id = 0;
    std::optional<std::string> activated_path;
    bool is_enhanced = false;
    std::optional<double> duration_secs;
};

struct VideoDerivedPaths {
    std::optional<std::string> activated_path;
    std::optional<std::string> enhanced_path;
    std::optional<std::string> converted_path;
    std::optional<std::string> waveform_path;
};

struct VideoRef {
    std::int64_t id = 0;
    std::string title;
    std::string path;
};

// Makes the 'media' row for `path` unless one exists (an existing row keeps its title and
// everything else), then reads it back. Paths are compared as exact text.
[[nodiscard]] Result<UpsertedVideo> upsert_video_by_path(const db::DbPool& pool,
                                                         const std::string& path,
                                                         const std::string& title);
// Every 'media' item, removed ones included, newest created_at first, each with its labels in
// label-name order (ASCII case folded) and media_missing computed from the disk.
[[nodiscard]] Result<std::vector<Video>> list_videos(const db::DbPool& pool);
// The 'media' item with this id; none for a missing id or a sentinel row.
[[nodiscard]] Result<std::optional<Video>> get_video(const db::DbPool& pool, std::int64_t id);
// False when the item's media was removed; otherwise whether the played file (activated path,
// else path) has unreadable metadata (a folder counts as present).
[[nodiscard]] bool compute_media_missing(const Video& v);

// None for a missing row and for any failure.
[[nodiscard]] std::optional<std::string> video_title(const db::DbPool& pool, std::int64_t id);
// A missing row is "Query returned no rows".
[[nodiscard]] Result<std::string> video_title_for_index(const db::DbPool& pool, std::int64_t id);
// COALESCE(activated_path, path); none for a missing row and for any failure.
[[nodiscard]] std::optional<std::string> video_playable_path(const db::DbPool& pool,
                                                             std::int64_t id);
// A missing row is "Query returned no rows".
[[nodiscard]] Result<VideoDerivedPaths> video_derived_paths(const db::DbPool& pool,
                                                            std::int64_t id);

// Matched by path; written only while duration_secs is NULL.
[[nodiscard]] Result<void> set_duration_if_missing(const db::DbPool& pool, const std::string& path,
                                                   double seconds);
// Written only while file_size_bytes is NULL.
[[nodiscard]] Result<void> set_file_size_if_missing(const db::DbPool& pool, std::int64_t id,
                                                    std::int64_t size);
[[nodiscard]] Result<void> set_last_opened(const db::DbPool& pool, std::int64_t id,
                                           std::int64_t ms);
[[nodiscard]] Result<void> set_whisper_model(const db::DbPool& pool, std::int64_t id,
                                             const std::string& model);
// enhanced: also sets is_enhanced to 1; otherwise is_enhanced is left as it was.
[[nodiscard]] Result<void> set_activated_path(const db::DbPool& pool, const std::string& path,
                                              const std::string& activated, bool enhanced);
[[nodiscard]] Result<void> update_video_title(const db::DbPool& pool, std::int64_t id,
                                              const std::string& title);
// Stores the table code of `lang` and tells `language` (the hooks the vocabulary area registers;
// null tells nobody) that the item's language changed; an absent or unknown language succeeds
// without writing anything.
[[nodiscard]] Result<void> set_study_lang(const db::DbPool& pool, std::int64_t id,
                                          const std::optional<std::string>& lang,
                                          ItemLanguageHooks* language = nullptr);
[[nodiscard]] Result<void> set_audio_duration_ms(const db::DbPool& pool, std::int64_t id,
                                                 std::int64_t ms);
// None for NULL and for a missing row.
[[nodiscard]] Result<std::optional<std::string>> prosody_norm_bounds(const db::DbPool& pool,
                                                                     std::int64_t id);
[[nodiscard]] Result<void> set_prosody_norm_bounds(const db::DbPool& pool, std::int64_t id,
                                                   const std::string& bounds);
[[nodiscard]] Result<void> update_waveform_view_mode(const db::DbPool& pool, std::int64_t id,
                                                     const std::string& mode);
// The waveform display mode stored with a media item: nullopt when the column is NULL; a missing
// item fails with "Query returned no rows".
[[nodiscard]] Result<std::optional<std::string>> waveform_view_mode_get(const db::DbPool& pool,
                                                                        std::int64_t video_id);
// Overwrites the import record with the title, now_ms and the count.
[[nodiscard]] Result<void> record_subtitle_import(const db::DbPool& pool, std::int64_t id,
                                                  const std::string& source_title,
                                                  std::int64_t cue_count);
// Removes the media but keeps the study data: clears the derived paths and waveform data and
// sets deleted_at. Refuses sentinel rows with kSentinelRefusal.
[[nodiscard]] Result<void> clear_derived_paths(const db::DbPool& pool, std::int64_t id,
                                               std::int64_t removed_at_ms);
[[nodiscard]] Result<void> undelete_video(const db::DbPool& pool, std::int64_t id);
// The id of the 'detached' ("detached://vocab") or 'notebook' ("manual://vocab", "My Words")
// row, made on first use, on the caller's connection and inside its transaction.
// Columns of the item's row that other areas keep, written on their connection (inside their
// transaction when they hold one). None fails for a missing row.
// study_lang: the code as given, null clears it.
[[nodiscard]] Result<void> write_study_lang(db::Connection& conn, std::int64_t id,
                                            std::optional<std::string_view> code);
// subtitle_appearance: the stored text, null clears it.
[[nodiscard]] Result<void> write_subtitle_appearance(db::Connection& conn, std::int64_t id,
                                                     const std::optional<std::string>& text);
// second_track_id: null clears it.
[[nodiscard]] Result<void> write_second_track(db::Connection& conn, std::int64_t id,
                                              std::optional<std::int64_t> track_id);
// main_track_name, main_track_lang and main_track_source together.
[[nodiscard]] Result<void> write_main_track(db::Connection& conn, std::int64_t id,
                                            const std::optional<std::string>& name,
                                            const std::optional<std::string>& lang,
                                            const std::optional<std::string>& source);
[[nodiscard]] Result<std::int64_t> detached_sentinel_video(db::Connection& conn);
[[nodiscard]] Result<std::int64_t> notebook_sentinel_video(db::Connection& conn);
// Items of any kind without cues, oldest id first, at most `limit`.
[[nodiscard]] Result<std::vector<VideoRef>> videos_without_subtitles(const db::DbPool& pool,
                                                                     std::int64_t limit);

// ---- Relinking

// Live 'media' items whose played file is missing and whose stored file name equals
// `file_name` byte for byte (and whose stored size equals `expected_size` when both are known).
[[nodiscard]] Result<std::vector<RelinkCandidate>> relink_candidates(
    const db::DbPool& pool, const std::string& file_name,
    std::optional<std::int64_t> expected_size);
// Points the item at `new_path` in one transaction, carrying a missing activated file over to
// "<new folder>/<old activated name>" when that name starts with the new stem and "_" and is a
// regular file there, else clearing it. Refuses a path of another item with kPathInLibrary.
[[nodiscard]] Result<void> relink_video_path(const db::DbPool& pool, std::int64_t id,
                                             const std::string& new_path);
// Whether a canonical path is one of the library's files (path or a derived path, of any row),
// verbatim or as the canonical form of a stored path. Never fails: any failure answers false.
[[nodiscard]] bool is_library_path(const db::DbPool& pool, const std::filesystem::path& canonical);
// Whether a canonical path is the audio clip of a sentence card (cut from library media when the
// card was mined), verbatim or as the canonical form of the stored path. Never fails: any
// failure answers false.
[[nodiscard]] bool is_sentence_clip_path(const db::DbPool& pool,
                                         const std::filesystem::path& canonical);

// ---- Folders and labels

[[nodiscard]] Result<std::vector<Folder>> folders_with_counts(const db::DbPool& pool);
[[nodiscard]] Result<std::int64_t> insert_folder(const db::DbPool& pool, const std::string& name,
                                                 const std::optional<std::string>& color);
[[nodiscard]] Result<void> set_folder_name(const db::DbPool& pool, std::int64_t id,
                                           const std::string& name);
[[nodiscard]] Result<void> delete_folder_row(const db::DbPool& pool, std::int64_t id);
[[nodiscard]] Result<void> update_video_folder(const db::DbPool& pool, std::int64_t video_id,
                                               std::optional<std::int64_t> folder_id);
[[nodiscard]] Result<void> update_videos_folder(const db::DbPool& pool,
                                                const std::vector<std::int64_t>& video_ids,
                                                std::optional<std::int64_t> folder_id);
[[nodiscard]] Result<std::vector<Label>> labels_with_counts(const db::DbPool& pool);
// The id of the label of that exact name: a new one at the end of the order, or the existing
// one unchanged (its colour and place kept).
[[nodiscard]] Result<std::int64_t> insert_label(const db::DbPool& pool, const std::string& name,
                                                const std::optional<std::string>& color);
[[nodiscard]] Result<void> set_label_name(const db::DbPool& pool, std::int64_t id,
                                          const std::string& name);
[[nodiscard]] Result<void> update_label_color(const db::DbPool& pool, std::int64_t id,
                                              const std::optional<std::string>& color);
// Gives each listed label its 0-based position as sort_order; others keep theirs.
[[nodiscard]] Result<void> reorder_labels(const db::DbPool& pool,
                                          const std::vector<std::int64_t>& ids);
[[nodiscard]] Result<void> delete_label_row(const db::DbPool& pool, std::int64_t id);
[[nodiscard]] Result<void> add_video_label(const db::DbPool& pool, std::int64_t video_id,
                                           std::int64_t label_id);
[[nodiscard]] Result<void> remove_video_label(const db::DbPool& pool, std::int64_t video_id,
                                              std::int64_t label_id);
// The batch operations run in one transaction: every item changes, or none does. An empty list
// succeeds without touching the database.
[[nodiscard]] Result<void> label_videos(const db::DbPool& pool,
                                        const std::vector<std::int64_t>& video_ids,
                                        std::int64_t label_id);
[[nodiscard]] Result<void> unlabel_videos(const db::DbPool& pool,
                                          const std::vector<std::int64_t>& video_ids,
                                          std::int64_t label_id);

// ---- Deleting an item

// Fails with kSentinelRefusal when the row exists and its kind is not 'media'.
[[nodiscard]] Result<void> ensure_not_sentinel(db::Connection& conn, std::int64_t id);
// The counts and whether the activated media file exists; `total_disk_bytes` is left 0.
[[nodiscard]] Result<DeletionImpact> deletion_impact(const db::DbPool& pool, std::int64_t id);
// Deletes the item and its dependants in one transaction, keeping its vocabulary cards (moved
// to the 'detached' row by hooks.cards) and its note (given a title by hooks.notes). Returns the
// note's id, if it had one.
[[nodiscard]] Result<std::optional<std::int64_t>> delete_video_rows(const db::DbPool& pool,
                                                                    std::int64_t id,
                                                                    const ItemDeletionHooks& hooks);

// The title a note keeps when its item goes: the trimmed title, else the trimmed file stem of
// `path`, else "Untitled note".
[[nodiscard]] std::string note_display_title(const std::string& title, const std::string& path);

}  // namespace vellumora::media
