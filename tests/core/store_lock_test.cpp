// The store lock beside a whole-file store: its name, that a second taker waits or is told the
// lock is taken, and that it goes with its holder.

#include "core/store_lock.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora {
namespace {

TEST(StoreLock, OneHolderAtATime) {
    testing::TempDir dir;
    const auto store = dir.path() / "sub" / "state.json";
    EXPECT_EQ(store_lock_path(store), dir.path() / "sub" / ".state.json.lock");

    auto first = StoreLock::acquire(store);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_TRUE(first->held());
    EXPECT_TRUE(std::filesystem::is_regular_file(store_lock_path(store)));
    auto second = StoreLock::try_acquire(store);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->held());

    // A waiting taker runs once the holder lets go.
    std::atomic<bool> ran{false};
    std::thread waiter([&] {
        auto done = update_store(store, [&]() -> Result<void> {
            ran = true;
            return {};
        });
        EXPECT_TRUE(done);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(ran);
    first->release();
    waiter.join();
    EXPECT_TRUE(ran);
    auto third = StoreLock::try_acquire(store);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->held());
}

}  // namespace
}  // namespace vellumora
