/*
 * Builds the JSON payload of a note event and emits it to the page. Both public functions fill a
 * small record and share one template, which adds the note id to the log line on failure.
 */
#include "notes/note_events.hpp"

#include "app/app.hpp"
#include "core/json_writer.hpp"
#include "core/logging.hpp"

namespace vellumora::notes {
namespace {

constexpr const char* kLogTarget = "vellumora_lib::memory";

template <class Payload>
void emit_payload(App& app, std::string_view event, std::int64_t note_id, const Payload& p) {
    JsonWriter w;
    w.value(p);
    auto text = std::move(w).finish();
    if (!text) {
        // A lost event is only logged, so callers get no sign of it.
        logging::warn(kLogTarget, "emit {} for note {}: {}", event, note_id, text.error().text());
        return;
    }
    app.emit_raw(event, std::move(*text));
}

}  // namespace

void emit_note_changed(App& app, const Note& note) {
    emit_payload(app, "note-changed", note.id, NoteChanged{note.id, note.video_id, note.rev});
}

void emit_note_trashed(App& app, std::int64_t note_id) {
    emit_payload(app, "note-trashed", note_id, NoteTrashed{note_id});
}

}  // namespace vellumora::notes
