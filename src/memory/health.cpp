/*
 * Compares the ledger in the main database with the ids found in the vector table and reports the
 * difference per video. memory_health does the two reads and hands the results to health_entries,
 * which touches no store and so can be run on plain data. memory_stats stands apart and uses
 * ledger counts alone.
 */
#include "memory/health.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/json_writer.hpp"
#include "search/media_search.hpp"

namespace vellumora::memory {
namespace {

using search::vector_db::ResultColumn;

// A missing table or a missing text id column gives an empty set, which makes each ledger row
// count as lacking its vector; a failed read is passed on as an error instead.
Result<std::unordered_set<std::string>> vector_row_ids(
    const search::vector_db::StoreFolder& folder) {
    std::unordered_set<std::string> out;
    auto open = TRY(search::media_search_open_table(folder));
    if (!open) return out;
    const auto all = TRY(open->store.select(open->table, {"id"}));
    const auto at = all.column("id", ResultColumn::Kind::Text);
    if (!at) return out;
    out.reserve(all.rows.size());
    for (const auto& r : all.rows) out.insert(std::get<std::string>(r.values[*at]));
    return out;
}

}  // namespace

void write_json(JsonWriter& w, const MemoryHealthEntry& e) {
    w.begin_object();
    w.member("videoId", e.video_id);
    w.member("title", e.title);
    w.member("metaCount", e.meta_count);
    w.member("actualCount", e.actual_count);
    w.end_object();
}

void write_json(JsonWriter& w, const MemoryStats& s) {
    w.begin_object();
    w.member("total", s.total);
    w.member("videoCount", s.video_count);
    w.end_object();
}

std::vector<MemoryHealthEntry> health_entries(std::span<const search::LedgerRow> ledger,
                                              const std::unordered_set<std::string>& vector_ids) {
    std::vector<MemoryHealthEntry> out;
    std::unordered_map<std::int64_t, std::size_t> at;
    for (const auto& row : ledger) {
        // out.size() is the index the new entry is about to get. The map keeps indexes because
        // push_back may move the entries and leave pointers dangling.
        auto [it, fresh] = at.emplace(row.video_id, out.size());
        if (fresh) out.push_back({row.video_id, row.video_title, 0, 0});
        auto& e = out[it->second];
        ++e.meta_count;
        if (vector_ids.contains(row.id)) ++e.actual_count;
    }
    // A video with 2 of 3 vectors and title "Z" thus comes before a complete one titled "A".
    // std::sort is not stable, so entries equal in both keys have no fixed order.
    std::sort(out.begin(), out.end(), [](const MemoryHealthEntry& a, const MemoryHealthEntry& b) {
        const bool a_short = a.actual_count < a.meta_count;
        const bool b_short = b.actual_count < b.meta_count;
        if (a_short != b_short) return a_short;
        return a.title < b.title;
    });
    return out;
}

Result<std::vector<MemoryHealthEntry>> memory_health(const db::DbPool& pool,
                                                     const search::vector_db::StoreFolder& folder) {
    // The two reads are not one snapshot: an index run or deletion between them can shift the
    // counts of its video for this report.
    const auto ledger = TRY(search::subtitle_memory_rows(pool));
    const auto ids = TRY(vector_row_ids(folder));
    return health_entries(ledger, ids);
}

MemoryStats memory_stats(const db::DbPool& pool) {
    const auto counts = search::subtitle_memory_counts(pool);
    return {counts.rows, counts.videos};
}

}  // namespace vellumora::memory
