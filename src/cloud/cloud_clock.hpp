#pragma once
// The clocks that the cloud caches read (cloud::CloudState holds them). They are the system's
// clocks unless a test replaces them, so an age of 540 or 600 seconds can be reached without
// waiting.

#include <chrono>
#include <functional>

namespace vellumora::cloud {

using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

struct CloudClocks {
    std::function<SteadyTime()> steady;  // empty: std::chrono::steady_clock
    std::function<WallTime()> wall;      // empty: std::chrono::system_clock
};

}  // namespace vellumora::cloud
