// The walk over the areas table: installs in order, then starts in order, stops in reverse, and
// where a failing step ends it. The areas here only record what was asked of them.

#include "app/area.hpp"

#include <algorithm>
#include <span>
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

// The declared seams: a provider that forgets its registration, a need nobody fills, a need filled
// by an entry further down the table, an optional need left empty and a null registration.
struct Spoken {
    virtual ~Spoken() = default;
};
struct Heard {
    virtual ~Heard() = default;
};
struct Silent final : Spoken {};

bool register_spoken = true;
bool register_null = false;
Result<void> install_speaker(AreaContext& ctx) {
    steps.push_back("install speaker");
    if (register_spoken) ctx.app.states().manage<Spoken>(std::make_shared<Silent>());
    if (register_null) ctx.app.states().manage<Spoken>(std::shared_ptr<Silent>());
    return {};
}
Result<void> start_listener(AreaContext&) {
    steps.push_back("start listener");
    return {};
}

constexpr Seam kSpeakerProvides[] = {seam<Spoken>("the spoken words")};
constexpr Seam kListenerNeeds[] = {seam<Spoken>("the spoken words"),
                                   optional_seam<Heard>("the heard words")};

TEST_F(AreaWalk, DeclaredSeamsAreRegisteredBeforeAnyAreaStarts) {
    // The listener stands before its provider: the needs are checked once every area installed.
    constexpr Area declared[] = {
        {.name = "listener", .start = start_listener, .needs = kListenerNeeds},
        {.name = "speaker", .install = install_speaker, .provides = kSpeakerProvides},
    };
    // The listener alone: nothing provides what it needs.
    constexpr Area alone[] = {
        {.name = "listener", .start = start_listener, .needs = kListenerNeeds}};
    const std::string type = demangled_type_name(typeid(Spoken));
    struct Case {
        std::string what;
        std::span<const Area> table;
        bool registers, registers_null;
        std::string error;  // empty: the setup succeeds and the listener starts
    };
    const Case cases[] = {
        {"every seam there", declared, true, false, ""},
        {"the provider forgets", declared, false, false,
         "area \"speaker\" provides the spoken words (" + type +
             "), but its install did not register it"},
        {"a null registration", declared, false, true,
         "area \"speaker\" provides the spoken words (" + type +
             "), but its install did not register it"},
        {"no provider in the table", alone, false, false,
         "area \"listener\" needs the spoken words (" + type + "), which is not registered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        steps.clear();
        register_spoken = c.registers;
        register_null = c.registers_null;
        std::shared_ptr<Runtime> rt = std::make_shared<Runtime>(1, 1);
        App fresh{rt, std::make_shared<HeadlessMainLoop>(), std::make_shared<RecordingEventSink>()};
        AreaContext fresh_ctx{fresh, "/data", {}, std::make_shared<WorkGroup>(), std::nullopt};
        auto r = set_up_areas(c.table, fresh_ctx, true);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << r.error().text();
            EXPECT_EQ(steps.back(), "start listener");
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), c.error);
            EXPECT_EQ(std::count(steps.begin(), steps.end(), "start listener"), 0);
        }
        rt->shutdown();
    }
    register_spoken = true;
    register_null = false;
}

}  // namespace
}  // namespace vellumora
