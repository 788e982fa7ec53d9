// A held work group: what is spawned into it waits, counted, until it is released, then runs in
// the order it came; work spawned after the release runs at once.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "app/runtime.hpp"

namespace vellumora::testing {
namespace {

TEST(WorkGroupHold, HeldWorkWaitsCountedAndRunsInOrderOnceReleased) {
    Runtime runtime(1, 1);
    auto group = std::make_shared<WorkGroup>();
    std::mutex lock;
    std::vector<std::string> ran;
    auto step = [&](std::string name) {
        return [&, name] {
            std::scoped_lock guard(lock);
            ran.push_back(name);
        };
    };

    group->hold();
    runtime.spawn_blocking(group, step("a"));
    runtime.spawn_blocking(group, step("b"));
    // Other blocking work is not held.
    auto other = std::make_shared<WorkGroup>();
    runtime.spawn_blocking(other, step("other"));
    other->wait();
    EXPECT_FALSE(group->wait_for(std::chrono::milliseconds(200)));
    {
        std::scoped_lock guard(lock);
        EXPECT_EQ(ran, std::vector<std::string>{"other"});
    }

    runtime.release(*group);
    group->wait();
    runtime.spawn_blocking(group, step("c"));
    group->wait();
    // A second release finds nothing held.
    runtime.release(*group);
    runtime.shutdown();
    EXPECT_EQ(ran, (std::vector<std::string>{"other", "a", "b", "c"}));
}

}  // namespace
}  // namespace vellumora::testing
