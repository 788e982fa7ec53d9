#pragma once
// The memory index: the memory store's `media_search` table holding pieces of study notes
// ("study_note") and windows of subtitle cues ("subtitle_memory"). Here: the memory state (where
// the store is), the per-key write locks of its writers, the writer that re-indexes one study
// note, the filters that select the rows of a note, a video or an older id scheme, and the
// ledger table `subtitle_memory` of the main database with the report of videos whose subtitles
// are not (or not properly) indexed.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "notes/records.hpp"
#include "search/embed_migrate.hpp"
#include "search/media_search.hpp"

namespace vellumora {
class JsonWriter;
struct AppState;
}  // namespace vellumora

namespace vellumora::db {
class DbPool;
}

namespace vellumora::search {

// The three vector stores' folders, directly inside the data folder.
inline constexpr const char* kMemoryStoreFolder = "memory_index";
inline constexpr const char* kLearnerStoreFolder = "learner_index";
inline constexpr const char* kSavedExpressionsStoreFolder = "saved_expressions_index";

// The write locks of the memory store's indexers: one per note and one per video (for the
// subtitle indexer), in separate key spaces, each made on first use and kept while the table
// lives. Hold one for a whole indexing run. Safe from any thread.
class MemoryWriteLocks {
  public:
    [[nodiscard]] std::shared_ptr<std::mutex> note(std::int64_t note_id);
    [[nodiscard]] std::shared_ptr<std::mutex> video(std::int64_t video_id);

  private:
    std::mutex lock;
    std::unordered_map<std::int64_t, std::shared_ptr<std::mutex>> notes;
    std::unordered_map<std::int64_t, std::shared_ptr<std::mutex>> videos;
};

// The registered state of the memory: the memory store's folder (its text with characters that
// are not valid UTF-8 replaced by U+FFFD).
struct MemoryState {
    vector_db::StoreFolder folder;
    // Shared by the copies of the state, so every indexer of this store takes the same locks.
    std::shared_ptr<MemoryWriteLocks> locks = std::make_shared<MemoryWriteLocks>();
};

// "source_type = 'study_note' AND source_id = {id} AND id LIKE 'note_%'".
[[nodiscard]] std::string note_rows_filter(std::int64_t note_id);
// "source_type = 'study_note' AND id LIKE 'snote_{video}_c%'": rows of an older release.
[[nodiscard]] std::string legacy_note_rows_filter(std::int64_t video_id);
// "source_type = 'subtitle_memory' AND video_id = {video}".
[[nodiscard]] std::string subtitle_memory_filter(std::int64_t video_id);

// The rows of the notes' plain text (tags stripped, entities decoded, trimmed) in pieces of 800
// characters: ids "note_{id}_c{n}", video 0 for a standalone note, no embeddings yet.
[[nodiscard]] std::vector<MediaSearchRow> study_note_rows(
    const std::vector<notes::NoteForIndex>& notes);

// Re-indexes one note in the memory store, holding the note's write lock: deletes its rows (and,
// for a note of a video, that video's rows of the older scheme), then, when it is live and has
// text, embeds and writes its pieces, unless it went to the trash meanwhile. Answers (rows written,
// rows that could not be embedded or written); failures are logged, never returned.
[[nodiscard]] std::pair<std::size_t, std::size_t> index_study_note(const MemoryState& store,
                                                                   std::int64_t note_id,
                                                                   const db::DbPool& pool,
                                                                   const EmbedContext& ctx);

// ---- The ledger `subtitle_memory`

struct SubtitleMemoryCounts {
    std::int64_t rows = 0;
    std::int64_t videos = 0;
};
// A count whose query fails is 0.
[[nodiscard]] SubtitleMemoryCounts subtitle_memory_counts(const db::DbPool& pool);
[[nodiscard]] Result<void> upsert_subtitle_memory(const db::DbPool& pool, std::string_view id,
                                                  std::int64_t video_id, std::string_view title,
                                                  double start_time, double end_time,
                                                  std::string_view text);
// The ledger rows of these cue windows (their id, video, title, start, end and text), inserted or
// replaced in one transaction: all of them or none.
[[nodiscard]] Result<void> upsert_subtitle_memory_rows(const db::DbPool& pool,
                                                       std::span<const MediaSearchRow> rows);

struct StaleVideo {
    std::int64_t video_id = 0;
    std::string title;
    std::int64_t cue_count = 0;
    std::string reason;  // "missing" or "outdated"
};
// Videos with subtitles that have no ledger row ("missing") or a row of the older per-cue scheme,
// without "_c" ("outdated"); most cues first, then by id.
[[nodiscard]] Result<std::vector<StaleVideo>> stale_memory_videos(const db::DbPool& pool);

struct LedgerRow {
    std::string id;
    std::int64_t video_id = 0;
    std::string video_title;
};
[[nodiscard]] Result<std::vector<LedgerRow>> subtitle_memory_rows(const db::DbPool& pool);
[[nodiscard]] Result<std::vector<std::int64_t>> indexed_memory_videos(const db::DbPool& pool);
[[nodiscard]] Result<void> delete_video_memory_rows(const db::DbPool& pool, std::int64_t video_id);
[[nodiscard]] Result<std::set<std::string>> memory_rows_of_video(const db::DbPool& pool,
                                                                 std::int64_t video_id);

// One element of memory_unindexed_videos: {"videoId", "title", "cueCount", "reason"}.
struct UnindexedVideo {
    std::int64_t video_id = 0;
    std::string title;
    std::int64_t cue_count = 0;
    std::string reason;
};
void write_json(JsonWriter& w, const UnindexedVideo& v);

[[nodiscard]] Result<std::vector<UnindexedVideo>> memory_unindexed_videos(const AppState& state);

}  // namespace vellumora::search
