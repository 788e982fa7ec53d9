#pragma once
// The notes store: every statement on the `notes` table (its migration steps, the note list, the
// trash, revision-checked saves, AI-added sections, the purge of old trashed notes) and the small
// text functions that turn note HTML into plain text for previews, search and indexing.
//
// Each pool-level operation checks one connection out of the pool for its whole length and gives
// it back before it returns; errors are the store's own texts below or the database's. Only
// restore_note opens a transaction; the other writes are single statements whose conditions
// (the revision, deleted_at) keep them right when another writer runs in between. Safe from any
// thread.
//
// The store's texts ({} is the note id): "a note title cannot be empty", "note {} not found",
// "note {} is in the Trash", "note {} is not in the Trash", "note {} is linked to a video; its
// title follows its video", "note {} missing after restore", "note {} missing after insert",
// "note for video {} missing after create" (the item id).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "notes/records.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::notes {

// The title under which a note is listed, searched and indexed: its own title when present and
// not blank (as stored, untrimmed); otherwise the item's title trimmed, else the item file's stem,
// else "Untitled note" (a missing item counts as an empty title and path).
[[nodiscard]] std::string note_list_title(const std::optional<std::string>& own_title,
                                          const std::optional<std::string>& item_title,
                                          const std::optional<std::string>& item_path);

// The text of an HTML fragment: everything between "<" and ">" dropped (the ">" is never kept,
// even outside a tag), then unescape_html_entities. White space is left as it is.
[[nodiscard]] std::string strip_html_tags(std::string_view html);
// Replaces, in this order, "&lt;", "&gt;", "&quot;", "&#39;", "&#x27;", "&nbsp;", "&#160;" and
// last "&amp;", so an escaped entity such as "&amp;lt;" is decoded once, to "&lt;".
[[nodiscard]] std::string unescape_html_entities(std::string_view text);
// The plain text of a note body for its list preview: line feeds at the ends of block elements
// and at line breaks, entities decoded, every line trimmed, empty lines dropped. A ">" outside a
// tag is kept.
[[nodiscard]] std::string note_plain_text(std::string_view body);

// ---- Reading

[[nodiscard]] Result<std::optional<Note>> get_note(const db::DbPool& pool, std::int64_t id);
[[nodiscard]] Result<std::optional<Note>> get_note_by_id(db::Connection& conn, std::int64_t id);
[[nodiscard]] Result<std::optional<Note>> load_note_for_video(const db::DbPool& pool,
                                                              std::int64_t video_id);
[[nodiscard]] Result<std::optional<Note>> get_note_by_video(db::Connection& conn,
                                                            std::int64_t video_id);

// Live notes, most recently updated first (ties: higher id first). A query (trimmed; blank
// means none) keeps the notes whose display title or plain text contains it, both lower-cased
// with full Unicode rules. Previews are the first 600 characters of the plain text.
[[nodiscard]] Result<std::vector<NoteListItem>> list_notes(const db::DbPool& pool,
                                                           const std::optional<std::string>& query);
// Trashed notes, most recently trashed first (ties: higher id first).
[[nodiscard]] Result<std::vector<NoteListItem>> list_trashed_notes(const db::DbPool& pool);

// Live notes (one, or all by id when `id` is none) with their display titles.
[[nodiscard]] Result<std::vector<NoteForIndex>> notes_for_index(const db::DbPool& pool,
                                                                std::optional<std::int64_t> id);

// The notes of items with a non-empty body, newest item first (ties: higher item id first).
struct VideoNoteText {
    std::int64_t video_id = 0;
    std::string video_title;
    std::string body;
};
[[nodiscard]] Result<std::vector<VideoNoteText>> notes_with_video_titles(const db::DbPool& pool);

// ---- Writing (`now` is the caller's now_ms)

// The item's note, created empty (revision 0) when it has none; an existing note is returned
// unchanged. An internal item is refused with the sentinel text of the library store.
[[nodiscard]] Result<Note> create_note_for_video(const db::DbPool& pool, std::int64_t video_id,
                                                 std::int64_t now);
[[nodiscard]] Result<Note> create_note_for_video(db::Connection& conn, std::int64_t video_id,
                                                 std::int64_t now);
// A standalone note titled with the trimmed title, or "Untitled note" when nothing is left.
[[nodiscard]] Result<Note> create_standalone_note(const db::DbPool& pool, std::string_view title,
                                                  std::string_view body, std::int64_t now);
// The compare-and-set save: "conflict" with the stored body and revision when `base_rev` is not
// the stored one (or another writer won the race); "saved" with the stored revision and time,
// writing nothing, when the body is unchanged; otherwise writes and answers base_rev + 1, now.
[[nodiscard]] Result<NoteSaveResult> save_note(const db::DbPool& pool, std::int64_t id,
                                               std::string_view body, std::int64_t base_rev,
                                               std::int64_t now);
// Only a live standalone note takes a new (trimmed) title; the revision is not raised.
[[nodiscard]] Result<Note> rename_note(const db::DbPool& pool, std::int64_t id,
                                       std::string_view title, std::int64_t now);
// Moves a live note to the trash (a linked note keeps the title it was shown under and
// remembers its item). False for a missing or already trashed note.
[[nodiscard]] Result<bool> trash_note(const db::DbPool& pool, std::int64_t id, std::int64_t now);
// Brings a trashed note back, onto its former item when that item exists and has no note, else
// as a standalone note; in one transaction.
[[nodiscard]] Result<NoteRestoreResult> restore_note(const db::DbPool& pool, std::int64_t id);
// Deletes a trashed note; a live note fails with "note {} is not in the Trash"; a missing note
// gives false.
[[nodiscard]] Result<bool> delete_note_forever(const db::DbPool& pool, std::int64_t id);
// Deletes every trashed note and answers their ids.
[[nodiscard]] Result<std::vector<std::int64_t>> empty_note_trash(const db::DbPool& pool);
// Appends an AI-added section holding `html` (unescaped) to the item's note, creating the note
// (revision 1) when the item has none; answers the note, or none (writing nothing) when the HTML
// has no visible text.
[[nodiscard]] Result<std::optional<Note>> append_to_video_note(const db::DbPool& pool,
                                                               std::int64_t video_id,
                                                               std::string_view html,
                                                               AiSource source, std::int64_t now);
// The item editor's save: nothing for an unknown item or for an empty editor on an item without
// a note; an unchanged body keeps its revision; otherwise the body is stored and the revision
// raised (a new note starts at 1). Answers the note as stored when this save wrote it, none when
// it wrote nothing. Run it in a writing transaction so the answer is the save's own.
[[nodiscard]] Result<std::optional<Note>> save_video_note(db::Connection& conn,
                                                          std::int64_t video_id,
                                                          std::string_view body, std::int64_t now);
// Empties the note_embeddings table.
[[nodiscard]] Result<void> clear_note_embeddings(const db::DbPool& pool);

// The section element that append_to_video_note appends.
[[nodiscard]] std::string ai_section(std::string_view html, AiSource source, std::int64_t now);

// ---- Upkeep and migration

// When `notes` does not exist yet: creates it with its index and copies every media item's
// non-empty study note into it (revision 0, both times the item's creation time in
// milliseconds, or now when that cannot be read), verifies the copy and commits, all in one
// transaction. Fails with "notes migration verification failed: expected {}, copied {}, {} differ"
// when the copy does not match, after rolling back. Does nothing when the table exists. The
// legacy column is left as it is.
[[nodiscard]] Result<void> migrate_study_notes_to_notes(db::Connection& conn);

// Adds `deleted_at` and then `trashed_from_video_id` to `notes` when missing. Running it again
// changes nothing.
[[nodiscard]] Result<void> migrate_notes_columns(db::Connection& conn);

// Deletes the notes that went to the trash before `cutoff_ms` (milliseconds since 1970; notes
// that are not in the trash are never touched) and returns how many were deleted.
[[nodiscard]] Result<std::int64_t> purge_old_trashed_notes(const db::DbPool& pool,
                                                           std::int64_t cutoff_ms);

// What a library item's deletion keeps of its notes, on the deletion's connection and inside its
// transaction: the item's note embeddings go and its note (which outlives the item) is titled
// `title`. The note's id, or none when the item has none.
[[nodiscard]] Result<std::optional<std::int64_t>> keep_item_note(db::Connection& conn,
                                                                 std::int64_t video_id,
                                                                 const std::string& title);

}  // namespace vellumora::notes
