/*
 * Keeps pieces of study notes in the vector store in step with the notes, and reads and writes the
 * SQLite ledger `subtitle_memory` that records which subtitle windows are indexed. Re-indexing a
 * note runs under that note's mutex and goes from the database through tag stripping, cutting and
 * embedding to `write_records`; old rows go first, because writing appends. The ledger functions
 * take a connection from the pool and touch the main database alone, so a change to a video's rows
 * in the vector store has to be mirrored in the ledger by the caller. The stale-video report is
 * derived from the ledger and the subtitles, without opening the vector store.
 */
#include "search/memory.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "core/json_writer.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "notes/notes.hpp"
#include "search/chunking.hpp"

namespace vellumora::search {
namespace {

using db::Statement;

constexpr const char* kLogTarget = "vellumora_lib::memory";
constexpr std::size_t kNotePieceChars = 800;
// The parameters are id, video, title, start, end, text; both upsert functions bind them in this
// order, so a change here must be made in both calls. An existing row with the same id is replaced
// whole, not merged.
constexpr std::string_view kUpsertLedgerRow =
    "INSERT OR REPLACE INTO subtitle_memory (id, video_id, video_title, start_time, end_time, "
    "text) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

}  // namespace

// `operator[]` makes an empty slot for a new id, which is then filled once; later calls with that
// id get the same mutex, as slots are not erased here. `lock` guards just the map and is released
// on return: the mutex handed out is not locked yet, so a long indexing run does not hold up
// lookups for other ids.
std::shared_ptr<std::mutex> MemoryWriteLocks::note(std::int64_t note_id) {
    std::scoped_lock guard(lock);
    auto& slot = notes[note_id];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

// Works as `note` does but on its own map, so note 5 and video 5 have different mutexes and do not
// block each other.
std::shared_ptr<std::mutex> MemoryWriteLocks::video(std::int64_t video_id) {
    std::scoped_lock guard(lock);
    auto& slot = videos[video_id];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

// The id pattern must match at the start, so rows with the older "snote_" ids are left out even if
// their source_id is the same. The id is a formatted integer and needs no quoting.
std::string note_rows_filter(std::int64_t note_id) {
    return fmt::format("source_type = 'study_note' AND source_id = {} AND id LIKE 'note_%'",
                       note_id);
}

// The older ids carry the video's id, not the note's, so this selects the old rows of the whole
// video.
std::string legacy_note_rows_filter(std::int64_t video_id) {
    return fmt::format("source_type = 'study_note' AND id LIKE 'snote_{}_c%'", video_id);
}

std::string subtitle_memory_filter(std::int64_t video_id) {
    return fmt::format("source_type = 'subtitle_memory' AND video_id = {}", video_id);
}

// The piece counter restarts for each note: note 7 with three pieces gives note_7_c0, note_7_c1
// and note_7_c2. Start and end times stay 0. A note that yields no pieces adds no rows.
std::vector<MediaSearchRow> study_note_rows(const std::vector<notes::NoteForIndex>& notes) {
    std::vector<MediaSearchRow> out;
    for (const auto& note : notes) {
        // Trimming comes after stripping, since removing tags can leave white space at the ends.
        const std::string text = trim_unicode(notes::strip_html_tags(note.body));
        const auto pieces = text_pieces(text, kNotePieceChars);
        for (std::size_t n = 0; n < pieces.size(); ++n) {
            MediaSearchRow row;
            row.id = fmt::format("note_{}_c{}", note.id, n);
            row.source_type = "study_note";
            row.source_id = note.id;
            row.video_id = note.video_id.value_or(0);
            row.video_title = note.title;
            row.text = pieces[n];
            out.push_back(std::move(row));
        }
    }
    return out;
}

std::pair<std::size_t, std::size_t> index_study_note(const MemoryState& store, std::int64_t note_id,
                                                     const db::DbPool& pool,
                                                     const EmbedContext& ctx) {
    const vector_db::StoreFolder& folder = store.folder;
    // `lock` is declared before `guard`, so the mutex is released before this reference to it is
    // dropped. Held to the end, it keeps two runs for one note from both deleting and then both
    // appending, which would leave its pieces twice.
    auto lock = store.locks->note(note_id);
    std::scoped_lock guard(*lock);

    auto found = notes::notes_for_index(pool, note_id);
    if (!found) {
        logging::error(kLogTarget, "memory: notes_for_index failed for note {}: {}", note_id,
                       found.error().text());
        return {0, 0};
    }
    // Deletion comes before the check for rows, so a note that no longer yields text also loses
    // its old pieces. A failed delete is logged and the run goes on.
    if (auto d = delete_by_filter(folder, note_rows_filter(note_id)); !d) {
        logging::warn(kLogTarget, "memory: deleting rows of note {} failed: {}", note_id,
                      d.error().text());
    }
    if (!found->empty() && found->front().video_id) {
        const std::int64_t video = *found->front().video_id;
        if (auto d = delete_by_filter(folder, legacy_note_rows_filter(video)); !d) {
            logging::warn(kLogTarget, "memory: deleting legacy note rows of video {} failed: {}",
                          video, d.error().text());
        }
    }
    auto rows = study_note_rows(*found);
    if (rows.empty()) return {0, 0};

    auto embedded = embed_media_search_batch(ctx, std::move(rows));
    // Kept apart because every later return reports it. With 5 pieces of which 1 cannot be
    // embedded, success gives {4, 1} and a failed write gives {0, 5}.
    const std::size_t failed = embedded.failed;
    if (embedded.pairs.empty()) return {0, failed};

    // Embedding takes time: the note may have gone to the trash meanwhile.
    {
        // The block gives up the connection before the vector store is written.
        auto conn = db::db_conn(pool);
        if (!conn) {
            logging::error(kLogTarget, "memory: re-checking note {} failed: {}", note_id,
                           conn.error().text());
            return {0, failed};
        }
        auto note = notes::get_note_by_id(**conn, note_id);
        if (!note) {
            logging::error(kLogTarget, "memory: re-checking note {} failed: {}", note_id,
                           note.error().text());
            return {0, failed};
        }
        // Pieces dropped because the note is gone or in the trash are not counted as failed; only
        // the embedding failures are.
        if (!*note || (*note)->deleted_at) return {0, failed};
    }

    std::vector<MediaSearchRow> ready;
    ready.reserve(embedded.pairs.size());
    for (auto& [row, vec] : embedded.pairs) {
        row.embedding = std::move(vec);
        ready.push_back(std::move(row));
    }
    if (auto w = write_records(folder, ready, ctx.embedder->spec().name); !w) {
        logging::error(kLogTarget, "memory: writing note {} failed: {}", note_id, w.error().text());
        return {0, failed + ready.size()};
    }
    return {ready.size(), failed};
}

// The two counts are queried separately, so one can fail and stay 0 while the other is filled.
// Without a connection both are 0, which looks the same as an empty ledger.
SubtitleMemoryCounts subtitle_memory_counts(const db::DbPool& pool) {
    SubtitleMemoryCounts out;
    auto conn = db::db_conn(pool);
    if (!conn) return out;
    if (auto n = (*conn)->query_scalar<std::int64_t>("SELECT COUNT(*) FROM subtitle_memory")) {
        out.rows = n->value_or(0);
    }
    if (auto n = (*conn)->query_scalar<std::int64_t>(
            "SELECT COUNT(DISTINCT video_id) FROM subtitle_memory")) {
        out.videos = n->value_or(0);
    }
    return out;
}

Result<void> upsert_subtitle_memory(const db::DbPool& pool, std::string_view id,
                                    std::int64_t video_id, std::string_view title,
                                    double start_time, double end_time, std::string_view text) {
    auto conn = TRY(db::db_conn(pool));
    TRY(conn->execute(kUpsertLedgerRow, id, video_id, title, start_time, end_time, text));
    return {};
}

Result<void> upsert_subtitle_memory_rows(const db::DbPool& pool,
                                         std::span<const MediaSearchRow> rows) {
    if (rows.empty()) return {};
    auto conn = TRY(db::db_conn(pool));
    // A failing row returns through TRY before `commit`, so the rows written ahead of it are not
    // kept.
    auto tx = TRY(db::Transaction::begin(*conn));
    for (const auto& r : rows) {
        TRY(conn->execute(kUpsertLedgerRow, r.id, r.video_id, r.video_title, r.start_time,
                          r.end_time, r.text));
    }
    TRY(tx.commit());
    return {};
}

// The join drops videos without cues, and since the ledger is looked at only through EXISTS,
// COUNT(s.id) stays the plain number of cues. WHERE lets through videos with no ledger row or with
// at least one old id, so any row found by CASE means "outdated": one old id among many new ones
// is enough. The ESCAPE clause makes the underscore literal; otherwise it would match any
// character before the "c".
Result<std::vector<StaleVideo>> stale_memory_videos(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    return conn->query_rows(
        "SELECT v.id, v.title, COUNT(s.id), CASE WHEN EXISTS (SELECT 1 FROM subtitle_memory m "
        "WHERE m.video_id = v.id) THEN 'outdated' ELSE 'missing' END FROM videos v JOIN "
        "subtitles s ON s.video_id = v.id WHERE NOT EXISTS (SELECT 1 FROM subtitle_memory m "
        "WHERE m.video_id = v.id) OR EXISTS (SELECT 1 FROM subtitle_memory m WHERE m.video_id = "
        "v.id AND m.id NOT LIKE '%\\_c%' ESCAPE '\\') GROUP BY v.id ORDER BY COUNT(s.id) DESC, "
        "v.id ASC",
        [](const Statement& s) {
            return StaleVideo{s.get<std::int64_t>(0), s.get<std::string>(1), s.get<std::int64_t>(2),
                              s.get<std::string>(3)};
        });
}

Result<std::vector<LedgerRow>> subtitle_memory_rows(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    return conn->query_rows(
        "SELECT id, video_id, video_title FROM subtitle_memory", [](const Statement& s) {
            return LedgerRow{s.get<std::string>(0), s.get<std::int64_t>(1), s.get<std::string>(2)};
        });
}

Result<std::vector<std::int64_t>> indexed_memory_videos(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    return conn->query_rows("SELECT DISTINCT video_id FROM subtitle_memory",
                            [](const Statement& s) { return s.get<std::int64_t>(0); });
}

// Removes the ledger rows only; the video's rows in the vector store are selected by
// `subtitle_memory_filter` and deleted separately. A video without rows is no error.
Result<void> delete_video_memory_rows(const db::DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db::db_conn(pool));
    auto st = TRY(conn->prepare("DELETE FROM subtitle_memory WHERE video_id = ?1"));
    TRY(st.bind_all(video_id));
    TRY(st.run());
    return {};
}

Result<std::set<std::string>> memory_rows_of_video(const db::DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db::db_conn(pool));
    auto ids = TRY(conn->query_rows(
        "SELECT id FROM subtitle_memory WHERE video_id = ?1",
        [](const Statement& s) { return s.get<std::string>(0); }, video_id));
    return std::set<std::string>(ids.begin(), ids.end());
}

void write_json(JsonWriter& w, const UnindexedVideo& v) {
    w.begin_object();
    w.member("videoId", v.video_id);
    w.member("title", v.title);
    w.member("cueCount", v.cue_count);
    w.member("reason", v.reason);
    w.end_object();
}

// Keeps the order of `stale_memory_videos`, most cues first; the strings are moved out of its
// result.
Result<std::vector<UnindexedVideo>> memory_unindexed_videos(const AppState& state) {
    auto stale = TRY(stale_memory_videos(state.db));
    std::vector<UnindexedVideo> out;
    out.reserve(stale.size());
    for (auto& s : stale) {
        out.push_back({s.video_id, std::move(s.title), s.cue_count, std::move(s.reason)});
    }
    return out;
}

}  // namespace vellumora::search
