#pragma once
// When a study note's rows in the memory index are rebuilt: every change of a note asks for a
// re-index, which runs once, `delay` (5 s) after the last request of a burst; moving a note to
// the trash removes its rows at once; deleting a library item removes the note rows an older
// release stored under the item's id. Scheduling returns at once and never fails; the work runs
// on the runtime and is logged by the index writer (search/memory).
//
// Each request takes the next value of one counter; the latest value per note is kept in a map
// under one lock held only for a single insert, lookup or removal. A delayed task that wakes to
// find a newer value for its note does nothing. Requests pending at exit are dropped: the note is
// brought up to date by its next change.
//
// The work needs AppState, MemoryState and TextEmbedding; when one of them is not registered
// (early in start-up) the task ends quietly.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "media/note_hooks.hpp"
#include "notes/records.hpp"

namespace vellumora {
class App;
}

namespace vellumora::search {

inline constexpr std::chrono::milliseconds kNoteIndexDelay{5000};

class NoteIndexer final : public media::NoteMaintenance,
                          public std::enable_shared_from_this<NoteIndexer> {
  public:
    explicit NoteIndexer(App& app, std::chrono::milliseconds delay = kNoteIndexDelay);

    void schedule_note_reindex(std::int64_t note_id) override;
    void schedule_note_unindex(std::int64_t note_id);
    void schedule_legacy_note_cleanup(std::int64_t video_id) override;

    [[nodiscard]] bool note_generation_current(std::int64_t note_id, std::uint64_t generation);
    void clear_note_generation(std::int64_t note_id, std::uint64_t generation);

    // How many index runs have ended (for tests and diagnostics).
    [[nodiscard]] std::uint64_t runs() const { return finished_runs.load(); }

  private:
    std::uint64_t request(std::int64_t note_id);
    // Runs the index writer for the note; false when a state object is missing.
    bool run_index(std::int64_t note_id);

    App& app;
    std::chrono::milliseconds delay;
    std::atomic<std::uint64_t> generation{0};
    std::mutex lock;
    std::unordered_map<std::int64_t, std::uint64_t> pending;
    std::atomic<std::uint64_t> finished_runs{0};
};

// Tells the page that the back end changed a note: "note-changed" with {note_id, video_id, rev}.
// A payload that cannot be written is logged ("emit {} for note {}: {}") and dropped.
void emit_note_changed(App& app, const notes::Note& note);
// "note-trashed" with {note_id}.
void emit_note_trashed(App& app, std::int64_t note_id);

}  // namespace vellumora::search
