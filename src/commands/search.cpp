#include "commands/search.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "core/text.hpp"
#include "db/pool.hpp"
#include "search/memory.hpp"
#include "search/search.hpp"
#include "search/search_index.hpp"

namespace vellumora::commands {
namespace {

Result<std::vector<search::SearchHit>> search_global(App& app, AppState& state, std::string query,
                                                     std::optional<std::uint64_t> limit) {
    const std::string trimmed = trim_unicode(query);
    if (trimmed.size() < 2) return std::vector<search::SearchHit>{};
    auto conn = TRY(db::db_conn(state.db));
    auto hits = TRY(search::run_global_search(
        *conn, trimmed, static_cast<std::size_t>(limit.value_or(search::kSearchDefaultLimit))));
    // Changes since the index last caught up are searched as candidates of their own; fold them
    // in behind the answer so the next searches read the index alone.
    if (auto upkeep = app.states().try_get<search::SearchIndexUpkeep>();
        upkeep && search::search_index_needs_upkeep(*conn).value_or(false)) {
        upkeep->request(app.runtime(), state.db);
    }
    return hits;
}

Result<std::vector<search::UnindexedVideo>> memory_unindexed_videos(AppState& state) {
    return search::memory_unindexed_videos(state);
}

}  // namespace

void register_search_commands(CommandRegistry& r) {
    r.add_async("search_global", {"app", "state", "query", "limit"}, search_global);
    r.add_sync("memory_unindexed_videos", {"state"}, memory_unindexed_videos);
}

}  // namespace vellumora::commands
