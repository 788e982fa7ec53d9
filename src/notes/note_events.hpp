#pragma once
// The events that tell the page the back end changed a note, so an editor open on it reloads
// instead of overwriting the new body with its next autosave. Safe from any thread.

#include <cstdint>

#include "notes/records.hpp"

namespace vellumora {
class App;
}

namespace vellumora::notes {

// "note-changed" with {note_id, video_id, rev}. A payload that cannot be written is logged
// ("emit {} for note {}: {}") and dropped.
void emit_note_changed(App& app, const Note& note);
// "note-trashed" with {note_id}.
void emit_note_trashed(App& app, std::int64_t note_id);

}  // namespace vellumora::notes
