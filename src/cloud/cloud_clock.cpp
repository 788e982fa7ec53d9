#include "cloud/cloud_clock.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace vellumora::cloud {
namespace {

std::mutex clock_lock;
// Shared so that a reader can call its copy while a test swaps the clocks.
std::shared_ptr<const CloudClocks> installed;

std::shared_ptr<const CloudClocks> current() {
    std::scoped_lock lock(clock_lock);
    return installed;
}

}  // namespace

void set_cloud_clocks(CloudClocks clocks) {
    auto next = (clocks.steady || clocks.wall)
                    ? std::make_shared<const CloudClocks>(std::move(clocks))
                    : nullptr;
    std::scoped_lock lock(clock_lock);
    installed = std::move(next);
}

SteadyTime cloud_steady_now() {
    auto c = current();
    return c && c->steady ? c->steady() : std::chrono::steady_clock::now();
}

WallTime cloud_wall_now() {
    auto c = current();
    return c && c->wall ? c->wall() : std::chrono::system_clock::now();
}

}  // namespace vellumora::cloud
