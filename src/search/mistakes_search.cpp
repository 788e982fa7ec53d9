/*
 * Stores mistakes with their embeddings in a vector table and reads back their ids or one
 * speaker's entries. A write checks the embedding widths, opens the store, opens or creates the
 * table and appends, all under the folder's write lock. Reads open the store read-only without
 * that lock, count the matching rows and pass the count as the limit of the select. A missing
 * table reads as no mistakes and is created by the first write that has rows.
 */
#include "search/mistakes_search.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "core/logging.hpp"

namespace vellumora::search {
namespace {

using vector_db::Access;
using vector_db::ColumnType;
using vector_db::Record;
using vector_db::ResultColumn;
using vector_db::Store;

constexpr const char* kLogTarget = "vellumora_lib::mistakes_search";

// The caller gets the context alone; the cause goes to the log and nowhere else, so it must be
// logged here.
Error context_error(std::string_view context, const Error& cause) {
    logging::warn(kLogTarget, "{}: {}", context, cause.text());
    return Error(std::string(context));
}

// Makes a string literal for a filter by doubling each single quote: O'Neil becomes 'O''Neil'.
// Without this a quote in the value would end the literal early.
std::string quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

}  // namespace

// `mistakes_batch` fills its values by position, so the order of columns here and there must stay
// the same. The embedding is not among the columns; its width is `dim`.
vector_db::TableSchema mistakes_schema(std::int32_t dim) {
    return vector_db::TableSchema{{{"id", ColumnType::Text},
                                   {"speaker_id", ColumnType::Text},
                                   {"category", ColumnType::Text},
                                   {"text", ColumnType::Text},
                                   {"video_id", ColumnType::Int64},
                                   {"created_at", ColumnType::Int64}},
                                  dim,
                                  "",
                                  std::nullopt};
}

// The first row sets the width, and one deviating row rejects the whole batch: widths 384, 384,
// 768 fail at the third row. No rows give an empty batch.
Result<std::vector<Record>> mistakes_batch(std::span<const MistakeRow> rows) {
    std::vector<Record> out;
    const std::size_t dim = rows.empty() ? 0 : rows.front().embedding.size();
    for (const auto& r : rows) {
        if (r.embedding.size() != dim) {
            return fail(context_error(
                "Failed to build RecordBatch for mistakes",
                Error(fmt::format("row {} has {} values, not {}", r.id, r.embedding.size(), dim))));
        }
        out.push_back(Record{{r.id, r.speaker_id, r.category, r.text, r.video_id, r.created_at},
                             r.embedding});
    }
    return out;
}

// The store is moved out along with the table, so it stays open for as long as the caller uses the
// table.
Result<std::optional<OpenTable>> open_mistakes_table(const vector_db::StoreFolder& folder) {
    auto store = TRY(Store::open(folder, Access::Read));
    auto table = TRY(store.open_table(kMistakesTable));
    if (!table) return std::optional<OpenTable>{};
    return std::optional<OpenTable>{OpenTable{std::move(store), std::move(*table)}};
}

// Takes the folder's write lock for the whole write. A caller that already holds it goes to
// `mistakes_add_locked` directly.
Result<void> mistakes_add(const vector_db::StoreFolder& folder, std::span<const MistakeRow> rows,
                          std::string_view model) {
    if (rows.empty()) return {};
    auto lock = vector_db::store_write_lock(folder);
    std::scoped_lock guard(*lock);
    return mistakes_add_locked(folder, rows, model);
}

// The caller must hold the folder's write lock: otherwise two writers could both find the table
// missing and both try to create it.
Result<void> mistakes_add_locked(const vector_db::StoreFolder& folder,
                                 std::span<const MistakeRow> rows, std::string_view model) {
    if (rows.empty()) return {};
    // Built before the store is opened, so rows of mixed widths fail without touching it.
    auto batch = TRY(mistakes_batch(rows));
    auto store = Store::open(folder, Access::Write);
    if (!store) {
        return fail(fmt::format("Cannot open the vector database in {}: {}", folder.path,
                                store.error().text()));
    }
    auto names = TRY(store->table_names());
    vector_db::Table table;
    if (std::find(names.begin(), names.end(), kMistakesTable) != names.end()) {
        auto t = store->open_table(kMistakesTable);
        // The name was listed just before, so finding no table now is an error and not a reason to
        // create one.
        if (!t || !*t) {
            return fail(context_error("Cannot open mistakes table",
                                      t ? Error("the table went away") : t.error()));
        }
        table = std::move(**t);
    } else {
        // The batch check has shown that all rows share this width. `model` is recorded only on
        // creation; for an existing table it is not used.
        auto schema = mistakes_schema(static_cast<std::int32_t>(rows.front().embedding.size()));
        schema.model = std::string(model);
        auto t = store->create_table(kMistakesTable, schema);
        if (!t) return fail(context_error("Cannot create mistakes table", t.error()));
        table = std::move(*t);
    }
    auto added = store->append(table, batch);
    if (!added) {
        return fail(fmt::format("adding to the mistakes table of the vector database failed: {}",
                                added.error().text()));
    }
    return {};
}

Result<std::set<std::string>> mistakes_ids(const vector_db::StoreFolder& folder) {
    std::set<std::string> out;
    auto open = TRY(open_mistakes_table(folder));
    if (!open) return out;
    const auto n = TRY(open->store.count(open->table));
    if (n == 0) return out;
    // The select needs a limit, and the count just taken makes it cover the table.
    auto rows =
        TRY(open->store.select(open->table, {"id"}, std::nullopt, static_cast<std::size_t>(n)));
    auto at = rows.column("id", ResultColumn::Kind::Text);
    if (!at) return out;
    for (const auto& r : rows.rows) out.insert(std::get<std::string>(r.values[*at]));
    return out;
}

// The same filter serves count and select, so the limit fits this speaker's rows.
Result<std::vector<MistakeRecall>> mistakes_rows(const vector_db::StoreFolder& folder,
                                                 std::string_view speaker_id) {
    std::vector<MistakeRecall> out;
    auto open = TRY(open_mistakes_table(folder));
    if (!open) return out;
    const std::string filter = "speaker_id = " + quoted(speaker_id);
    const auto n = TRY(open->store.count(open->table, filter));
    if (n == 0) return out;
    auto rows = TRY(open->store.select(open->table, {"category", "text", "embedding"}, filter,
                                       static_cast<std::size_t>(n)));
    auto category = rows.column("category", ResultColumn::Kind::Text);
    auto text = rows.column("text", ResultColumn::Kind::Text);
    if (!category || !text) return out;
    for (auto& r : rows.rows) {
        // Rows without an embedding are left out, so the result can be shorter than the count.
        if (!r.embedding) continue;
        out.push_back({std::get<std::string>(r.values[*category]),
                       std::get<std::string>(r.values[*text]), std::move(*r.embedding)});
    }
    return out;
}

// Keeps the order of the rows: text i belongs to row i, so results computed per text can be
// matched back by index.
std::vector<std::string> mistake_texts(std::span<const MistakeRow> rows) {
    std::vector<std::string> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back(r.text);
    return out;
}

}  // namespace vellumora::search
