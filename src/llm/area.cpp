#include "llm/area.hpp"

#include "llm/llm_state.hpp"

namespace vellumora::llm {

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    states.manage(new_llm_state());
    states.manage(std::make_shared<ModelDownloadState>());
    return {};
}

}  // namespace vellumora::llm
