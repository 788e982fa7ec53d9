// The headless main loop when two threads wait on it at once, as a test's main thread and a
// thread of its own do while both call the host: whichever of them runs an answer posted from a
// worker, the thread waiting for that answer wakes.

#include "app/main_loop.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace vellumora::testing {
namespace {

TEST(HeadlessMainLoop, AWaiterWakesWhicheverThreadRanItsAnswer) {
    HeadlessMainLoop loop;
    constexpr int kRounds = 20000;
    // Per waiter: the round its answer has reached, and the round it has seen and gone on from.
    std::array<std::atomic<int>, 2> answered{};
    std::array<std::atomic<int>, 2> went_on{};
    std::array<std::thread, 2> waiters;
    for (std::size_t w = 0; w < 2; ++w) {
        waiters[w] = std::thread([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                loop.run_until([&, w, i] { return answered[w].load() > i; });
                went_on[w].store(i + 1);
            }
        });
    }
    // A worker posts both answers of a round, then waits until both waiters go on before it posts
    // the next: a waiter whose wake was lost would sleep for ever, so after a minute the test
    // gives up and frees it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool stalled = false;
    int round = 0;
    for (; round < kRounds && !stalled; ++round) {
        for (std::size_t w = 0; w < 2; ++w) {
            loop.post([&answered, w, round] { answered[w].store(round + 1); });
        }
        while (went_on[0].load() <= round || went_on[1].load() <= round) {
            if (std::chrono::steady_clock::now() > deadline) {
                stalled = true;
                break;
            }
            std::this_thread::yield();
        }
    }
    if (stalled) {
        for (auto& a : answered) a.store(kRounds);
        loop.quit();
    }
    for (auto& t : waiters) t.join();
    EXPECT_FALSE(stalled) << "a waiter slept on after its answer ran, in round " << round;
}

}  // namespace
}  // namespace vellumora::testing
