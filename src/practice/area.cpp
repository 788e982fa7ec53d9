/*
 * Registers the practice area's two shared states and, on stop, signals their workers and waits
 * for them within one common deadline.
 */
#include "practice/area.hpp"

#include <algorithm>
#include <chrono>

#include "practice/practice_state.hpp"

namespace vellumora::practice {

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    states.manage(new_instant_shadow_state());
    states.manage(new_pron_recorder_state());
    return {};
}

void stop(App& app) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    auto recorder = app.states().try_get<PronRecorderState>();
    auto shadow = app.states().try_get<InstantShadowState>();
    // Both flags are set before either wait, so the two groups wind down at the same time.
    if (recorder) recorder->stop->store(true);
    if (shadow) shadow->stop->store(true);
    // Recomputed per wait: if the recorder takes 700 ms, the shadow gets 300; past the deadline it
    // is zero, not negative.
    const auto left = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()));
    };
    if (recorder) (void)recorder->workers->wait_idle(left());
    if (shadow) (void)shadow->workers->wait_idle(left());
}

}  // namespace vellumora::practice
