/*
 * Carries the note commands from the page to the notes code, which works on the database and does
 * the actual reading and writing. The commands that change a note then do the follow-up work here:
 * saving, appending, renaming and restoring schedule a search re-index, while trashing schedules a
 * removal from the index. Appending, trashing and restoring also emit an event. The follow-up
 * comes after the database call has succeeded, so a failed change announces and schedules nothing.
 */
#include "commands/notes.hpp"

#include <algorithm>
#include <memory>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "core/time.hpp"
#include "notes/note_events.hpp"
#include "notes/notes.hpp"
#include "notes/records.hpp"
#include "search/notes_index.hpp"

namespace vellumora {

// Lets the "source" argument of note_append_to_video be read by the notes code's own reader, whose
// error text goes back unchanged.
template <>
struct ArgReader<notes::AiSource> {
    static std::expected<notes::AiSource, std::string> read(const Json& v) {
        return notes::read_ai_source(v);
    }
};

}  // namespace vellumora

namespace vellumora::commands {
namespace {

using notes::Note;

// The timestamp for note changes, held at 0 or above so that a clock set before the epoch cannot
// give a negative time.
std::int64_t now() { return std::max<std::int64_t>(now_ms(), 0); }

// Only schedules the work, so the calling command does not wait for the index to be rebuilt. The
// indexer comes from the app's state, which is why commands that re-index need app as an argument.
void reindex(App& app, std::int64_t note_id) {
    app.state<search::NoteIndexer>().schedule_note_reindex(note_id);
}

Result<std::optional<Note>> note_for_video(AppState& state, std::int64_t video_id) {
    return notes::load_note_for_video(state.db, video_id);
}

Result<Note> note_create_for_video(AppState& state, std::int64_t video_id) {
    return notes::create_note_for_video(state.db, video_id, now());
}

Result<notes::NoteSaveResult> note_save(App& app, AppState& state, std::int64_t id,
                                        std::string body, std::int64_t base_rev) {
    auto saved = TRY(notes::save_note(state.db, id, body, base_rev, now()));
    // Re-indexes only when the save went through and moved the revision. With a base revision of
    // 4, a saved result at 5 schedules the note, while one still at 4 does not; any other kind is
    // returned to the page with no index work.
    if (saved.kind == notes::NoteSaveResult::Kind::Saved && saved.rev != base_rev) reindex(app, id);
    return saved;
}

Result<std::optional<Note>> note_append_to_video(App& app, AppState& state, std::int64_t video_id,
                                                 std::string html, notes::AiSource source) {
    auto note = TRY(notes::append_to_video_note(state.db, video_id, html, source, now()));
    // The append may succeed without yielding a note. Then there is nothing to announce or index,
    // and the empty value goes back to the page.
    if (note) {
        // The text was changed by the back end and not by the editor, so the page has to be told;
        // note_save sends no such event.
        notes::emit_note_changed(app, *note);
        reindex(app, note->id);
    }
    return note;
}

Result<std::vector<notes::NoteListItem>> notes_list(AppState& state,
                                                    std::optional<std::string> query) {
    return notes::list_notes(state.db, query);
}

Result<std::optional<Note>> note_get(AppState& state, std::int64_t id) {
    return notes::get_note(state.db, id);
}

Result<Note> note_create_standalone(AppState& state, std::string title) {
    // A standalone note starts with a title and an empty body.
    return notes::create_standalone_note(state.db, title, "", now());
}

Result<Note> note_rename(App& app, AppState& state, std::int64_t id, std::string title) {
    auto note = TRY(notes::rename_note(state.db, id, title, now()));
    // The body is unchanged, but the new title calls for a re-index too.
    reindex(app, id);
    return note;
}

Result<bool> note_trash(App& app, AppState& state, std::int64_t id) {
    const bool trashed = TRY(notes::trash_note(state.db, id, now()));
    // False is a normal answer, not an error: nothing was trashed, so the index is left alone and
    // no event goes out.
    if (trashed) {
        app.state<search::NoteIndexer>().schedule_note_unindex(id);
        notes::emit_note_trashed(app, id);
    }
    return trashed;
}

Result<notes::NoteRestoreResult> note_restore(App& app, AppState& state, std::int64_t id) {
    auto restored = TRY(notes::restore_note(state.db, id));
    notes::emit_note_changed(app, restored.note);
    // Trashing took the note out of the index, so restoring must schedule it again or searches
    // would not find it.
    reindex(app, restored.note.id);
    return restored;
}

Result<bool> note_delete_forever(AppState& state, std::int64_t id) {
    return notes::delete_note_forever(state.db, id);
}

Result<std::vector<std::int64_t>> notes_empty_trash(AppState& state) {
    return notes::empty_note_trash(state.db);
}

Result<std::vector<notes::NoteListItem>> notes_trash_list(AppState& state) {
    return notes::list_trashed_notes(state.db);
}

}  // namespace

// Each list of names follows the order of the function's parameters; "id" and "baseRev" in
// note_save are both whole numbers, so a swap there would compile unnoticed.
void register_notes_commands(CommandRegistry& r) {
    r.add_async("note_for_video", {"state", "videoId"}, note_for_video);
    r.add_async("note_create_for_video", {"state", "videoId"}, note_create_for_video);
    r.add_async("note_save", {"app", "state", "id", "body", "baseRev"}, note_save);
    r.add_async("note_append_to_video", {"app", "state", "videoId", "html", "source"},
                note_append_to_video);
    r.add_async("notes_list", {"state", "query"}, notes_list);
    r.add_async("note_get", {"state", "id"}, note_get);
    r.add_async("note_create_standalone", {"state", "title"}, note_create_standalone);
    r.add_async("note_rename", {"app", "state", "id", "title"}, note_rename);
    r.add_async("note_trash", {"app", "state", "id"}, note_trash);
    r.add_async("note_restore", {"app", "state", "id"}, note_restore);
    r.add_async("note_delete_forever", {"state", "id"}, note_delete_forever);
    r.add_async("notes_empty_trash", {"state"}, notes_empty_trash);
    r.add_async("notes_trash_list", {"state"}, notes_trash_list);
}

}  // namespace vellumora::commands
