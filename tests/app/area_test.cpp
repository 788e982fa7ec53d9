// The walk over the areas table: installs in order, then starts in order, stops in reverse, and
// where a failing step ends it. The areas here only record what was asked of them.

#include "app/area.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vellumora {
namespace {

std::vector<std::string> steps;
std::string failing_step;  // "install b", "start c", ...

Result<void> record(const std::string& step) {
    steps.push_back(step);
    if (step == failing_step) return fail(step + " failed");
    return {};
}

template <char Name>
struct Recorder {
    static Result<void> install(AreaContext&) { return record(std::string("install ") + Name); }
    static Result<void> start(AreaContext&) { return record(std::string("start ") + Name); }
    static void stop(App&) { steps.push_back(std::string("stop ") + Name); }
};

// "b" has no install and "c" no start or stop: the walk passes over what is missing.
constexpr Area kTable[] = {
    {"a", nullptr, Recorder<'a'>::install, Recorder<'a'>::start, Recorder<'a'>::stop},
    {"b", nullptr, nullptr, Recorder<'b'>::start, Recorder<'b'>::stop},
    {"c", nullptr, Recorder<'c'>::install},
    {"d", nullptr, Recorder<'d'>::install, Recorder<'d'>::start, Recorder<'d'>::stop},
};

class AreaWalk : public ::testing::Test {
  protected:
    void SetUp() override {
        steps.clear();
        failing_step.clear();
    }
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>(1, 1);
    App app{runtime, std::make_shared<HeadlessMainLoop>(), std::make_shared<RecordingEventSink>()};
    AreaContext ctx{app, "/data", {}, std::make_shared<WorkGroup>(), std::nullopt};
};

TEST_F(AreaWalk, InstallsThenStartsInTableOrderAndStopsInReverse) {
    struct Case {
        bool start_work;
        std::string failing;
        std::vector<std::string> setup_steps;
        std::string error;  // empty: the setup succeeds
    };
    const Case cases[] = {
        {true, "", {"install a", "install c", "install d", "start a", "start b", "start d"}, ""},
        // Without background work nothing starts.
        {false, "", {"install a", "install c", "install d"}, ""},
        // A failing install ends the walk before the later installs and every start.
        {true, "install c", {"install a", "install c"}, "install c failed"},
        // A failing start ends the walk before the later starts.
        {true,
         "start b",
         {"install a", "install c", "install d", "start a", "start b"},
         "start b failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing.empty() ? "no failure" : c.failing);
        steps.clear();
        failing_step = c.failing;
        auto r = set_up_areas(kTable, ctx, c.start_work);
        EXPECT_EQ(steps, c.setup_steps);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << r.error().text();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), c.error);
        }
        // The exit path stops every area with a stop, last entry first, whatever the setup
        // got to.
        steps.clear();
        stop_areas(kTable, app);
        EXPECT_EQ(steps, (std::vector<std::string>{"stop d", "stop b", "stop a"}));
    }
}

}  // namespace
}  // namespace vellumora
