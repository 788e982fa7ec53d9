/*
 * Exposes the memory index, weak points, mistakes and saved expressions as commands of the page,
 * each a thin function that gathers its inputs and hands them to the memory or search code.
 * Indexing and re-indexing share index_once, which asks the run table for admission first and
 * reports progress as events while it works. The commands that need vectors for mistakes and saved
 * expressions get them through the same embed context as the index does. Errors travel back as a
 * Result, and the two argument readers at the top turn JSON into the typed lists that the record
 * commands take. The registration at the end ties command names to these functions, argument by
 * argument.
 */
#include "commands/memory.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/frame.hpp"
#include "core/logging.hpp"
#include "core/record_reader.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "llm/config.hpp"
#include "memory/health.hpp"
#include "memory/index.hpp"
#include "memory/mistakes.hpp"
#include "memory/search.hpp"
#include "memory/weak_points.hpp"
#include "platform/credential_store.hpp"
#include "search/memory.hpp"
#include "search/text_embed.hpp"

namespace vellumora {

// The "counts" argument of agent_weakpoints_record: an object of whole numbers by category.
template <>
struct ArgReader<memory::WeakPointCounts> {
    // Reads the map entry by entry into a list of pairs, so {"a": 2, "b": 1} gives ("a", 2) and
    // ("b", 1), and an empty object gives an empty list. One count that is not a whole number
    // rejects the whole argument, so a partly read map never reaches the database.
    static std::expected<memory::WeakPointCounts, std::string> read(const Json& v) {
        if (!v.is_object()) return std::unexpected(mismatch_detail(v, "a map"));
        memory::WeakPointCounts out;
        for (const auto& [category, count] : v.items()) {
            auto n = ArgReader<std::int64_t>::read(count);
            if (!n) return std::unexpected(std::move(n).error());
            out.emplace_back(category, *n);
        }
        return out;
    }
};

// Lets the "items" list of agent_mistakes_record be read element by element into MistakeInput.
template <>
struct ArgReader<memory::MistakeInput> {
    // The rules for the fields sit in memory::read_mistake_input, which fills m through the
    // reference captured here. On an error only the text is passed on and the half-filled m is
    // dropped.
    static std::expected<memory::MistakeInput, std::string> read(const Json& v) {
        memory::MistakeInput m;
        auto r =
            read_json_value(v, [&](const JsonIn& in) { return memory::read_mistake_input(in, m); });
        if (!r) return std::unexpected(r.error().text());
        return m;
    }
};

}  // namespace vellumora

namespace vellumora::commands {
namespace {

constexpr const char* kLogTarget = "vellumora_lib::memory";

// Pairs the app's runtime with the embedder for one call. Indexing, recording mistakes, and adding
// or recommending saved expressions all build it here, so they share one embedder.
search::EmbedContext embed_context(App& app, const search::TextEmbedding& embedding) {
    return search::EmbedContext{app.runtime(), embedding.embedder};
}

// The index's progress goes to the page as "memory:progress"; a payload that cannot be sent is
// dropped.
memory::IndexInputs index_inputs(App& app, const AppState& state, const search::MemoryState& store,
                                 const search::TextEmbedding& embedding) {
    // The callback keeps a reference to app, so the returned inputs must not outlive it;
    // index_once uses them within a single call.
    return {state.db, store, embed_context(app, embedding),
            [&app](const memory::MemoryProgress& p) {
                JsonWriter w;
                w.value(p);
                if (auto text = std::move(w).finish()) app.emit_raw("memory:progress", *text);
            }};
}

// Indexes the video unless an index of it runs already: then the answer is all zeros at once.
// A re-index first removes what the video has, so every window is embedded again.
Result<memory::MemoryIndexResult> index_once(App& app, AppState& state, search::MemoryState& store,
                                             search::TextEmbedding& embedding,
                                             memory::IndexRuns& runs, std::int64_t video_id,
                                             bool again) {
    // What admit returns stays in scope until the function ends, so it spans the delete as well as
    // the indexing. Asking before the delete matters: a refused re-index must leave the stored
    // memory of the video untouched.
    auto admitted = runs.admit(video_id);
    if (!admitted) {
        logging::debug(kLogTarget, "memory: {} of video {} already in flight, skipping duplicate",
                       again ? "reindex" : "index", video_id);
        // The duplicate call succeeds with a default result rather than failing, so the page sees
        // zeros and no error.
        return memory::MemoryIndexResult{};
    }
    // If the delete fails, its error is returned and indexing does not start.
    if (again) TRY(memory::delete_video_memory(state.db, store.folder, video_id));
    return memory::index_video_memory(index_inputs(app, state, store, embedding), video_id);
}

// Keeps what the video already has in the index; index_once skips the delete because the last
// argument is false.
Result<memory::MemoryIndexResult> memory_index_video(App& app, AppState& state,
                                                     search::MemoryState& store,
                                                     search::TextEmbedding& embedding,
                                                     memory::IndexRuns& runs,
                                                     std::int64_t video_id) {
    return index_once(app, state, store, embedding, runs, video_id, false);
}

// Takes the same admission as memory_index_video, so for one video an index and a re-index exclude
// each other.
Result<memory::MemoryIndexResult> memory_reindex_video(App& app, AppState& state,
                                                       search::MemoryState& store,
                                                       search::TextEmbedding& embedding,
                                                       memory::IndexRuns& runs,
                                                       std::int64_t video_id) {
    return index_once(app, state, store, embedding, runs, video_id, true);
}

// Runs the same removal as the first half of a re-index, with no indexing after it. Both the
// database and the memory folder are passed, because the index has data in each.
Result<void> memory_delete_video(AppState& state, search::MemoryState& store,
                                 std::int64_t video_id) {
    return memory::delete_video_memory(state.db, store.folder, video_id);
}

Result<std::vector<memory::MemoryHit>> memory_search(
    App& app, search::MemoryState& store, search::TextEmbedding& embedding,
    platform::CredentialStore& secrets, llm::ModelsFolder& models, std::string query,
    std::optional<std::uint64_t> top_k, std::optional<std::vector<std::string>> source_types,
    std::optional<std::int64_t> video_id) {
    // Bundles what the search works with, so that only the query and its filters remain as
    // separate arguments.
    const memory::SearchInputs in{store.folder, app.runtime(), embedding.embedder, secrets, models};
    // Only an absent topK gets the default; an explicit 0 is passed on as 0. The source types and
    // the video stay optional, so the search itself can tell an absent filter from an empty list.
    return memory::memory_search(in, query, top_k.value_or(memory::kDefaultTopK), source_types,
                                 video_id);
}

Result<std::vector<memory::MemoryHealthEntry>> memory_health(AppState& state,
                                                             search::MemoryState& store) {
    return memory::memory_health(state.db, store.folder);
}

// Returns a plain value, not a Result, so this command has no error to report to the page, unlike
// memory_health beside it.
memory::MemoryStats memory_stats(AppState& state) { return memory::memory_stats(state.db); }

Result<std::vector<std::int64_t>> memory_get_indexed_video_ids(AppState& state) {
    return search::indexed_memory_videos(state.db);
}

Result<void> agent_weakpoints_record(AppState& state, std::string speaker_id,
                                     std::optional<std::int64_t> video_id, std::int64_t session_ms,
                                     memory::WeakPointCounts counts) {
    // The time is held at 0 or above: a clock reading of -5 would be passed on as 0, and an
    // ordinary reading passes unchanged. The video id may be absent, for a session that belongs to
    // no video.
    return memory::insert_weak_points(state.db, speaker_id, video_id, session_ms, counts,
                                      std::max<std::int64_t>(now_ms(), 0));
}

Result<std::vector<memory::WeakpointCategory>> agent_weakpoints_summary(AppState& state,
                                                                        std::string speaker_id) {
    return memory::weak_points_for_speaker(state.db, speaker_id);
}

// Takes no speaker id, so it asks for the totals without a speaker, in the same category shape as
// the summary for one speaker.
Result<std::vector<memory::WeakpointCategory>> agent_weakpoints_global(AppState& state) {
    return memory::weak_points_global(state.db);
}

Result<void> agent_mistakes_record(App& app, memory::LearnerStores& stores,
                                   search::TextEmbedding& embedding, std::string speaker_id,
                                   std::vector<memory::MistakeInput> items) {
    // Needs the embed context because mistakes are kept with embeddings, in the learner store and
    // not in the main database. One timestamp is read here and covers the whole list of items.
    return memory::record_mistakes(embed_context(app, embedding), stores.learner, speaker_id, items,
                                   now_ms());
}

Result<std::vector<memory::MistakeCluster>> agent_mistakes_clusters(
    memory::LearnerStores& stores, std::string speaker_id, std::optional<std::uint64_t> min_size,
    std::optional<std::uint64_t> limit) {
    // Both limits are passed on still optional, so their defaults are chosen by
    // memory::mistake_clusters and not in this layer.
    return memory::mistake_clusters(stores.learner, speaker_id, min_size, limit);
}

Result<void> saved_expression_add(App& app, memory::LearnerStores& stores,
                                  search::TextEmbedding& embedding, std::string speaker_id,
                                  std::string text) {
    // Writes to the saved store, not the learner store that the mistakes use;
    // saved_expression_recommend reads from the same one, so the two commands must keep naming the
    // same member.
    return memory::add_saved_expression(embed_context(app, embedding), stores.saved, speaker_id,
                                        text, now_ms());
}

Result<std::vector<memory::SavedExpressionHit>> saved_expression_recommend(
    App& app, memory::LearnerStores& stores, search::TextEmbedding& embedding,
    std::string speaker_id, std::vector<std::string> queries, std::optional<std::uint64_t> limit) {
    // Takes several queries in one call and leaves an absent limit to the recommender.
    return memory::recommend_saved_expressions(embed_context(app, embedding), stores.saved,
                                               speaker_id, queries, limit);
}

}  // namespace

// The names in braces match the function's parameters by position, not by their C++ names:
// "memory" stands for the parameter called store. Order is therefore part of the contract. In
// saved_expression_add both "speakerId" and "text" are strings, so swapping those two names would
// still compile and would mix up the values.
void register_memory_commands(CommandRegistry& r) {
    r.add_async("memory_index_video", {"app", "state", "memory", "embedding", "runs", "videoId"},
                memory_index_video);
    r.add_async("memory_reindex_video", {"app", "state", "memory", "embedding", "runs", "videoId"},
                memory_reindex_video);
    r.add_async("memory_delete_video", {"state", "memory", "videoId"}, memory_delete_video);
    // The first five names are back-end objects and the page's own arguments start at the sixth,
    // "query". The last three are optional, so the page may leave them out.
    r.add_async("memory_search",
                {"app", "memory", "embedding", "secrets", "models", "query", "topK", "sourceTypes",
                 "videoId"},
                memory_search);
    r.add_async("memory_health", {"state", "memory"}, memory_health);
    r.add_async("memory_stats", {"state"}, memory_stats);
    r.add_async("memory_get_indexed_video_ids", {"state"}, memory_get_indexed_video_ids);
    r.add_async("agent_weakpoints_record", {"state", "speakerId", "videoId", "sessionMs", "counts"},
                agent_weakpoints_record);
    r.add_async("agent_weakpoints_summary", {"state", "speakerId"}, agent_weakpoints_summary);
    r.add_async("agent_weakpoints_global", {"state"}, agent_weakpoints_global);
    r.add_async("agent_mistakes_record", {"app", "stores", "embedding", "speakerId", "items"},
                agent_mistakes_record);
    r.add_async("agent_mistakes_clusters", {"stores", "speakerId", "minSize", "limit"},
                agent_mistakes_clusters);
    r.add_async("saved_expression_add", {"app", "stores", "embedding", "speakerId", "text"},
                saved_expression_add);
    r.add_async("saved_expression_recommend",
                {"app", "stores", "embedding", "speakerId", "queries", "limit"},
                saved_expression_recommend);
}

}  // namespace vellumora::commands
