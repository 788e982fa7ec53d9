// The asynchronous lock: waiters queue without holding a thread and run in arrival order, the
// lock passes straight from holder to waiter, and a continuation dropped unrun still lets go.

#include "app/async_mutex.hpp"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "support/wait.hpp"

namespace vellumora {
namespace {

// An executor the test runs by hand, so nothing runs behind its back.
struct ManualExecutor {
    std::deque<Task> queue;
    AsyncMutex::Post post() {
        return [this](Task t) { queue.push_back(std::move(t)); };
    }
    bool run_one() {
        if (queue.empty()) return false;
        Task t = std::move(queue.front());
        queue.pop_front();
        t();
        return true;
    }
};

TEST(AsyncMutex, WaitersRunInOrderOneAtATime) {
    auto m = std::make_shared<AsyncMutex>();
    ManualExecutor ex;
    std::vector<int> order;
    std::vector<AsyncMutex::Guard> held;
    for (int i = 0; i < 3; ++i) {
        m->lock(ex.post(), [&, i](AsyncMutex::Guard g) {
            order.push_back(i);
            held.push_back(std::move(g));
        });
    }
    // Only the first is posted; the others wait in the mutex, not in the executor.
    EXPECT_EQ(ex.queue.size(), 1u);
    ASSERT_TRUE(ex.run_one());
    EXPECT_EQ(order, std::vector<int>{0});
    EXPECT_TRUE(ex.queue.empty());
    EXPECT_TRUE(m->locked());
    held.clear();  // the first lets go: the second is posted, the lock never free in between
    EXPECT_TRUE(m->locked());
    ASSERT_TRUE(ex.run_one());
    held.clear();
    ASSERT_TRUE(ex.run_one());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    held.clear();
    EXPECT_FALSE(m->locked());
    EXPECT_FALSE(ex.run_one());
}

TEST(AsyncMutex, ADroppedContinuationLetsGo) {
    auto m = std::make_shared<AsyncMutex>();
    bool ran = false;
    // An executor that has stopped: it drops what it is given.
    m->lock([](Task) {}, [&](AsyncMutex::Guard) { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(m->locked());
    ManualExecutor ex;
    m->lock(ex.post(), [&](AsyncMutex::Guard) { ran = true; });
    ASSERT_TRUE(ex.run_one());
    EXPECT_TRUE(ran);
}

TEST(AsyncMutex, OneHolderPerKeyOnAPool) {
    // Far more waiters than threads: a waiter holds no thread, and each key has one holder at a
    // time while the two keys run side by side.
    Runtime runtime(1, 3);
    KeyedAsyncMutex locks;
    std::atomic<int> inside[2] = {0, 0};
    std::atomic<int> most_inside{0};
    std::atomic<int> done{0};
    for (int i = 0; i < 100; ++i) {
        locks.of(i % 2)->lock(blocking_pool(runtime), [&, k = i % 2](AsyncMutex::Guard) {
            const int now = ++inside[k];
            int seen = most_inside.load();
            while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            --inside[k];
            ++done;
        });
    }
    EXPECT_TRUE(testing::wait_until([&] { return done.load() == 100; }));
    EXPECT_EQ(most_inside.load(), 1);
    EXPECT_EQ(locks.of(0), locks.of(0));
    EXPECT_NE(locks.of(0), locks.of(1));
    runtime.shutdown();
}

}  // namespace
}  // namespace vellumora
