/*
 * Stores media rows with their embeddings in the `media_search` table and answers queries that
 * combine meaning and words. Writers take the store's write lock before they open the table; a
 * query opens it for reading without that lock. A query takes the nearest vectors, drops those
 * beyond the distance gate, and then uses a full-text search to reorder what is left: a text match
 * raises a row that passed the gate but adds no row of its own. The column helpers turn result
 * sets into typed lists and are shared with the code that reads the table back.
 */
#include "search/media_search.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "core/logging.hpp"

namespace vellumora::search {
namespace {

using vector_db::Access;
using vector_db::ColumnType;
using vector_db::Record;
using vector_db::ResultColumn;
using vector_db::ResultSet;
using vector_db::Store;

constexpr const char* kLogTarget = "vellumora_lib::media_search";
// With 20 vector hits at most, and text matches adding no rows, a query returns no more than 20
// hits however large `top_k` is.
constexpr std::size_t kVectorLimit = 20;
constexpr std::size_t kTextLimit = 20;
// Softens the difference between neighbouring places in the fusion: the first place is worth 1/60
// and the twentieth 1/79, so being in both lists outweighs a better place in one.
constexpr std::size_t kFusionK = 60;

// An error shown by its context alone; the cause goes to the log.
Error context_error(std::string_view context, const Error& cause) {
    logging::warn(kLogTarget, "{}: {}", context, cause.text());
    return Error(std::string(context));
}

Error missing_column(std::string_view name) {
    return Error(fmt::format("media_search: missing column '{}'", name));
}

// Finds the column's position once and copies its value from each row, in row order. `T` must be
// the type stored for `kind`, as `std::get` throws otherwise; the three wrappers below keep the
// pairs matched.
template <class T>
Result<std::vector<T>> column_of(const ResultSet& r, std::string_view name,
                                 ResultColumn::Kind kind) {
    auto at = r.column(name, kind);
    if (!at) return fail(missing_column(name));
    std::vector<T> out;
    out.reserve(r.rows.size());
    for (const auto& row : r.rows) out.push_back(std::get<T>(row.values[*at]));
    return out;
}

}  // namespace

// The order of the columns must match the order of the values in `media_search_batch`, which are
// given by position. The model is left for the caller to set.
vector_db::TableSchema media_search_schema(std::int32_t dim) {
    return vector_db::TableSchema{{{"id", ColumnType::Text},
                                   {"source_type", ColumnType::Text},
                                   {"source_id", ColumnType::Int64},
                                   {"video_id", ColumnType::Int64},
                                   {"video_title", ColumnType::Text},
                                   {"start_time", ColumnType::Float64},
                                   {"end_time", ColumnType::Float64},
                                   {"text", ColumnType::Text}},
                                  dim,
                                  "",
                                  "text"};
}

// The first row sets the length that all embeddings must have. With lengths 384, 384 and 0 the
// whole batch fails at the third row; its id and lengths go to the log, while the caller sees just
// the context.
Result<std::vector<Record>> media_search_batch(std::span<const MediaSearchRow> rows) {
    std::vector<Record> out;
    out.reserve(rows.size());
    const std::size_t dim = rows.empty() ? 0 : rows.front().embedding.size();
    for (const auto& r : rows) {
        if (r.embedding.size() != dim) {
            return fail(
                context_error("Failed to build RecordBatch for media_search",
                              Error(fmt::format("row {} has an embedding of {} values, not {}",
                                                r.id, r.embedding.size(), dim))));
        }
        out.push_back(Record{{r.id, r.source_type, r.source_id, r.video_id, r.video_title,
                              r.start_time, r.end_time, r.text},
                             r.embedding});
    }
    return out;
}

Result<std::vector<double>> media_search_f64_column(const ResultSet& r, std::string_view name) {
    return column_of<double>(r, name, ResultColumn::Kind::Float64);
}

Result<std::vector<std::int64_t>> media_search_i64_column(const ResultSet& r,
                                                          std::string_view name) {
    return column_of<std::int64_t>(r, name, ResultColumn::Kind::Int64);
}

Result<std::vector<std::string>> media_search_str_column(const ResultSet& r,
                                                         std::string_view name) {
    return column_of<std::string>(r, name, ResultColumn::Kind::Text);
}

Result<std::vector<MediaSearchHit>> media_search_rows(std::span<const ResultSet> results) {
    std::vector<MediaSearchHit> out;
    for (const auto& r : results) {
        auto ids = TRY(media_search_str_column(r, "id"));
        auto types = TRY(media_search_str_column(r, "source_type"));
        auto sources = TRY(media_search_i64_column(r, "source_id"));
        auto videos = TRY(media_search_i64_column(r, "video_id"));
        auto titles = TRY(media_search_str_column(r, "video_title"));
        auto starts = TRY(media_search_f64_column(r, "start_time"));
        auto ends = TRY(media_search_f64_column(r, "end_time"));
        auto texts = TRY(media_search_str_column(r, "text"));
        for (std::size_t i = 0; i < r.rows.size(); ++i) {
            // A result without distances, as from a text search, gets 0 here. The score stays 0
            // until `media_search_query` fills it in.
            out.push_back(MediaSearchHit{std::move(ids[i]), std::move(types[i]), sources[i],
                                         videos[i], std::move(titles[i]), starts[i], ends[i],
                                         std::move(texts[i]),
                                         r.has_distance ? r.rows[i].distance : 0.0f, 0.0f});
        }
    }
    return out;
}

// A missing table is an empty optional and not an error, so that readers can treat it as a table
// without rows. The store is handed out together with the table because later calls need both.
Result<std::optional<OpenTable>> media_search_open_table(const vector_db::StoreFolder& path) {
    auto store = TRY(Store::open(path, Access::Read));
    auto table = TRY(store.open_table(kMediaSearchTable));
    if (!table) return std::optional<OpenTable>{};
    return std::optional<OpenTable>{OpenTable{std::move(store), std::move(*table)}};
}

// `dim` and `model` are used just when the table is created; an existing table is returned as it
// is, without comparing them.
Result<OpenTable> media_search_open_or_create(const vector_db::StoreFolder& path, std::int32_t dim,
                                              std::string_view model) {
    auto store = Store::open(path, Access::Write);
    if (!store) {
        return fail(fmt::format("Cannot open the vector database in {}: {}", path.path,
                                store.error().text()));
    }
    // The names are listed first so that a table which exists but cannot be opened ends in an
    // error and is not taken for a missing one and created.
    auto names = TRY(store->table_names());
    if (std::find(names.begin(), names.end(), kMediaSearchTable) != names.end()) {
        auto table = store->open_table(kMediaSearchTable);
        if (!table || !*table) {
            return fail(context_error("Cannot open media_search table",
                                      table ? Error("the table went away") : table.error()));
        }
        return OpenTable{std::move(*store), std::move(**table)};
    }
    auto schema = media_search_schema(dim);
    schema.model = std::string(model);
    auto table = store->create_table(kMediaSearchTable, schema);
    if (!table) return fail(context_error("Cannot create media_search table", table.error()));
    return OpenTable{std::move(*store), std::move(*table)};
}

Result<void> write_records(const vector_db::StoreFolder& path, std::span<const MediaSearchRow> rows,
                           std::string_view model) {
    // Without rows there is no dimension to create a table with, so nothing is opened or created.
    if (rows.empty()) return {};
    // Built before the lock is taken and the store opened: rows of unequal length fail here
    // without touching the table or making other writers wait.
    auto batch = TRY(media_search_batch(rows));
    const auto dim = static_cast<std::int32_t>(rows.front().embedding.size());
    auto lock = vector_db::store_write_lock(path);
    std::scoped_lock guard(*lock);
    auto open = TRY(media_search_open_or_create(path, dim, model));
    auto added = open.store.append(open.table, batch);
    if (!added) {
        return fail(fmt::format("write_records: adding rows to media_search failed: {}",
                                added.error().text()));
    }
    return {};
}

Result<void> delete_by_filter(const vector_db::StoreFolder& path, std::string_view predicate) {
    auto lock = vector_db::store_write_lock(path);
    std::scoped_lock guard(*lock);
    auto open = TRY(media_search_open_table(path));
    // Without a table there is nothing to delete, which is a success.
    if (!open) return {};
    auto deleted = open->store.delete_rows(open->table, predicate);
    if (!deleted)
        return fail(context_error("media_search: delete_by_filter failed", deleted.error()));
    return {};
}

// The gate is inclusive, and the order of the hits is kept. A distance that is not a number is
// dropped.
std::vector<MediaSearchHit> filter_hits_by_distance(std::vector<MediaSearchHit> hits, float gate) {
    std::vector<MediaSearchHit> out;
    for (auto& h : hits) {
        if (!std::isnan(h.distance) && h.distance <= gate) out.push_back(std::move(h));
    }
    return out;
}

// Adds 1/(k + place) for each list an id stands in, places counted from 0, so `k` must be above
// zero. With k = 60, vector ids [a, b] and text ids [b], a gets 1/60 = 0.0167 and b gets 1/61 +
// 1/60 = 0.0331, so b comes first.
std::vector<FusedId> reciprocal_rank_scores(const std::vector<std::string>& vector_ids,
                                            const std::vector<std::string>& text_ids, std::size_t k,
                                            std::size_t limit) {
    std::unordered_map<std::string, double> score;
    std::vector<std::string> order;
    auto add = [&](const std::vector<std::string>& ids) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto [it, fresh] = score.emplace(ids[i], 0.0);
            // `order` takes an id the first time it is met, so the output holds no duplicates;
            // later places just add to its score.
            if (fresh) order.push_back(ids[i]);
            it->second += 1.0 / static_cast<double>(k + i);
        }
    };
    add(vector_ids);
    add(text_ids);
    if (order.size() > 1) {
        // Stable, so equal scores keep the order in which the ids were first met, vector ids
        // before text ids. The order kept by the map itself would be arbitrary.
        std::stable_sort(
            order.begin(), order.end(),
            [&](const std::string& a, const std::string& b) { return score[a] > score[b]; });
    }
    if (order.size() > limit) order.resize(limit);
    std::vector<FusedId> out;
    out.reserve(order.size());
    for (auto& id : order) {
        // Read before the id is moved out, since the id is the key of the lookup.
        const double s = score[id];
        out.push_back({std::move(id), s});
    }
    return out;
}

std::vector<std::string> reciprocal_rank_fusion(const std::vector<std::string>& vector_ids,
                                                const std::vector<std::string>& text_ids,
                                                std::size_t k, std::size_t limit) {
    std::vector<std::string> out;
    for (auto& f : reciprocal_rank_scores(vector_ids, text_ids, k, limit)) {
        out.push_back(std::move(f.id));
    }
    return out;
}

Result<std::vector<MediaSearchHit>> media_search_query(const vector_db::StoreFolder& path,
                                                       std::span<const float> query_vector,
                                                       std::string_view query_text,
                                                       std::size_t top_k,
                                                       std::optional<std::string_view> predicate,
                                                       float gate) {
    auto open = TRY(media_search_open_table(path));
    if (!open) return std::vector<MediaSearchHit>{};

    const ResultSet near =
        TRY(open->store.nearest(open->table, query_vector, kVectorLimit, predicate));
    auto vector_hits = TRY(media_search_rows(std::span<const ResultSet>(&near, 1)));
    // The fusion scores by place in the list, so the nearest hit must stand first. The log line
    // below also relies on this order.
    std::stable_sort(
        vector_hits.begin(), vector_hits.end(),
        [](const MediaSearchHit& a, const MediaSearchHit& b) { return a.distance < b.distance; });
    // Logged before the gate is applied, so the log shows how near the best hit came even when the
    // gate then removes it.
    logging::debug(
        kLogTarget, "media_search: top vector distance = {} (gate {})",
        vector_hits.empty() ? std::string("none") : fmt::format("{}", vector_hits.front().distance),
        gate);
    vector_hits = filter_hits_by_distance(std::move(vector_hits), gate);

    std::vector<MediaSearchHit> text_hits;
    const std::string match = vector_db::any_word_query(query_text);
    // A query text that yields no search words skips the text search, and the vector order stands.
    if (!match.empty()) {
        auto found = open->store.full_text(open->table, match, kTextLimit, predicate);
        // Folds a failed search and an unreadable result into one error. Either way the query goes
        // on with the vector hits, whereas a failure of the vector search above ends it.
        Result<std::vector<MediaSearchHit>> read =
            found ? media_search_rows(std::span<const ResultSet>(&*found, 1))
                  : Result<std::vector<MediaSearchHit>>(std::unexpected(found.error()));
        if (read) {
            text_hits = std::move(*read);
            for (auto& h : text_hits) h.distance = 0;
        } else {
            logging::warn(kLogTarget, "media_search: FTS query failed, vector-only this turn: {}",
                          read.error().text());
        }
    }

    std::vector<std::string> vector_ids;
    for (const auto& h : vector_hits) vector_ids.push_back(h.id);
    std::vector<std::string> text_ids;
    // Keeps just the text matches that also passed the gate. With vector ids [a, b] and text
    // matches [x, b], x is dropped and b moves up to place 0 of the text list.
    for (const auto& h : text_hits) {
        if (std::find(vector_ids.begin(), vector_ids.end(), h.id) != vector_ids.end()) {
            text_ids.push_back(h.id);
        }
    }
    const auto fused = reciprocal_rank_scores(vector_ids, text_ids, kFusionK, top_k);

    std::unordered_map<std::string, MediaSearchHit> by_id;
    for (auto& h : text_hits) by_id[h.id] = h;
    // Written after the text hits so that the vector copy wins for an id in both lists; it carries
    // the real distance, where the text copy has 0.
    for (auto& h : vector_hits) by_id[h.id] = h;
    std::vector<MediaSearchHit> out;
    for (const auto& f : fused) {
        // The fused ids are distinct and all come from `vector_ids`, so each is found here once
        // and its hit can be moved out and erased.
        auto it = by_id.find(f.id);
        if (it == by_id.end()) continue;
        out.push_back(std::move(it->second));
        out.back().score = static_cast<float>(f.score);
        by_id.erase(it);
    }
    return out;
}

}  // namespace vellumora::search
