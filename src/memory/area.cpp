/*
 * Registers the memory area's shared states: one IndexRuns, so that callers meet the same set of
 * running videos, and two store folders under the data directory that hold the same VectorStores
 * pointer.
 */
#include "memory/area.hpp"

#include "core/text.hpp"
#include "memory/index.hpp"
#include "memory/mistakes.hpp"
#include "search/memory.hpp"

namespace vellumora::memory {

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    states.manage(std::make_shared<IndexRuns>());
    auto stores = states.shared<search::vector_db::VectorStores>();
    // Captures ctx by reference, so it serves only within this call; the path goes through
    // to_valid_utf8 before it becomes a folder name.
    auto folder = [&](const char* name) {
        return search::vector_db::StoreFolder{to_valid_utf8((ctx.data / name).string()), stores};
    };
    states.manage(std::make_shared<LearnerStores>(LearnerStores{
        folder(search::kLearnerStoreFolder), folder(search::kSavedExpressionsStoreFolder)}));
    return {};
}

}  // namespace vellumora::memory
