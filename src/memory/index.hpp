#pragma once
// The memory index of the library: a video's subtitle cues as overlapping windows of three cues
// (step two) in the memory store's `media_search` table, with one ledger row per window in the
// main database's `subtitle_memory`, beside the rows of the video's study note (written by the
// note indexer, search/memory). The ledger tells whether a video's index is complete: when its
// ids equal the current window ids nothing is embedded again.
//
// A ledger row is written only once its vector row is stored, so a failed embedding or vector
// write leaves the video unindexed (listed by memory_unindexed_videos) and the next index embeds
// every window again.
//
// index_video_memory blocks (embedding on the runtime's blocking pool, at most four batches of
// 32 windows at once): call it from a task of the command pool, never from the blocking pool.
// IndexRuns admits one index of a video at a time; its lock is held only to add or remove an id.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "search/embed_migrate.hpp"
#include "search/memory.hpp"

namespace vellumora {
class JsonWriter;
}

namespace vellumora::db {
class DbPool;
}

namespace vellumora::memory {

inline constexpr std::size_t kWindowCues = 3;
inline constexpr std::size_t kWindowStep = 2;

// The answer of the index commands: {"indexed", "skipped", "errors"}, and "error" after them
// when windows failed: the first failure's text, so that the page can tell a lasting cause (no
// text-embedding model installed) from a passing one.
struct MemoryIndexResult {
    std::int64_t indexed = 0;  // vector rows written (the note's and the windows')
    std::int64_t skipped = 0;  // cues read, when the index was complete and nothing was redone
    std::int64_t errors = 0;   // the note's failed rows and the windows not embedded or written
    std::optional<std::string> error;  // the first window's failure, when one failed
};
void write_json(JsonWriter& w, const MemoryIndexResult& r);

inline constexpr std::string_view kPhaseIndexing = "indexing";
inline constexpr std::string_view kPhaseDone = "done";

// The payload of "memory:progress": {"videoId", "processed", "total", "phase"}.
struct MemoryProgress {
    std::int64_t video_id = 0;
    std::int64_t processed = 0;  // windows handled so far
    std::int64_t total = 0;      // windows to handle
    std::string_view phase = kPhaseIndexing;
};
void write_json(JsonWriter& w, const MemoryProgress& p);

// The videos whose index or re-index runs now (a registered state).
class IndexRuns {
  public:
    // Holds a video's place until it goes, however the work ends.
    class Admission {
      public:
        Admission(IndexRuns& runs, std::int64_t video_id) : runs(&runs), video_id(video_id) {}
        Admission(Admission&& o) noexcept
            : runs(std::exchange(o.runs, nullptr)), video_id(o.video_id) {}
        Admission& operator=(Admission&&) = delete;
        ~Admission();

      private:
        IndexRuns* runs;
        std::int64_t video_id;
    };

    // The video's admission, or none while another one holds it.
    [[nodiscard]] std::optional<Admission> admit(std::int64_t video_id);

  private:
    std::mutex lock;
    std::set<std::int64_t> running;
};

// What one index run works with.
struct IndexInputs {
    const db::DbPool& pool;
    search::MemoryState store;
    search::EmbedContext embed;
    std::function<void(const MemoryProgress&)> progress;  // may be empty
};

// The ledger and vector id of a window: "smem_{video}_c{first cue}".
[[nodiscard]] std::string window_row_id(std::int64_t video_id, std::int64_t first_cue_id);

// Indexes the video's study note (through the note indexer) and its cue windows. Fails with the
// text of a failed title, cue or ledger read, or of a failed clearing of the old window rows;
// embedding and vector-write failures are logged and counted in "errors".
[[nodiscard]] Result<MemoryIndexResult> index_video_memory(const IndexInputs& in,
                                                           std::int64_t video_id);

// "video_id = {video} AND source_type != 'study_note'".
[[nodiscard]] std::string video_memory_filter(std::int64_t video_id);
// Removes the video's ledger rows, then its vector rows but those of its study note. A failure of
// the first step leaves the vector table untouched.
[[nodiscard]] Result<void> delete_video_memory(const db::DbPool& pool,
                                               const search::vector_db::StoreFolder& folder,
                                               std::int64_t video_id);

}  // namespace vellumora::memory
