/*
 * Turns note changes into background index work, with a map of each note's latest request number
 * deciding which delayed task still counts. Re-index and unindex both take a number through
 * request() and end in run_index(); legacy cleanup bypasses the numbers and deletes by filter.
 */
#include "search/notes_index.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "core/logging.hpp"
#include "search/media_search.hpp"
#include "search/memory.hpp"
#include "search/text_embed.hpp"

namespace vellumora::search {
namespace {

constexpr const char* kLogTarget = "vellumora_lib::memory";

}  // namespace

NoteIndexer::NoteIndexer(App& a, std::chrono::milliseconds d) : app(a), delay(d) {}

std::uint64_t NoteIndexer::request(std::int64_t note_id) {
    // The counter starts at 0, so two quick edits of one note get 1 and 2; the task holding 1
    // wakes, finds 2 and leaves.
    const std::uint64_t g = generation.fetch_add(1) + 1;
    std::scoped_lock guard(lock);
    pending[note_id] = g;
    return g;
}

bool NoteIndexer::note_generation_current(std::int64_t note_id, std::uint64_t g) {
    std::scoped_lock guard(lock);
    auto it = pending.find(note_id);
    return it != pending.end() && it->second == g;
}

void NoteIndexer::clear_note_generation(std::int64_t note_id, std::uint64_t g) {
    std::scoped_lock guard(lock);
    auto it = pending.find(note_id);
    // Erases only its own number, so a request made while the index ran keeps its entry and its
    // delayed task still runs.
    if (it != pending.end() && it->second == g) pending.erase(it);
}

bool NoteIndexer::run_index(std::int64_t note_id) {
    const auto& embedding = app.state<TextEmbedding>();
    if (!embedding.embedder) return false;
    (void)index_study_note(app.state<MemoryState>(), note_id, app.state<AppState>().db,
                           EmbedContext{app.runtime(), embedding.embedder});
    // Counts failed writes too, since the writer's result is dropped.
    ++finished_runs;
    return true;
}

void NoteIndexer::schedule_note_reindex(std::int64_t note_id) {
    const std::uint64_t g = request(note_id);
    // The captured pointer keeps the indexer alive until the task ends; the object must already be
    // owned by a shared_ptr.
    auto self = shared_from_this();
    app.runtime().spawn_after(delay, [self, note_id, g] {
        if (!self->note_generation_current(note_id, g)) return;
        if (!self->run_index(note_id)) return;
        self->clear_note_generation(note_id, g);
    });
}

void NoteIndexer::schedule_note_unindex(std::int64_t note_id) {
    // Taking a new number makes any re-index still waiting for this note stale.
    const std::uint64_t g = request(note_id);
    auto self = shared_from_this();
    app.runtime().spawn([self, note_id, g] {
        (void)self->run_index(note_id);
        self->clear_note_generation(note_id, g);
    });
}

void NoteIndexer::schedule_legacy_note_cleanup(std::int64_t video_id) {
    auto self = shared_from_this();
    app.runtime().spawn([self, video_id] {
        const auto& memory = self->app.state<MemoryState>();
        if (auto d = delete_by_filter(memory.folder, legacy_note_rows_filter(video_id)); !d) {
            logging::warn(kLogTarget, "memory: deleting legacy note rows of video {} failed: {}",
                          video_id, d.error().text());
        }
    });
}

}  // namespace vellumora::search
