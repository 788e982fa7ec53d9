/*
 * Registers the search area's shared objects in the program's state registry and later queues the
 * embedding migration. install has to run before start, because start takes the TextEmbedding and
 * the VectorStores back out of that registry. Both build their folders through store_folder, so
 * the folders share one VectorStores object.
 */
#include "search/area.hpp"

#include <system_error>

#include "app/app_state.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "search/embed_migrate.hpp"
#include "search/memory.hpp"
#include "search/notes_index.hpp"
#include "search/search_index.hpp"
#include "search/text_embed.hpp"

namespace vellumora::search {
namespace {

namespace fs = std::filesystem;

// Without a development tree the installed folder is returned even when it holds no model.onnx.
// The relative path at the end serves when neither place is known.
fs::path installed_embeddings_dir(const std::optional<fs::path>& dev_resources) {
    std::error_code ec;
    if (auto res = resources_dir()) {
        const fs::path dir = *res / "embeddings";
        if (fs::exists(dir / "model.onnx", ec)) return dir;
        if (!dev_resources) return dir;
    }
    if (dev_resources) return *dev_resources / "embeddings";
    return fs::path("resources") / "embeddings";
}

vector_db::StoreFolder store_folder(AreaContext& ctx, const char* folder) {
    return {to_valid_utf8((ctx.data / folder).string()),
            ctx.app.states().shared<vector_db::VectorStores>()};
}

}  // namespace

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    // Comes first, since store_folder fetches this object for the MemoryState registered next.
    states.manage(std::make_shared<vector_db::VectorStores>());
    states.manage(
        std::make_shared<MemoryState>(MemoryState{store_folder(ctx, kMemoryStoreFolder)}));
    states.manage(std::make_shared<TextEmbedding>(TextEmbedding{
        default_embedder({installed_embeddings_dir(ctx.dev_resources), ctx.data / "models"})}));
    auto indexer = std::make_shared<NoteIndexer>(ctx.app);
    states.manage(indexer);
    // The same object under its base type, so both lookups reach one indexer.
    states.manage(std::static_pointer_cast<media::NoteMaintenance>(indexer));
    states.manage(std::make_shared<SearchIndexUpkeep>());
    return {};
}

Result<void> start(AreaContext& ctx) {
    auto state = ctx.app.states().shared<AppState>();
    auto embedding = ctx.app.states().shared<TextEmbedding>();
    if (!embedding->embedder) return {};
    StoreFolders folders{store_folder(ctx, kMemoryStoreFolder),
                         store_folder(ctx, kLearnerStoreFolder),
                         store_folder(ctx, kSavedExpressionsStoreFolder)};
    auto group = ctx.startup;
    Runtime& runtime = ctx.app.runtime();
    // The task copies the shared pointers and the folders, as it can outlast this call; the
    // runtime is held by reference and must outlive it.
    auto task = [&runtime, state, embedding, folders, group] {
        const EmbedContext embed{runtime, embedding->embedder,
                                 group ? group->stop_token() : std::stop_token{}};
        embed_migration_task(embed, state->db, folders);
    };
    if (group) {
        runtime.spawn_blocking(group, task);
    } else {
        runtime.spawn_blocking(task);
    }
    return {};
}

}  // namespace vellumora::search
