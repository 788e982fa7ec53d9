/*
 * Serves the state's clock reads from a replaceable pair of functions, with the system's clocks as
 * the fallback.
 */
#include "cloud/cloud_state.hpp"

#include <utility>

namespace vellumora::cloud {

void CloudState::set_clocks(CloudClocks next) {
    auto installed =
        (next.steady || next.wall) ? std::make_shared<const CloudClocks>(std::move(next)) : nullptr;
    std::scoped_lock lock(clock_lock);
    clocks = std::move(installed);
}

std::shared_ptr<const CloudClocks> CloudState::current_clocks() const {
    std::scoped_lock lock(clock_lock);
    return clocks;
}

SteadyTime CloudState::steady_now() const {
    auto c = current_clocks();
    // Both tests are needed: when only `wall` was replaced, c is set but c->steady is empty and
    // calling it would throw.
    return c && c->steady ? c->steady() : std::chrono::steady_clock::now();
}

WallTime CloudState::wall_now() const {
    auto c = current_clocks();
    return c && c->wall ? c->wall() : std::chrono::system_clock::now();
}

}  // namespace vellumora::cloud
