#pragma once
// The study notes of the vocabulary screens over the notes store: vocabulary::StudyNotes, which
// the notes area registers. A save that wrote the note's body announces it ("note-changed") and
// asks for its re-indexing through media::NoteMaintenance, as every other note change does, so
// the memory search and an open editor follow it; a save that changed nothing sends nothing.

#include <memory>

#include "vocabulary/study_notes.hpp"

namespace vellumora {
class App;
}

namespace vellumora::notes {

// Looks AppState and media::NoteMaintenance up on each save (the notes' entry in the areas table
// declares the second needed). Safe from any thread.
[[nodiscard]] std::shared_ptr<vocabulary::StudyNotes> stored_study_notes(App& app);

}  // namespace vellumora::notes
