// cancel_generation against work that runs under the generation's cancel key, as every subtitle
// generation run does: a test command stands in for the run, one progress event per step.

#include "commands/subtitles.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "subtitles/generation.hpp"
#include "support/wait.hpp"

namespace vellumora::commands {
namespace {

// A run of `steps` steps that reports each one and checks its token before the next.
Result<std::int64_t> generation_run(CancelToken token, ProgressSink progress, std::int64_t steps) {
    for (std::int64_t i = 0; i < steps; ++i) {
        if (token.cancelled()) return fail(std::string(subtitles::kGenerationCancelled));
        progress.emit(Json{{"step", i}});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return steps;
}

class CancelGeneration : public ::testing::Test {
  protected:
    CancelGeneration() {
        registry.allow_names_outside_table();
        register_subtitles_commands(registry);
        registry.add_async("generation_run",
                           {subtitles::kGenerationWork.data(), "whisper-stage", "steps"},
                           generation_run);
    }

    Outcome call(const std::string& name, Json payload) {
        Outcome out;
        Invocation inv{name, std::move(payload), &app,
                       Responder([&](Outcome o) { out = std::move(o); })};
        registry.find(name)->run(inv);
        return out;
    }
    std::size_t steps_reported() { return events->events().size(); }

    std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>(1, 1);
    App app{runtime, std::make_shared<HeadlessMainLoop>(), events};
    CommandRegistry registry;
};

TEST_F(CancelGeneration, StopsTheRunningWorkWithinOneStep) {
    Outcome run;
    std::thread worker([&] { run = call("generation_run", Json{{"steps", 20'000}}); });
    ASSERT_TRUE(testing::wait_until([&] { return steps_reported() >= 3; }));
    EXPECT_EQ(call("cancel_generation", Json::object()).body, "null");
    // A step that had passed its check before the cancel may still report; no later one does.
    const std::size_t at_cancel = steps_reported();
    worker.join();
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.body, "GENERATION_CANCELLED");
    EXPECT_LE(steps_reported(), at_cancel + 1);
    EXPECT_FALSE(app.cancels().running(subtitles::kGenerationWork));
}

TEST_F(CancelGeneration, CancelWithNothingRunningDoesNotStopTheNextRun) {
    EXPECT_EQ(call("cancel_generation", Json::object()).body, "null");
    auto run = call("generation_run", Json{{"steps", 3}});
    EXPECT_TRUE(run.ok) << run.body;
    EXPECT_EQ(run.body, "3");
    EXPECT_EQ(steps_reported(), 3u);
}

}  // namespace
}  // namespace vellumora::commands
