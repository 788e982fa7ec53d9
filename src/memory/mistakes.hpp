#pragma once
// What the learner produced, remembered by meaning: mistakes in the learner store (repeats per
// speaker dropped, similar ones grouped into clusters) and chosen expressions in the saved-
// expressions store (recommended by closeness to query texts). Both stores hold one vector table
// "mistakes" (search/mistakes_search); rows are only ever added.
//
// An item's id is the speaker and a hash of its trimmed, lower-cased text: the only repeat test.
// A writer checks the stored ids and appends under the store's write lock, so overlapping calls
// store an item once. Embedding blocks (the runtime's blocking pool): call from a task of the
// command pool.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "search/embed_migrate.hpp"

namespace vellumora {
class JsonIn;
class JsonWriter;
}  // namespace vellumora

namespace vellumora::memory {

// The two stores' folders (a registered state).
struct LearnerStores {
    search::vector_db::StoreFolder learner;
    search::vector_db::StoreFolder saved;
};

inline constexpr float kClusterSimilarity = 0.82f;
inline constexpr float kSameExpressionSimilarity = 0.985f;
inline constexpr std::size_t kDefaultMinClusterSize = 2;
inline constexpr std::size_t kDefaultClusterLimit = 6;
inline constexpr std::size_t kDefaultRecommendLimit = 5;
inline constexpr std::size_t kClusterExamples = 4;

// One mistake to record: {"text", "category", "video_id"} or [text, category, video_id].
struct MistakeInput {
    std::string text;
    std::string category;
    std::int64_t video_id = 0;
};
[[nodiscard]] Result<void> read_mistake_input(const JsonIn& in, MistakeInput& out);

// {"category", "size", "representative", "examples"}.
struct MistakeCluster {
    std::string category;
    std::int64_t size = 0;
    std::string representative;
    std::vector<std::string> examples;  // the first four members' texts
};
void write_json(JsonWriter& w, const MistakeCluster& c);

// {"text", "score"}.
struct SavedExpressionHit {
    std::string text;
    float score = 0;
};
void write_json(JsonWriter& w, const SavedExpressionHit& h);

// "{speaker}:{hex}" with the 64-bit FNV-1a hash of the text trimmed and lower-cased, in
// lower-case hexadecimal without leading zeros.
[[nodiscard]] std::string learner_item_id(std::string_view speaker_id, std::string_view text);

// The cosine over the shorter length, in 32-bit floats; 0 for an empty vector or a zero norm.
[[nodiscard]] float cosine_similarity(std::span<const float> a, std::span<const float> b);

// Groups rows 0..n-1: each row no earlier group took opens a group of itself and every later
// untaken row at least kClusterSimilarity like it (compared with the opening row only, so
// likeness does not chain; a similarity that is not a number never counts). Groups of at least
// `min_size` members come back, largest first, equal sizes in the order they opened.
[[nodiscard]] std::vector<std::vector<std::size_t>> similar_groups(
    std::size_t n, const std::function<float(std::size_t, std::size_t)>& similarity,
    std::size_t min_size);

// The speaker's clusters: min_size 2 when absent (0 counts as 1), at most `limit` (6 when
// absent).
[[nodiscard]] Result<std::vector<MistakeCluster>> mistake_clusters(
    const search::vector_db::StoreFolder& folder, std::string_view speaker_id,
    std::optional<std::uint64_t> min_size, std::optional<std::uint64_t> limit);

// Each row's best similarity to any query, rows scoring kSameExpressionSimilarity or more left
// out, highest first (equal scores in row order), at most `limit`.
[[nodiscard]] std::vector<SavedExpressionHit> rank_saved_expressions(
    std::span<const search::MistakeRecall> rows, std::span<const search::Embedding> queries,
    std::size_t limit);

// Adds the items not stored yet (blank texts skipped, the first of repeats kept), embedded in one
// batch, with one time stamp. Nothing is stored on a failure; "embedding count mismatch" when the
// embedder answers another number of vectors.
[[nodiscard]] Result<void> record_mistakes(const search::EmbedContext& ctx,
                                           const search::vector_db::StoreFolder& folder,
                                           std::string_view speaker_id,
                                           const std::vector<MistakeInput>& items,
                                           std::int64_t now_ms);
// Adds the expression (category "saved", video 0) unless blank or stored; "no embedding
// returned" when the embedder answers no vector.
[[nodiscard]] Result<void> add_saved_expression(const search::EmbedContext& ctx,
                                                const search::vector_db::StoreFolder& folder,
                                                std::string_view speaker_id,
                                                const std::string& text, std::int64_t now_ms);
// The speaker's saved expressions closest to the queries; [] without rows or queries (nothing
// is embedded then).
[[nodiscard]] Result<std::vector<SavedExpressionHit>> recommend_saved_expressions(
    const search::EmbedContext& ctx, const search::vector_db::StoreFolder& folder,
    std::string_view speaker_id, const std::vector<std::string>& queries,
    std::optional<std::uint64_t> limit);

}  // namespace vellumora::memory
