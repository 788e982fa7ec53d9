#pragma once
// The table `mistakes` of the learner store and of the saved-expressions store: one row per
// remembered item (a mistake, a saved expression) with its text's embedding, read back per
// speaker. No full-text index. Each operation opens the store in the folder it is given and
// drops it at its end; writers take store_write_lock (search/vector_db).

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "search/media_search.hpp"

namespace vellumora::search {

inline constexpr const char* kMistakesTable = "mistakes";

struct MistakeRow {
    std::string id;
    std::string speaker_id;
    std::string category;
    std::string text;
    std::int64_t video_id = 0;
    std::int64_t created_at = 0;
    std::vector<float> embedding;
};

struct MistakeRecall {
    std::string category;
    std::string text;
    std::vector<float> embedding;
};

[[nodiscard]] vector_db::TableSchema mistakes_schema(std::int32_t dim);
// Every embedding must have the first one's width, else "Failed to build RecordBatch for
// mistakes".
[[nodiscard]] Result<std::vector<vector_db::Record>> mistakes_batch(
    std::span<const MistakeRow> rows);
// Adds the rows, making the table with the first row's width when missing; nothing happens for
// none (the store is not opened).
[[nodiscard]] Result<void> mistakes_add(const vector_db::StoreFolder& folder,
                                        std::span<const MistakeRow> rows,
                                        std::string_view model = {});
// The same for a caller that holds store_write_lock(folder) already (to check the stored ids and
// append with no other writer in between).
[[nodiscard]] Result<void> mistakes_add_locked(const vector_db::StoreFolder& folder,
                                               std::span<const MistakeRow> rows,
                                               std::string_view model = {});
// Every id in the table (empty without one).
[[nodiscard]] Result<std::set<std::string>> mistakes_ids(const vector_db::StoreFolder& folder);
// Every row of the speaker, in stored order (empty without the table).
[[nodiscard]] Result<std::vector<MistakeRecall>> mistakes_rows(const vector_db::StoreFolder& folder,
                                                               std::string_view speaker_id);
[[nodiscard]] Result<std::optional<OpenTable>> open_mistakes_table(
    const vector_db::StoreFolder& folder);
[[nodiscard]] std::vector<std::string> mistake_texts(std::span<const MistakeRow> rows);

}  // namespace vellumora::search
