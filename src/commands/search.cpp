#include "commands/search.hpp"

#include "app/app_state.hpp"
#include "core/text.hpp"
#include "db/pool.hpp"
#include "search/memory.hpp"
#include "search/search.hpp"

namespace vellumora::commands {
namespace {

Result<std::vector<search::SearchHit>> search_global(AppState& state, std::string query,
                                                     std::optional<std::uint64_t> limit) {
    const std::string trimmed = trim_unicode(query);
    if (trimmed.size() < 2) return std::vector<search::SearchHit>{};
    auto conn = TRY(db::db_conn(state.db));
    return search::run_global_search(
        *conn, trimmed, static_cast<std::size_t>(limit.value_or(search::kSearchDefaultLimit)));
}

Result<std::vector<search::UnindexedVideo>> memory_unindexed_videos(AppState& state) {
    return search::memory_unindexed_videos(state);
}

}  // namespace

void register_search_commands(CommandRegistry& r) {
    r.add_async("search_global", {"state", "query", "limit"}, search_global);
    r.add_sync("memory_unindexed_videos", {"state"}, memory_unindexed_videos);
}

}  // namespace vellumora::commands
