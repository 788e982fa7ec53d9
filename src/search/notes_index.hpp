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
// The work uses AppState and the search area's MemoryState and TextEmbedding, all registered
// before any command runs; without an embedder the task ends quietly.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "media/note_hooks.hpp"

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
    // Runs the index writer for the note; false without an embedder.
    bool run_index(std::int64_t note_id);

    App& app;
    std::chrono::milliseconds delay;
    std::atomic<std::uint64_t> generation{0};
    std::mutex lock;
    std::unordered_map<std::int64_t, std::uint64_t> pending;
    std::atomic<std::uint64_t> finished_runs{0};
};

}  // namespace vellumora::search
