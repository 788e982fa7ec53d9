#include "practice/area.hpp"

#include <algorithm>
#include <chrono>

#include "practice/azure_token_client.hpp"
#include "practice/practice_state.hpp"

namespace vellumora::practice {

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    states.manage(new_instant_shadow_state());
    states.manage(new_pron_recorder_state());
    // Sign-out empties the assessment token with the other cloud tokens.
    practice::install_azure_token_cache_clearer();
    return {};
}

void stop(App& app) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    auto recorder = app.states().try_get<PronRecorderState>();
    auto shadow = app.states().try_get<InstantShadowState>();
    if (recorder) recorder->stop->store(true);
    if (shadow) shadow->stop->store(true);
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()));
    };
    if (recorder) (void)recorder->workers->wait_idle(left());
    if (shadow) (void)shadow->workers->wait_idle(left());
}

}  // namespace vellumora::practice
