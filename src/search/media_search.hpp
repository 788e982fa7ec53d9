#pragma once
// The memory store's table `media_search`: text chunks of the library (subtitle windows, pieces
// of study notes) with their passage embeddings and a full-text index on `text`; the records
// that cross it, its primitive operations, and the hybrid query (nearest neighbours gated by
// distance, re-ranked by the full-text search, fused by reciprocal rank).
//
// Every operation takes the store's folder (vector_db::StoreFolder), opens the store itself and
// drops it at its end. Writers of one folder take store_write_lock (search/vector_db) for their
// write, so a rebuild of the table (search/embed_migrate) can keep them out from its read to its
// swap.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "search/vector_db.hpp"

namespace vellumora::search {

inline constexpr const char* kMediaSearchTable = "media_search";

struct MediaSearchRow {
    std::string id;
    std::string source_type;
    std::int64_t source_id = 0;
    std::int64_t video_id = 0;
    std::string video_title;
    double start_time = 0;
    double end_time = 0;
    std::string text;
    std::vector<float> embedding;
};

struct MediaSearchHit {
    std::string id;
    std::string source_type;
    std::int64_t source_id = 0;
    std::int64_t video_id = 0;
    std::string video_title;
    double start_time = 0;
    double end_time = 0;
    std::string text;
    float distance = 0;  // squared Euclidean; 0 for full-text results
    float score = 0;     // the fused rank score of media_search_query; 0 elsewhere
};

// A table opened with the store it lives in.
struct OpenTable {
    vector_db::Store store;
    vector_db::Table table;
};

// The nine columns: id, source_type, source_id, video_id, video_title, start_time, end_time,
// text (full-text indexed) and the `dim`-wide embedding.
[[nodiscard]] vector_db::TableSchema media_search_schema(std::int32_t dim);
// The rows as table records; every embedding must have the first one's width, else "Failed to
// build RecordBatch for media_search".
[[nodiscard]] Result<std::vector<vector_db::Record>> media_search_batch(
    std::span<const MediaSearchRow> rows);
// The hits of a query result, row by row; "media_search: missing column '{}'" names the first of
// the eight columns that is absent or of another type (checked even without rows). Without
// "_distance" every distance is 0.
[[nodiscard]] Result<std::vector<MediaSearchHit>> media_search_rows(
    std::span<const vector_db::ResultSet> results);
// One column of a result, or "media_search: missing column '{}'".
[[nodiscard]] Result<std::vector<double>> media_search_f64_column(const vector_db::ResultSet& r,
                                                                  std::string_view name);
[[nodiscard]] Result<std::vector<std::int64_t>> media_search_i64_column(
    const vector_db::ResultSet& r, std::string_view name);
[[nodiscard]] Result<std::vector<std::string>> media_search_str_column(
    const vector_db::ResultSet& r, std::string_view name);

// The table, or none when the store has none (nothing is created).
[[nodiscard]] Result<std::optional<OpenTable>> media_search_open_table(
    const vector_db::StoreFolder& path);
// The table, made empty with `dim` when missing; an existing one is never altered.
[[nodiscard]] Result<OpenTable> media_search_open_or_create(const vector_db::StoreFolder& path,
                                                            std::int32_t dim,
                                                            std::string_view model = {});
// Appends the rows (nothing happens for none: the store is not even opened). `model` names the
// embeddings' model in the store's catalogue when the table is made.
[[nodiscard]] Result<void> write_records(const vector_db::StoreFolder& path,
                                         std::span<const MediaSearchRow> rows,
                                         std::string_view model = {});
// Deletes the rows the predicate selects; a store without the table is left as it is.
[[nodiscard]] Result<void> delete_by_filter(const vector_db::StoreFolder& path,
                                            std::string_view predicate);

// The hits within `gate`, in their order (a distance that is not a number never is).
[[nodiscard]] std::vector<MediaSearchHit> filter_hits_by_distance(std::vector<MediaSearchHit> hits,
                                                                  float gate);
// Reciprocal rank fusion: each id scores 1/(k + position) per list it is in; best first, ties in
// the order first seen (vector ids before full-text-only ones); at most `limit`.
struct FusedId {
    std::string id;
    double score = 0;
};
[[nodiscard]] std::vector<FusedId> reciprocal_rank_scores(
    const std::vector<std::string>& vector_ids, const std::vector<std::string>& text_ids,
    std::size_t k, std::size_t limit);
// The same ids without their scores.
[[nodiscard]] std::vector<std::string> reciprocal_rank_fusion(
    const std::vector<std::string>& vector_ids, const std::vector<std::string>& text_ids,
    std::size_t k, std::size_t limit);

// The hybrid query: the 20 nearest rows (under the predicate) within `gate`, re-ranked with the
// 20 best full-text rows for the words of `query_text` (each word quoted, joined by OR) among
// them, fused; at most `top_k` (and 20), each with its fused score. A full-text failure is logged
// and the vector order stands; a store without the table gives no hits.
[[nodiscard]] Result<std::vector<MediaSearchHit>> media_search_query(
    const vector_db::StoreFolder& path, std::span<const float> query_vector,
    std::string_view query_text, std::size_t top_k, std::optional<std::string_view> predicate,
    float gate);

}  // namespace vellumora::search
