/*
 * Stores a speaker's mistakes and saved expressions as embedded rows of one shape, groups similar
 * mistakes, and ranks saved expressions against query texts. Both writers follow one path: derive
 * an id from speaker and text, skip ids already stored, embed the rest outside the write lock,
 * then let append_new check again under the lock. The readers load the speaker's rows and compare
 * vectors in memory through cosine_similarity. Callers choose the store by the folder they pass.
 */
#include "memory/mistakes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "search/mistakes_search.hpp"
#include "search/text_embed.hpp"
#include "search/vector_db.hpp"

namespace vellumora::memory {
namespace {

using search::MistakeRow;

std::set<std::string> stored_ids(const search::vector_db::StoreFolder& folder) {
    // An unreadable table counts as holding nothing yet.
    auto ids = search::mistakes_ids(folder);
    return ids ? std::move(*ids) : std::set<std::string>{};
}

// Appends the rows not stored meanwhile, with no other writer of the store in between.
Result<void> append_new(const search::vector_db::StoreFolder& folder, std::vector<MistakeRow> rows,
                        std::string_view model) {
    // The ids are read again under the lock because callers checked them before the slow
    // embedding, and two calls with the same text could both have passed. The pointer is declared
    // before the guard, so the guard unlocks before the pointer lets go of the lock.
    auto lock = search::vector_db::store_write_lock(folder);
    std::scoped_lock guard(*lock);
    const auto stored = stored_ids(folder);
    std::erase_if(rows, [&](const MistakeRow& r) { return stored.contains(r.id); });
    return search::mistakes_add_locked(folder, rows, model);
}

}  // namespace

Result<void> read_mistake_input(const JsonIn& in, MistakeInput& out) {
    const RecordField fields[] = {
        text_field("text", out.text), text_field("category", out.category),
        RecordField{"video_id", FieldRule::Required, [&out](const JsonIn& v) -> Result<void> {
                        // TRY returns from this lambda, so a value that is no integer fails the
                        // field and leaves out.video_id as it was.
                        out.video_id = TRY(v.i64());
                        return {};
                    }}};
    return in.record("MistakeInput", fields);
}

void write_json(JsonWriter& w, const MistakeCluster& c) {
    w.begin_object();
    w.member("category", c.category);
    w.member("size", c.size);
    w.member("representative", c.representative);
    w.member("examples", c.examples);
    w.end_object();
}

void write_json(JsonWriter& w, const SavedExpressionHit& h) {
    w.begin_object();
    w.member("text", h.text);
    w.member("score", f32_for_json(h.score));
    w.end_object();
}

// Trimming and lowercasing come before the hash, so " Hello " and "hello" share an id, while the
// speaker prefix keeps equal texts of two speakers apart. Changing any of these steps would give
// stored texts new ids and let them be added a second time.
std::string learner_item_id(std::string_view speaker_id, std::string_view text) {
    return fmt::format("{}:{:x}", speaker_id, fnv1a_64(to_lower_unicode(trim_unicode(text))));
}

// The dot product over the product of the lengths: (3, 4) and (4, 3) give 24 / (5 * 5) = 0.96.
// Vectors of different sizes are compared over the shorter one's length only.
float cosine_similarity(std::span<const float> a, std::span<const float> b) {
    const std::size_t n = std::min(a.size(), b.size());
    if (n == 0) return 0;
    float dot = 0, sa = 0, sb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        dot += a[i] * b[i];
        sa += a[i] * a[i];
        sb += b[i] * b[i];
    }
    // A zero vector has no direction; without this check the division would be 0 / 0 and yield
    // NaN.
    if (sa == 0 || sb == 0) return 0;
    return dot / (std::sqrt(sa) * std::sqrt(sb));
}

// One greedy pass: the first free index opens a group and takes in later free ones similar to it.
// Members are compared with that first index, not with each other. If 0 is close to 1, and 1 to 2,
// but 0 not to 2, the groups are {0, 1} and {2}. The order of the input therefore shapes the
// result, and the cost grows with the square of n.
std::vector<std::vector<std::size_t>> similar_groups(
    std::size_t n, const std::function<float(std::size_t, std::size_t)>& similarity,
    std::size_t min_size) {
    std::vector<bool> taken(n, false);
    std::vector<std::vector<std::size_t>> out;
    for (std::size_t i = 0; i < n; ++i) {
        if (taken[i]) continue;
        taken[i] = true;
        std::vector<std::size_t> members = {i};
        for (std::size_t j = i + 1; j < n; ++j) {
            if (taken[j]) continue;
            // NaN fails the comparison, so it never joins.
            if (similarity(i, j) >= kClusterSimilarity) {
                taken[j] = true;
                members.push_back(j);
            }
        }
        // Members of a group that is too small stay taken, so they do not turn up in a later
        // group.
        if (members.size() >= min_size) out.push_back(std::move(members));
    }
    // Stable, so groups of equal size keep the order of their first members.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return out;
}

Result<std::vector<MistakeCluster>> mistake_clusters(const search::vector_db::StoreFolder& folder,
                                                     std::string_view speaker_id,
                                                     std::optional<std::uint64_t> min_size,
                                                     std::optional<std::uint64_t> limit) {
    // A group has at least its opening member, so a min_size of 0 means the same as 1.
    const std::size_t least = std::max<std::size_t>(1, min_size.value_or(kDefaultMinClusterSize));
    const auto rows = TRY(search::mistakes_rows(folder, speaker_id));
    const auto groups = similar_groups(
        rows.size(),
        [&](std::size_t i, std::size_t j) {
            return cosine_similarity(rows[i].embedding, rows[j].embedding);
        },
        least);
    std::vector<MistakeCluster> out;
    // Capped by the number of groups so that the loop stays in range when the limit is larger; a
    // limit of 0 gives an empty list.
    const std::size_t keep =
        std::min<std::uint64_t>(groups.size(), limit.value_or(kDefaultClusterLimit));
    for (std::size_t g = 0; g < keep; ++g) {
        const auto& members = groups[g];
        // Category and representative text come from the group's first member, even when others
        // have another category. The size is that of the full group, though fewer examples may be
        // listed.
        MistakeCluster c{rows[members.front()].category,
                         static_cast<std::int64_t>(members.size()),
                         rows[members.front()].text,
                         {}};
        // Starts at the first member, so the representative is also the first example.
        for (std::size_t m = 0; m < members.size() && m < kClusterExamples; ++m) {
            c.examples.push_back(rows[members[m]].text);
        }
        out.push_back(std::move(c));
    }
    return out;
}

// Scores a row by its closest query, not by an average: similarities of 0.2 and 0.7 to two queries
// give 0.7. Being nearly the same as a single query is thus enough to drop the row.
std::vector<SavedExpressionHit> rank_saved_expressions(std::span<const search::MistakeRecall> rows,
                                                       std::span<const search::Embedding> queries,
                                                       std::size_t limit) {
    std::vector<SavedExpressionHit> hits;
    for (const auto& row : rows) {
        // Starts below any cosine, so that a row whose similarities are all negative still gets
        // its real best score; starting at 0 would hide it.
        float best = std::numeric_limits<float>::lowest();
        for (const auto& q : queries) {
            const float s = cosine_similarity(row.embedding, q);
            if (!std::isnan(s) && s > best) best = s;
        }
        // A saved expression that practically is one of the queries is no recommendation.
        if (best < kSameExpressionSimilarity) hits.push_back({row.text, best});
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const auto& a, const auto& b) { return a.score > b.score; });
    // Cut only after sorting, so the best hits are the ones kept.
    if (hits.size() > limit) hits.resize(limit);
    return hits;
}

Result<void> record_mistakes(const search::EmbedContext& ctx,
                             const search::vector_db::StoreFolder& folder,
                             std::string_view speaker_id, const std::vector<MistakeInput>& items,
                             std::int64_t now_ms) {
    if (items.empty()) return {};
    // Read without the write lock, to spare embedding texts already stored; the check that decides
    // is the one in append_new.
    const auto stored = stored_ids(folder);
    std::vector<MistakeRow> pending;
    std::set<std::string> seen;
    for (const auto& item : items) {
        if (trim_unicode(item.text).empty()) continue;
        std::string id = learner_item_id(speaker_id, item.text);
        // `seen` catches repeats within this batch, which the stored ids cannot show. Of "Went"
        // and "went " only the first is kept, with its own category and video id.
        if (stored.contains(id) || !seen.insert(id).second) continue;
        pending.push_back({std::move(id),
                           std::string(speaker_id),
                           item.category,
                           item.text,
                           item.video_id,
                           now_ms,
                           {}});
    }
    if (pending.empty()) return {};
    auto vectors =
        TRY(search::embed_texts(ctx.runtime, ctx.embedder, search::mistake_texts(pending)));
    // Vectors are matched to rows by position, so a different count would leave rows without a
    // vector or read past the end.
    if (vectors.size() != pending.size()) return fail("embedding count mismatch");
    for (std::size_t i = 0; i < pending.size(); ++i) pending[i].embedding = std::move(vectors[i]);
    return append_new(folder, std::move(pending), ctx.embedder->spec().name);
}

// Saves one text as a row of the mistakes' shape, with the fixed category "saved" and video id 0.
// Blank and already stored texts succeed without embedding anything, so repeating a call is
// harmless.
Result<void> add_saved_expression(const search::EmbedContext& ctx,
                                  const search::vector_db::StoreFolder& folder,
                                  std::string_view speaker_id, const std::string& text,
                                  std::int64_t now_ms) {
    if (trim_unicode(text).empty()) return {};
    std::string id = learner_item_id(speaker_id, text);
    if (stored_ids(folder).contains(id)) return {};
    auto vectors = TRY(search::embed_texts(ctx.runtime, ctx.embedder, {text}));
    // front() on an empty vector is undefined behaviour, so this must come before the row is
    // built.
    if (vectors.empty()) return fail("no embedding returned");
    std::vector<MistakeRow> row = {{std::move(id), std::string(speaker_id), "saved", text, 0,
                                    now_ms, std::move(vectors.front())}};
    return append_new(folder, std::move(row), ctx.embedder->spec().name);
}

Result<std::vector<SavedExpressionHit>> recommend_saved_expressions(
    const search::EmbedContext& ctx, const search::vector_db::StoreFolder& folder,
    std::string_view speaker_id, const std::vector<std::string>& queries,
    std::optional<std::uint64_t> limit) {
    const auto rows = TRY(search::mistakes_rows(folder, speaker_id));
    // Returns before any embedding, so a speaker with nothing saved gets an empty list even when
    // the embedder could not run.
    if (rows.empty() || queries.empty()) return std::vector<SavedExpressionHit>{};
    std::vector<search::Embedding> vectors;
    vectors.reserve(queries.size());
    for (const auto& q : queries) {
        // One query that fails to embed fails the whole call; no ranking is made from the others.
        vectors.push_back(TRY(search::embed_text(ctx.runtime, ctx.embedder, q)));
    }
    return rank_saved_expressions(rows, vectors,
                                  static_cast<std::size_t>(limit.value_or(kDefaultRecommendLimit)));
}

}  // namespace vellumora::memory
