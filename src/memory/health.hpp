#pragma once
// The state of the memory index, read only: per video, the ledger rows (`subtitle_memory`)
// beside how many of them have their vector row in `media_search`, and the ledger's counts.
// Blocking reads; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/result.hpp"
#include "search/memory.hpp"

namespace vellumora {
class JsonWriter;
}

namespace vellumora::db {
class DbPool;
}

namespace vellumora::memory {

// One video of the report: {"videoId", "title", "metaCount", "actualCount"}.
struct MemoryHealthEntry {
    std::int64_t video_id = 0;
    std::string title;              // of the video's first ledger row met
    std::int64_t meta_count = 0;    // its ledger rows
    std::int64_t actual_count = 0;  // of those, the ones whose id is a vector row
};
void write_json(JsonWriter& w, const MemoryHealthEntry& e);

// {"total", "videoCount"}: the ledger's rows and distinct videos.
struct MemoryStats {
    std::int64_t total = 0;
    std::int64_t video_count = 0;
};
void write_json(JsonWriter& w, const MemoryStats& s);

// The ledger rows grouped by video in the order met, then sorted: videos missing vector rows
// first, then by title byte by byte.
[[nodiscard]] std::vector<MemoryHealthEntry> health_entries(
    std::span<const search::LedgerRow> ledger, const std::unordered_set<std::string>& vector_ids);

// The report over the store at `folder` (a store without the table has no vector rows).
[[nodiscard]] Result<std::vector<MemoryHealthEntry>> memory_health(
    const db::DbPool& pool, const search::vector_db::StoreFolder& folder);
// A count that cannot be read is 0.
[[nodiscard]] MemoryStats memory_stats(const db::DbPool& pool);

}  // namespace vellumora::memory
