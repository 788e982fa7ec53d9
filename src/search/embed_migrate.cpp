/*
 * Rebuilds the vector tables after a change of embedding model, and embeds rows in chunks for that
 * and for other writers. A re-embedding takes the store's write lock, reads the table with its
 * version, sends the rows through `embed_chunks` and swaps in the new table against that same
 * version; a table found empty is dropped instead. `embed_chunks` hands the work to the blocking
 * pool and collects the answers on the calling thread through one locked queue. The version
 * setting is written last, so its value vouches for the steps before it.
 */
#include "search/embed_migrate.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

#include <fmt/format.h>

#include "app/runtime.hpp"
#include "core/logging.hpp"
#include "db/pool.hpp"
#include "db/settings.hpp"
#include "notes/notes.hpp"

namespace vellumora::search {
namespace {

using vector_db::Access;
using vector_db::Record;
using vector_db::ResultColumn;
using vector_db::ResultSet;
using vector_db::Store;

constexpr const char* kLogTarget = "vellumora_lib::embed_migrate";
constexpr std::chrono::seconds kProgressEvery{10};

// What a chunked run left behind. Rows of chunks that were not started because of a stop are in
// neither `pairs` nor `failed`, so `stopped` has to be checked before the result is taken as
// complete.
template <class Row>
struct ChunkRun {
    Embedded<Row> result;
    bool stopped = false;
};

// Embeds `rows` in chunks with at most kEmbedChunksInFlight on the blocking pool, taking the
// chunks in the order they finish. The caller must not be the blocking pool's only thread.
template <class Row, class TextsOf>
ChunkRun<Row> embed_chunks(const EmbedContext& ctx, std::vector<Row> rows, TextsOf texts_of,
                           const ChunkReport& report) {
    ChunkRun<Row> out;
    if (rows.empty()) return out;
    const std::size_t total = rows.size();
    std::vector<std::vector<Row>> chunks;
    // Cuts the rows into runs of `kEmbedChunkRows`, the last one possibly shorter: 70 rows give
    // chunks of 32, 32 and 6. Moving the elements out leaves `rows.size()` as it was, so the
    // loop's bound holds.
    for (std::size_t i = 0; i < rows.size(); i += kEmbedChunkRows) {
        const std::size_t end = std::min(rows.size(), i + kEmbedChunkRows);
        chunks.emplace_back(
            std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(i)),
            std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    // The meeting point of the pool's tasks and the caller. Each entry carries the index of its
    // chunk, because chunks may finish in any order and the vectors must go back to the rows they
    // came from.
    struct Shared {
        std::mutex lock;
        std::condition_variable ready;
        std::deque<std::pair<std::size_t, Result<std::vector<Embedding>>>> finished;
    };
    // Each task holds its own share, so the lock still exists while the last task is leaving it,
    // even if the caller has taken that entry and returned.
    auto shared = std::make_shared<Shared>();
    // Used by the calling thread alone, so no lock is needed: `next` is the first chunk not yet
    // started, `running` counts chunks handed out and not taken back, and `done` counts rows, not
    // chunks.
    std::size_t next = 0, running = 0, done = 0;
    auto start = [&](std::size_t i) {
        // The task gets texts of its own; the rows stay here until their vectors come back to be
        // paired with them.
        std::vector<std::string> texts = texts_of(chunks[i]);
        ctx.runtime.spawn_blocking([shared, i, texts = std::move(texts), embedder = ctx.embedder] {
            Result<std::vector<Embedding>> r = std::vector<Embedding>{};
            // An exception must not end the task before its entry is queued. The caller waits for
            // one entry per started chunk, and a missing one would keep it waiting without end.
            try {
                r = embedder->embed_batch(texts, false);
            } catch (const std::exception& e) {
                r = fail(fmt::format("embed task join: {}", e.what()));
            } catch (...) {
                r = fail("embed task join: the task failed");
            }
            std::scoped_lock guard(shared->lock);
            shared->finished.emplace_back(i, std::move(r));
            shared->ready.notify_one();
        });
        ++running;
    };
    while (next < chunks.size() && running < kEmbedChunksInFlight) start(next++);
    // Each pass takes back one chunk and starts at most one, so the number in flight stays within
    // the first fill. With 6 chunks, 0 to 3 start at once, and 4 and 5 follow as the first two
    // finish.
    while (running > 0) {
        std::pair<std::size_t, Result<std::vector<Embedding>>> item{0, std::vector<Embedding>{}};
        {
            std::unique_lock guard(shared->lock);
            // The condition is tested before sleeping, which covers an entry queued while nobody
            // was waiting for the notification.
            shared->ready.wait(guard, [&] { return !shared->finished.empty(); });
            item = std::move(shared->finished.front());
            shared->finished.pop_front();
        }
        --running;
        auto& chunk = chunks[item.first];
        if (!item.second) {
            logging::error(kLogTarget, "{}{}", report.failure_prefix, item.second.error().text());
            out.result.failed += chunk.size();
            // First in the order of finishing, which need not be the chunk with the lowest index.
            if (!out.result.first_error) out.result.first_error = item.second.error().text();
        } else if (item.second->size() != chunk.size()) {
            // Pairing goes by index and needs one vector per row. With another number nothing
            // tells which vector belongs to which row, so the whole chunk counts as failed and
            // `first_error` is not set.
            out.result.failed += chunk.size();
        } else {
            for (std::size_t r = 0; r < chunk.size(); ++r) {
                out.result.pairs.emplace_back(std::move(chunk[r]), std::move((*item.second)[r]));
            }
        }
        // Failed rows count as handled, so the progress reaches the total unless the run is
        // stopped.
        done += chunk.size();
        if (report.progress) report.progress(done, total);
        if (next < chunks.size()) {
            // A stop is looked at when a chunk comes back while others still wait to start. Chunks
            // already running are waited for and their vectors kept. A stop that arrives when no
            // chunk is left to start has no effect, and the run counts as complete.
            if (ctx.stop.stop_requested()) {
                out.stopped = true;
            } else {
                start(next++);
            }
        }
    }
    return out;
}

std::vector<std::string> media_texts(const std::vector<MediaSearchRow>& rows) {
    std::vector<std::string> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back(r.text);
    return out;
}

std::vector<std::string> mistake_texts_of(const std::vector<MistakeRow>& rows) {
    return mistake_texts(rows);
}

// Reports "embed migration: {table} {done}/{total}" at most every 10 s.
std::function<void(std::size_t, std::size_t)> progress_log(std::string table) {
    // The clock starts when the reporter is made, so a run shorter than 10 s logs no progress. The
    // time sits behind a shared pointer because `std::function` may copy its callable, and the
    // copies must agree on the last report.
    auto last =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    return [table = std::move(table), last](std::size_t done, std::size_t total) {
        const auto now = std::chrono::steady_clock::now();
        if (now - *last < kProgressEvery) return;
        *last = now;
        logging::info(kLogTarget, "embed migration: {} {}/{}", table, done, total);
    };
}

// A missing table counts as success. When the drop fails, the store's own error goes to the log
// and the caller gets `context` alone.
Result<void> drop_table(const vector_db::StoreFolder& folder, const char* table,
                        const char* context) {
    auto store = TRY(Store::open(folder, Access::Read));
    auto names = TRY(store.table_names());
    if (std::find(names.begin(), names.end(), table) == names.end()) return {};
    if (auto dropped = store.drop_table(table); !dropped) {
        logging::warn(kLogTarget, "{}: {}", context, dropped.error().text());
        return fail(context);
    }
    return {};
}

// Drops an empty table unless someone wrote to it since it was read.
Result<void> drop_if_unchanged(const vector_db::StoreFolder& folder, const char* table,
                               const char* context, std::optional<std::int64_t> version) {
    // No version means that the read found no table, so there is nothing to drop.
    if (!version) return {};
    auto store = TRY(Store::open(folder, Access::Read));
    auto t = TRY(store.open_table(table));
    // A table that is gone or has another version by now is left alone. This is still a success,
    // so the migration goes on to its next step.
    if (!t || t->version != *version) return {};
    if (auto dropped = store.drop_table(table); !dropped) {
        logging::warn(kLogTarget, "{}: {}", context, dropped.error().text());
        return fail(context);
    }
    return {};
}

// `version` is the one the rows were read at; both callers come here with rows in hand, so it is
// set. Passing it on lets the store refuse the swap when the table has changed since, as the
// records written here would lack that change.
Result<void> replace(const vector_db::StoreFolder& folder, const char* table,
                     vector_db::TableSchema schema, std::span<const Record> records,
                     std::optional<std::int64_t> version) {
    auto store = Store::open(folder, Access::Write);
    if (!store) {
        return fail(fmt::format("Cannot open the vector database in {}: {}", folder.path,
                                store.error().text()));
    }
    auto done = store->replace_table(table, schema, records, version);
    if (!done) return fail(fmt::format("rebuild {} table: {}", table, done.error().text()));
    return {};
}

}  // namespace

// The stored value is compared for exact equality, so a change to this format alone would make
// existing settings stale and set off a full re-embedding.
std::string embedding_version_current(const EmbeddingModelSpec& spec) {
    return fmt::format("{}/{}", spec.name, kEmbeddingDim);
}

// A setting that was never written is stale too, so a first start runs the migration; where no
// tables exist yet, that run has nothing to embed.
bool embedding_version_stale(const db::DbPool& pool, const EmbeddingModelSpec& spec) {
    auto stored = db::app_setting_get(pool, kEmbeddingVersionKey);
    if (!stored || !*stored) return true;
    return **stored != embedding_version_current(spec);
}

// Hands back the result without the stop flag. After a stop, `pairs.size() + failed` is smaller
// than the number of rows passed in.
Embedded<MediaSearchRow> embed_media_search_batch(const EmbedContext& ctx,
                                                  std::vector<MediaSearchRow> rows,
                                                  const ChunkReport& report) {
    return embed_chunks(ctx, std::move(rows), media_texts, report).result;
}

Embedded<MistakeRow> embed_mistakes_batch(const EmbedContext& ctx, std::vector<MistakeRow> rows) {
    return embed_chunks(ctx, std::move(rows), mistake_texts_of,
                        ChunkReport{"mistakes_search: embed error: ", {}})
        .result;
}

// The version is taken when the table is opened, before its rows are read, so a later write shows
// as a different version at the swap. An empty table gives a version and no rows, a missing one
// gives neither; `drop_if_unchanged` relies on that difference.
Result<ReadBack<MediaSearchRow>> media_search_read_all(const vector_db::StoreFolder& folder) {
    ReadBack<MediaSearchRow> out;
    auto open = TRY(media_search_open_table(folder));
    if (!open) return out;
    out.version = open->table.version;
    // The row count becomes the limit of the select, so that the whole table is asked for.
    const auto n = TRY(open->store.count(open->table));
    if (n == 0) return out;
    const ResultSet all =
        TRY(open->store.select(open->table, {}, std::nullopt, static_cast<std::size_t>(n)));
    auto ids = TRY(media_search_str_column(all, "id"));
    auto types = TRY(media_search_str_column(all, "source_type"));
    auto sources = TRY(media_search_i64_column(all, "source_id"));
    auto videos = TRY(media_search_i64_column(all, "video_id"));
    auto titles = TRY(media_search_str_column(all, "video_title"));
    auto starts = TRY(media_search_f64_column(all, "start_time"));
    auto ends = TRY(media_search_f64_column(all, "end_time"));
    auto texts = TRY(media_search_str_column(all, "text"));
    // Each column list has one value per result row, so index `i` means the same row in all of
    // them. The embedding is left empty for the new vector.
    for (std::size_t i = 0; i < all.rows.size(); ++i) {
        out.rows.push_back(MediaSearchRow{std::move(ids[i]),
                                          std::move(types[i]),
                                          sources[i],
                                          videos[i],
                                          std::move(titles[i]),
                                          starts[i],
                                          ends[i],
                                          std::move(texts[i]),
                                          {}});
    }
    return out;
}

Result<ReadBack<MistakeRow>> mistakes_read_all(const vector_db::StoreFolder& folder) {
    ReadBack<MistakeRow> out;
    auto open = TRY(open_mistakes_table(folder));
    if (!open) return out;
    out.version = open->table.version;
    const auto n = TRY(open->store.count(open->table));
    if (n == 0) return out;
    const ResultSet all =
        TRY(open->store.select(open->table, {}, std::nullopt, static_cast<std::size_t>(n)));
    struct Want {
        const char* name;
        ResultColumn::Kind kind;
    };
    // The columns in the order in which `MistakeRow` is filled below; `at` holds the position of
    // each in the result. An entry's kind and the `std::get` type at the same index must change
    // together, since `std::get` throws on a value of another type.
    const Want wanted[] = {
        {"id", ResultColumn::Kind::Text},        {"speaker_id", ResultColumn::Kind::Text},
        {"category", ResultColumn::Kind::Text},  {"text", ResultColumn::Kind::Text},
        {"video_id", ResultColumn::Kind::Int64}, {"created_at", ResultColumn::Kind::Int64}};
    std::size_t at[6];
    for (std::size_t i = 0; i < 6; ++i) {
        auto c = all.column(wanted[i].name, wanted[i].kind);
        if (!c) return fail(fmt::format("mistakes: missing column '{}'", wanted[i].name));
        at[i] = *c;
    }
    for (const auto& r : all.rows) {
        out.rows.push_back(MistakeRow{std::get<std::string>(r.values[at[0]]),
                                      std::get<std::string>(r.values[at[1]]),
                                      std::get<std::string>(r.values[at[2]]),
                                      std::get<std::string>(r.values[at[3]]),
                                      std::get<std::int64_t>(r.values[at[4]]),
                                      std::get<std::int64_t>(r.values[at[5]]),
                                      {}});
    }
    return out;
}

Result<void> media_search_drop_table(const vector_db::StoreFolder& folder) {
    return drop_table(folder, kMediaSearchTable, "drop media_search table");
}

Result<void> mistakes_drop_table(const vector_db::StoreFolder& folder) {
    return drop_table(folder, kMistakesTable, "drop mistakes table");
}

namespace {

// The re-embedded rows with their new vectors, or why the table must stay as it is: a run that
// stopped or lost a chunk would drop rows from the table it replaces.
template <class Row>
Result<std::vector<Row>> reembedded_rows(ChunkRun<Row> run, std::string_view label) {
    // Both checks come before anything is written, so the old table is still whole when either of
    // them fails.
    if (run.stopped) return fail(fmt::format("{} re-embed stopped before it ended", label));
    if (run.result.failed > 0) {
        return fail(fmt::format("{} re-embed had {} failed chunk(s); aborting before drop", label,
                                run.result.failed));
    }
    std::vector<Row> rows;
    rows.reserve(run.result.pairs.size());
    // The pairs come in the order the chunks finished, so the rebuilt table may receive its rows
    // in another order than the old one.
    for (auto& [row, vec] : run.result.pairs) {
        row.embedding = std::move(vec);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

Result<void> reembed_media_search(const EmbedContext& ctx, const vector_db::StoreFolder& folder) {
    // The handle is declared before the guard so that it outlives it: on leaving, the guard
    // unlocks first. The lock stays held during the embedding, which can take long for a big
    // table.
    auto lock = vector_db::store_write_lock(folder);
    std::scoped_lock guard(*lock);
    auto read = TRY(media_search_read_all(folder));
    // Without rows there is no vector to take a dimension from. Once the empty table is dropped,
    // the next `write_records` creates it anew with the dimension and model of its own rows.
    if (read.rows.empty()) {
        return drop_if_unchanged(folder, kMediaSearchTable, "drop media_search table",
                                 read.version);
    }
    auto run =
        embed_chunks(ctx, std::move(read.rows), media_texts,
                     ChunkReport{"media_search: embed error: ", progress_log(kMediaSearchTable)});
    // Past this line there is one row for each row read, so `rows` is not empty and `front()`
    // below is valid.
    auto rows = TRY(reembedded_rows(std::move(run), "media_search"));
    auto records = TRY(media_search_batch(rows));
    // The dimension comes from the new vectors themselves; `media_search_batch` has just checked
    // that they all have the same length.
    auto schema = media_search_schema(static_cast<std::int32_t>(rows.front().embedding.size()));
    schema.model = std::string(ctx.embedder->spec().name);
    return replace(folder, kMediaSearchTable, std::move(schema), records, read.version);
}

// The same course for a `mistakes` table. The folder alone tells which store is meant, since the
// learner store and the saved store use the same table name.
Result<void> reembed_mistakes(const EmbedContext& ctx, const vector_db::StoreFolder& folder) {
    auto lock = vector_db::store_write_lock(folder);
    std::scoped_lock guard(*lock);
    auto read = TRY(mistakes_read_all(folder));
    if (read.rows.empty()) {
        return drop_if_unchanged(folder, kMistakesTable, "drop mistakes table", read.version);
    }
    auto run =
        embed_chunks(ctx, std::move(read.rows), mistake_texts_of,
                     ChunkReport{"mistakes_search: embed error: ", progress_log(kMistakesTable)});
    auto rows = TRY(reembedded_rows(std::move(run), "mistakes"));
    auto records = TRY(mistakes_batch(rows));
    auto schema = mistakes_schema(static_cast<std::int32_t>(rows.front().embedding.size()));
    schema.model = std::string(ctx.embedder->spec().name);
    return replace(folder, kMistakesTable, std::move(schema), records, read.version);
}

// A failure midway leaves the tables already swapped with their new vectors. As the setting is
// still the old one, the next run embeds them again, which costs time but works, because the texts
// are read back from the tables themselves.
Result<void> run_embed_migration(const EmbedContext& ctx, const db::DbPool& pool,
                                 const StoreFolders& folders) {
    TRY(reembed_media_search(ctx, folders.memory));
    TRY(reembed_mistakes(ctx, folders.learner));
    TRY(reembed_mistakes(ctx, folders.saved));
    TRY(notes::clear_note_embeddings(pool));
    TRY(db::app_setting_set(pool, kEmbeddingVersionKey,
                            embedding_version_current(ctx.embedder->spec())));
    return {};
}

// Blocks until the run ends and returns nothing: the outcome is found in the log alone.
void embed_migration_task(const EmbedContext& ctx, const db::DbPool& pool,
                          const StoreFolders& folders) {
    if (!embedding_version_stale(pool, ctx.embedder->spec())) return;
    logging::info(kLogTarget, "embed migration: starting");
    auto done = run_embed_migration(ctx, pool, folders);
    if (done) {
        logging::info(kLogTarget, "embed migration: done");
    } else {
        logging::error(kLogTarget, "embed migration failed (will retry next launch): {}",
                       done.error().text());
    }
}

}  // namespace vellumora::search
