#pragma once
// Re-embedding the stored vectors when the embedding model changes: at every start the setting
// `embedding_model_version` is compared with the model in use, and when they differ the three
// vector stores (the memory store's `media_search`, the learner store's and the saved-
// expressions store's `mistakes`) are re-embedded, `note_embeddings` is emptied and the setting
// is written. Any failure leaves the setting as it was, so the next start tries again.
//
// Each table is rebuilt whole: its rows are read, embedded in chunks of 32 (at most four chunks
// at a time) and written as a new table that replaces the old one in one transaction. The
// store's writers in this process wait from the read to the swap; a writer in another process
// that gets in between makes the swap fail (nothing is lost, the next start tries again).
//
// Also here: the chunked embedding of media_search and mistakes rows that the memory index
// writer uses as well.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "search/media_search.hpp"
#include "search/mistakes_search.hpp"
#include "search/text_embed.hpp"

namespace vellumora {
class App;
class Runtime;
}  // namespace vellumora

namespace vellumora::db {
class DbPool;
}

namespace vellumora::search {

inline constexpr const char* kEmbeddingVersionKey = "embedding_model_version";
inline constexpr std::size_t kEmbedChunkRows = 32;
inline constexpr std::size_t kEmbedChunksInFlight = 4;

// Where the embedding work runs and what it uses.
struct EmbedContext {
    Runtime& runtime;
    std::shared_ptr<Embedder> embedder;
    std::stop_token stop = {};  // asks a long run to end early
};

// The model's name, "/" and 384.
[[nodiscard]] std::string embedding_version_current(const EmbeddingModelSpec& spec);
// True unless the setting holds exactly the current version (also when it cannot be read).
[[nodiscard]] bool embedding_version_stale(const db::DbPool& pool, const EmbeddingModelSpec& spec);

template <class Row>
struct Embedded {
    std::vector<std::pair<Row, Embedding>> pairs;  // in the order the chunks finished
    std::size_t failed = 0;                        // rows of the chunks that failed
    std::optional<std::string> first_error;        // the error of the first chunk that failed
};

// How a chunked embedding reports: the log line of a failed chunk is `failure_prefix` followed
// by the error's text, and `progress` (when set) hears the rows handled so far and the total
// after each chunk, on the calling thread.
struct ChunkReport {
    std::string_view failure_prefix = "media_search: embed error: ";
    std::function<void(std::size_t done, std::size_t total)> progress;
};

// The rows' texts embedded as passages, chunk by chunk; a failed chunk is logged and counted,
// never retried; a chunk answered with another number of vectors is counted silently.
[[nodiscard]] Embedded<MediaSearchRow> embed_media_search_batch(const EmbedContext& ctx,
                                                                std::vector<MediaSearchRow> rows,
                                                                const ChunkReport& report = {});
[[nodiscard]] Embedded<MistakeRow> embed_mistakes_batch(const EmbedContext& ctx,
                                                        std::vector<MistakeRow> rows);

// Every row without its embedding, and the table's version when read (none without a table).
template <class Row>
struct ReadBack {
    std::vector<Row> rows;
    std::optional<std::int64_t> version;
};
[[nodiscard]] Result<ReadBack<MediaSearchRow>> media_search_read_all(
    const vector_db::StoreFolder& folder);
[[nodiscard]] Result<ReadBack<MistakeRow>> mistakes_read_all(const vector_db::StoreFolder& folder);

// Drops the table when it exists; "drop media_search table" / "drop mistakes table" on failure.
[[nodiscard]] Result<void> media_search_drop_table(const vector_db::StoreFolder& folder);
[[nodiscard]] Result<void> mistakes_drop_table(const vector_db::StoreFolder& folder);

[[nodiscard]] Result<void> reembed_media_search(const EmbedContext& ctx,
                                                const vector_db::StoreFolder& folder);
[[nodiscard]] Result<void> reembed_mistakes(const EmbedContext& ctx,
                                            const vector_db::StoreFolder& folder);

struct StoreFolders {
    vector_db::StoreFolder memory;
    vector_db::StoreFolder learner;
    vector_db::StoreFolder saved;
};

// The three re-embeddings in order, then note_embeddings emptied and the setting written; the
// first error ends the run.
[[nodiscard]] Result<void> run_embed_migration(const EmbedContext& ctx, const db::DbPool& pool,
                                               const StoreFolders& folders);

// The start's task: when the setting is stale, logs "embed migration: starting", runs the
// migration and logs "embed migration: done" or "embed migration failed (will retry next
// launch): {error}".
void embed_migration_task(const EmbedContext& ctx, const db::DbPool& pool,
                          const StoreFolders& folders);

}  // namespace vellumora::search
