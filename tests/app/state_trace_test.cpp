// Whose code runs where: the commands an entry registers carry the entry and the states they
// take, the dispatcher runs each as its area's code on whichever thread runs it, the blocking
// work such a command waits for carries the mark, and work handed on without waiting does not.

#include "app/state_trace.hpp"

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/area.hpp"
#include "app/blocking.hpp"
#include "app/command_registry.hpp"
#include "app/dispatcher.hpp"

namespace vellumora {
namespace {

// Two areas register one command each, and both bodies record the area that is current wherever
// their code runs. The test builds a registry from kTable, checks the marks left on the commands,
// then dispatches both and compares the recorded lines in `seen`. A second test drives AreaScope
// by hand to show how the current area is set and restored.
struct Counter {};
struct Other {};

// Guards `seen`, because see() is called from the command's thread, the blocking pool and a
// spawned task.
std::mutex seen_lock;
std::vector<std::string> seen;

void see(const std::string& where) {
    const Area* area = current_area();
    std::scoped_lock guard(seen_lock);
    seen.push_back(where + ": " + (area ? std::string(area->name) : "none"));
}

// "note_get" is asynchronous in the table, "stop_card_tts" synchronous.
Result<void> alpha_body(App& app, Counter&, std::shared_ptr<Other>) {
    see("alpha");
    // The body waits here, so the pool's line is recorded before the next step starts, and it
    // names alpha although another thread runs the work.
    TRY(wait_on_blocking_pool(app.runtime(), "", [] {
        see("alpha's blocking work");
        return Result<void>{};
    }));
    std::promise<void> handed_on;
    app.runtime().spawn([&handed_on] {
        see("alpha's handed-on task");
        handed_on.set_value();
    });
    // Waiting keeps handed_on alive while the task refers to it and fixes the task's line as the
    // last one. The wait is on a future, not through the runtime, so the task carries no area.
    handed_on.get_future().wait();
    return {};
}
void beta_body() { see("beta"); }

void register_alpha(CommandRegistry& r) {
    r.add_async("note_get", {"app", "state", "other"}, alpha_body);
}
void register_beta(CommandRegistry& r) { r.add_sync("stop_card_tts", {}, beta_body); }

constexpr Area kTable[] = {
    {.name = "alpha", .register_commands = register_alpha},
    {.name = "beta", .register_commands = register_beta},
};

TEST(StateTrace, CommandsRunAsTheCodeOfTheAreaThatRegisteredThem) {
    CommandRegistry registry;
    register_area_commands(kTable, registry);
    const auto* alpha = registry.find("note_get");
    const auto* beta = registry.find("stop_card_tts");
    ASSERT_TRUE(alpha && beta);
    EXPECT_EQ(alpha->area, &kTable[0]);
    EXPECT_EQ(beta->area, &kTable[1]);
    // App is passed to the body but is not listed as a state. Counter, taken by reference, and
    // Other, taken by shared_ptr, are both listed by their own type, in parameter order.
    EXPECT_EQ(alpha->states,
              (std::vector<const std::type_info*>{&typeid(Counter), &typeid(Other)}));
    EXPECT_TRUE(beta->states.empty());

    auto runtime = std::make_shared<Runtime>(2, 1);
    App app{runtime, std::make_shared<HeadlessMainLoop>(), std::make_shared<RecordingEventSink>()};
    app.states().manage(std::make_shared<Counter>());
    app.states().manage(std::make_shared<Other>());
    Dispatcher dispatcher(registry, app);
    seen.clear();
    for (const char* name : {"stop_card_tts", "note_get"}) {
        std::promise<Outcome> answer;
        Invocation inv{name, Json::object(), &app,
                       Responder([&answer](Outcome o) { answer.set_value(std::move(o)); })};
        ASSERT_TRUE(dispatcher.dispatch(std::move(inv)));
        // Waiting for each answer before the next dispatch keeps the lines in a fixed order and
        // keeps the promise alive until the responder has used it.
        auto out = answer.get_future().get();
        EXPECT_TRUE(out.ok) << out.body;
    }
    // The synchronous command's mark must not stay behind on a thread that has finished with it.
    EXPECT_EQ(current_area(), nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"beta: beta", "alpha: alpha",
                                              "alpha's blocking work: alpha",
                                              "alpha's handed-on task: none"}));
    runtime->shutdown();
}

TEST(StateTrace, ScopesNestAndRestoreTheOuterArea) {
    EXPECT_EQ(current_area(), nullptr);
    {
        AreaScope outer(&kTable[0]);
        {
            AreaScope inner(&kTable[1]);
            EXPECT_EQ(current_area(), &kTable[1]);
            // A null area hides the outer ones instead of leaving them in force. Leaving the block
            // ends this scope first and then `inner`, so the area goes from none to beta and back
            // to alpha.
            AreaScope none(nullptr);
            EXPECT_EQ(current_area(), nullptr);
        }
        EXPECT_EQ(current_area(), &kTable[0]);
    }
    EXPECT_EQ(current_area(), nullptr);
}

}  // namespace
}  // namespace vellumora
