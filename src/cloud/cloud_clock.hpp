#pragma once
// The clocks that the cloud caches read. They are the system's clocks unless a test replaces
// them, so an age of 540 or 600 seconds can be reached without waiting.
//
// Safe from any thread.

#include <chrono>
#include <functional>

namespace vellumora::cloud {

using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

struct CloudClocks {
    std::function<SteadyTime()> steady;  // empty: std::chrono::steady_clock
    std::function<WallTime()> wall;      // empty: std::chrono::system_clock
};

// Replaces both clocks; CloudClocks{} puts the system's clocks back. The functions are called
// with no lock of the cloud module held, from any thread.
void set_cloud_clocks(CloudClocks clocks);

[[nodiscard]] SteadyTime cloud_steady_now();
[[nodiscard]] WallTime cloud_wall_now();

}  // namespace vellumora::cloud
