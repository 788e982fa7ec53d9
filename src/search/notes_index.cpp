#include "search/notes_index.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "core/json_writer.hpp"
#include "core/logging.hpp"
#include "search/media_search.hpp"
#include "search/memory.hpp"
#include "search/text_embed.hpp"

namespace vellumora::search {
namespace {

constexpr const char* kLogTarget = "vellumora_lib::memory";

template <class Payload>
void emit_payload(App& app, std::string_view event, std::int64_t note_id, const Payload& p) {
    JsonWriter w;
    w.value(p);
    auto text = std::move(w).finish();
    if (!text) {
        logging::warn(kLogTarget, "emit {} for note {}: {}", event, note_id, text.error().text());
        return;
    }
    app.emit_raw(event, std::move(*text));
}

}  // namespace

void emit_note_changed(App& app, const notes::Note& note) {
    emit_payload(app, "note-changed", note.id,
                 notes::NoteChanged{note.id, note.video_id, note.rev});
}

void emit_note_trashed(App& app, std::int64_t note_id) {
    emit_payload(app, "note-trashed", note_id, notes::NoteTrashed{note_id});
}

NoteIndexer::NoteIndexer(App& a, std::chrono::milliseconds d) : app(a), delay(d) {}

std::uint64_t NoteIndexer::request(std::int64_t note_id) {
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
    if (it != pending.end() && it->second == g) pending.erase(it);
}

bool NoteIndexer::run_index(std::int64_t note_id) {
    auto state = app.states().try_get<AppState>();
    auto memory = app.states().try_get<MemoryState>();
    auto embedding = app.states().try_get<TextEmbedding>();
    if (!state || !memory || !embedding || !embedding->embedder) return false;
    (void)index_study_note(memory->path, note_id, state->db,
                           EmbedContext{app.runtime(), embedding->embedder});
    ++finished_runs;
    return true;
}

void NoteIndexer::schedule_note_reindex(std::int64_t note_id) {
    const std::uint64_t g = request(note_id);
    auto self = shared_from_this();
    app.runtime().spawn_after(delay, [self, note_id, g] {
        if (!self->note_generation_current(note_id, g)) return;
        if (!self->run_index(note_id)) return;
        self->clear_note_generation(note_id, g);
    });
}

void NoteIndexer::schedule_note_unindex(std::int64_t note_id) {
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
        auto memory = self->app.states().try_get<MemoryState>();
        if (!memory) return;
        if (auto d = delete_by_filter(memory->path, legacy_note_rows_filter(video_id)); !d) {
            logging::warn(kLogTarget, "memory: deleting legacy note rows of video {} failed: {}",
                          video_id, d.error().text());
        }
    });
}

}  // namespace vellumora::search
