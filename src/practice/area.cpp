#include "practice/area.hpp"

#include "practice/practice_state.hpp"
#include "speech/azure_token_client.hpp"

namespace vellumora::practice {

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    states.manage(new_instant_shadow_state());
    states.manage(new_pron_recorder_state());
    // Sign-out empties the assessment token with the other cloud tokens.
    speech::install_azure_token_cache_clearer();
    return {};
}

}  // namespace vellumora::practice
