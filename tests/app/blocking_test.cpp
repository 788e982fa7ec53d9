// Waiting on blocking work: what a job answers, throws, or never gets to run becomes the caller's
// answer, never an exception.

#include "app/blocking.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace vellumora::testing {
namespace {

TEST(BlockingWait, EveryOutcomeOfTheJobIsAnAnswer) {
    const auto run_now = [](Task task) { task(); };
    // The task is moved into a local and destroyed unrun. The waiting side must notice this, or
    // the call would never return.
    const auto drop = [](Task task) { Task dropped = std::move(task); };
    const auto answer = [](const Result<int>& r) {
        return r ? std::to_string(*r) : r.error().text();
    };
    // A non-empty `what` becomes the prefix `job: `; an empty one leaves out the colon as well. In
    // the dropped rows the outcome number has no effect, since the job never starts.
    const struct {
        bool run;
        int outcome;  // 0 answers 42, 1 throws a std::exception, 2 throws something else
        const char* what;
        const char* text;
    } cases[] = {
        {true, 0, "job", "42"},
        {true, 1, "job", "job: broken"},
        {true, 2, "job", "job: the task failed"},
        {false, 0, "job", "job: the task was dropped"},
        {true, 1, "", "broken"},
        {false, 0, "", "the task was dropped"},
    };
    for (const auto& c : cases) {
        auto job = [outcome = c.outcome]() -> Result<int> {
            if (outcome == 1) throw std::runtime_error("broken");
            // An int carries no message, so the answer falls back to a fixed text.
            if (outcome == 2) throw 7;
            return 42;
        };
        const auto r =
            c.run ? wait_on_spawned(run_now, c.what, job) : wait_on_spawned(drop, c.what, job);
        EXPECT_EQ(answer(r), c.text) << c.what << " " << c.outcome;
    }
}

TEST(BlockingWait, RunsOnTheBlockingPool) {
    Runtime runtime(1, 1);
    std::thread::id ran_on;
    // The job writes to a local by reference, which works because run_blocking returns only after
    // the job has ended.
    ASSERT_TRUE(run_blocking(runtime, [&] { ran_on = std::this_thread::get_id(); }));
    EXPECT_NE(ran_on, std::this_thread::get_id());
    // No name is passed here, so the exception's message stands without a prefix.
    const auto thrown = run_blocking(runtime, [] { throw std::runtime_error("no ffmpeg"); });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().text(), "no ffmpeg");
}

}  // namespace
}  // namespace vellumora::testing
