// The bridge's replies over the life of the page: calls answered late from other threads, after
// the web view has moved on to new script contexts, while events pour in; a page reloaded and a
// window closed with calls still waiting for their answers; and the rule for knowing the web
// view's script context of the moment.

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "host/gtk/display.hpp"
#include "host/gtk/gtk_loop.hpp"
#include "host/gtk/web_window.hpp"

namespace vellumora::gtk {
namespace {

using testing::Display;
using testing::pump_until;

constexpr int kCalls = 20;
constexpr int kEvents = 200;

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, Unref>;

// A window whose bridge holds the page's "test:slow" calls until the test answers them.
class BridgeReplies : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Display::instance().ready()) GTEST_SKIP() << Display::instance().why();
        loop = std::make_shared<GtkMainLoop>();
        WebWindowOptions options;
        options.show = false;
        options.ephemeral = true;
        window = std::make_unique<WebWindow>(
            options, loop,
            [this](std::string name, nlohmann::json args, const Caller&, Responder responder) {
                if (name == "test:echo") {
                    respond_to_echo(args, std::move(responder));
                } else if (name == "test:slow") {
                    held[args.at("batch").get<std::string>()].push_back(
                        {args.at("i").get<int>(), std::move(responder)});
                } else if (name == "plugin:event|listen") {
                    responder.resolve(std::to_string(++listeners));
                } else {
                    responder.resolve("\"now\"");
                }
            });
        load_page();
    }
    void TearDown() override { window.reset(); }

    void load_page() {
        webkit_web_view_load_html(window->web_view(), "<!doctype html><p>bridge</p>",
                                  "app://localhost/bridge.html");
        ASSERT_TRUE(pump_until([&] {
            return run("return window.__VELLUMORA__ && document.readyState === 'complete' ? "
                       "'yes' : 'no';") == "yes";
        }));
    }
    std::string run(const std::string& body) {
        return testing::run_script(window->web_view(), body);
    }
    // Starts kCalls calls of `batch` in the page without waiting for them; their answers gather
    // in window.__answers.
    void start_batch(const std::string& batch) {
        ASSERT_EQ(run("window.__answers = window.__answers || []; for (let i = 0; i < " +
                      std::to_string(kCalls) +
                      "; i++) window.__VELLUMORA__.invoke('test:slow', "
                      "{ i, batch: '" +
                      batch +
                      "' }).then((v) => window.__answers.push(v), "
                      "(e) => window.__answers.push('error: ' + e)); return 'started';"),
                  "started");
        ASSERT_TRUE(pump_until([&] { return held[batch].size() == kCalls; }));
    }
    // Answers every held call of `batch` from four threads at once, as the runtime's workers do.
    void answer_batch(const std::string& batch) {
        auto calls = std::move(held[batch]);
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back([&calls, batch, w] {
                for (std::size_t k = w; k < calls.size(); k += 4) {
                    calls[k].responder.resolve(
                        nlohmann::json{{"i", calls[k].i}, {"batch", batch}}.dump());
                }
            });
        }
        for (auto& t : workers) t.join();
    }
    // Pumps the loop for `how_long` without a word from the test to the page.
    static void idle(std::chrono::milliseconds how_long) {
        pump_until([] { return false; }, how_long);
    }

    // "test:echo" answers {kind}: the text given, a long answer, an error text whose bytes are
    // not all UTF-8, or nothing at all (the call's responder dropped unanswered).
    static void respond_to_echo(const nlohmann::json& args, Responder responder) {
        const std::string kind = args.at("kind").get<std::string>();
        if (kind == "text") {
            responder.resolve(nlohmann::json(args.at("text")).dump());
        } else if (kind == "long") {
            responder.resolve(nlohmann::json(std::string(3 * 1024 * 1024, 'x')).dump());
        } else if (kind == "bad bytes") {
            responder.reject("cannot read /tmp/f\xff\xfe.srt");
        }
    }

    struct Held {
        int i;
        Responder responder;
    };
    std::shared_ptr<GtkMainLoop> loop;
    std::unique_ptr<WebWindow> window;
    std::map<std::string, std::vector<Held>> held;
    int listeners = 0;
};

// Calls made in two turns with a quiet second and a half between them are answered late, from
// several threads, while events arrive: each answer reaches its call once, and every event
// reaches the page in order.
TEST_F(BridgeReplies, LateAnswersAcrossQuietSpellsReachTheirCallsWhileEventsArrive) {
    ASSERT_EQ(run("window.__ticks = []; await window.__VELLUMORA__.listen('test:tick', (e) => "
                  "window.__ticks.push(e.payload.n)); return 'listening';"),
              "listening");
    start_batch("a");
    idle(std::chrono::milliseconds(1500));
    start_batch("b");
    idle(std::chrono::milliseconds(1500));
    std::thread events([this] {
        for (int n = 0; n < kEvents; ++n) {
            loop->post([this, n] {
                window->deliver_event("test:tick", nlohmann::json{{"n", n}}.dump());
            });
        }
    });
    answer_batch("b");
    answer_batch("a");
    events.join();

    std::string answers;
    ASSERT_TRUE(pump_until([&] {
        answers = run("return String(window.__answers.length);");
        return answers == std::to_string(2 * kCalls);
    })) << answers;
    // Sorted, each call's own answer once.
    EXPECT_EQ(run("return JSON.stringify(window.__answers.map((a) => a.batch + a.i).sort());"), [] {
        std::vector<std::string> all;
        for (const char* batch : {"a", "b"}) {
            for (int i = 0; i < kCalls; ++i) all.push_back(batch + std::to_string(i));
        }
        std::sort(all.begin(), all.end());
        return nlohmann::json(all).dump();
    }());
    std::string ticks;
    ASSERT_TRUE(pump_until([&] {
        ticks = run("return String(window.__ticks.length);");
        return ticks == std::to_string(kEvents);
    })) << ticks;
    EXPECT_EQ(run("return String(window.__ticks.every((n, k) => n === k));"), "true");
}

// The script context of the moment, from the page's own side: the web view's result of a script
// is made in it. Empty when the page gave no result.
GObjectPtr<JSCContext> context_of_the_moment(WebKitWebView* view) {
    struct Probe {
        JSCContext* context = nullptr;
        bool done = false;
    } probe;
    webkit_web_view_evaluate_javascript(
        view, "0", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<Probe*>(data);
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr)) {
                p->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
                g_object_unref(value);
            }
            p->done = true;
        },
        &probe);
    pump_until([&] { return probe.done; });
    return GObjectPtr<JSCContext>(probe.context);
}

// A call held while the page is quiet for longer than the web view keeps its script context is
// answered in the context the web view has made since, and the calls after it as usual. (Made in
// the dropped context, the answer's text ended up in the new context's table of strings after the
// dropped one had freed it, and the same text answered again read freed memory.)
TEST_F(BridgeReplies, AnAnswerAfterTheWebViewDroppedItsContextIsMadeInTheNewOne) {
    const GObjectPtr<JSCContext> before = context_of_the_moment(window->web_view());
    ASSERT_TRUE(before);
    start_batch("held");
    // The web view drops a context after ten seconds without use.
    idle(std::chrono::seconds(15));
    answer_batch("held");
    // Before the answers are delivered, which each count as a use of the context.
    const auto sent = CurrentScriptContext::Clock::now();
    std::string answers;
    ASSERT_TRUE(pump_until([&] {
        answers = run("return String(window.__answers.length);");
        return answers == std::to_string(kCalls);
    })) << answers;
    const GObjectPtr<JSCContext> after = context_of_the_moment(window->web_view());
    ASSERT_TRUE(after);
    // The quiet spell was long enough for the web view to move on, and the bridge moved with it:
    // the context it answered in is the web view's new one (asked as of `sent`, so that however
    // slowly this machine ran since, the bridge still counts it as surely kept).
    EXPECT_NE(before.get(), after.get());
    EXPECT_EQ(current_script_context().fresh(sent), after.get());
    // The same texts again.
    start_batch("held");
    answer_batch("held");
    ASSERT_TRUE(pump_until([&] {
        answers = run("return String(window.__answers.length);");
        return answers == std::to_string(2 * kCalls);
    })) << answers;
}

// The context last seen is the one of the moment until it has gone unused for a few seconds,
// which the web view's own ten seconds leave no room to replace it in.
TEST(CurrentScriptContext, KnowsTheContextOnlyWhileItIsSurelyKept) {
    const GObjectPtr<JSCContext> a(jsc_context_new());
    const GObjectPtr<JSCContext> b(jsc_context_new());
    struct Step {
        const char* what;  // "seen a", "seen b", "used", or "fresh"
        int at_ms;
        JSCContext* expected;  // for "fresh"
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"just seen", {{"seen a", 0, nullptr}, {"fresh", 4900, a.get()}}},
        {"unused too long", {{"seen a", 0, nullptr}, {"fresh", 5000, nullptr}}},
        {"kept by use",
         {{"seen a", 0, nullptr}, {"used", 4000, nullptr}, {"fresh", 8900, a.get()}}},
        {"a newer one",
         {{"seen a", 0, nullptr}, {"seen b", 3000, nullptr}, {"fresh", 7000, b.get()}}},
        {"let go stays gone",
         {{"seen a", 0, nullptr},
          {"fresh", 6000, nullptr},
          {"used", 6000, nullptr},
          {"fresh", 6001, nullptr}}},
        {"learned again",
         {{"seen a", 0, nullptr},
          {"fresh", 6000, nullptr},
          {"seen b", 6000, nullptr},
          {"fresh", 6001, b.get()}}},
        {"none seen", {{"used", 0, nullptr}, {"fresh", 1, nullptr}}},
    };
    const auto start = CurrentScriptContext::Clock::now();
    for (const Case& c : cases) {
        CurrentScriptContext current;
        for (const Step& step : c.steps) {
            const auto at = start + std::chrono::milliseconds(step.at_ms);
            const std::string what = step.what;
            if (what == "seen a") current.seen(a.get(), at);
            if (what == "seen b") current.seen(b.get(), at);
            if (what == "used") current.used(at);
            if (what == "fresh") {
                EXPECT_EQ(current.fresh(at), step.expected) << c.name << " at " << step.at_ms;
            }
        }
    }
}

// An answer reaches the page as it was sent, whatever it holds; a call the program drops unanswered
// is refused rather than left waiting.
TEST_F(BridgeReplies, AnswersReachThePageAsTheyWereSent) {
    const auto echo = [&](const std::string& args) {
        return run("try { const v = await window.__VELLUMORA__.invoke('test:echo', " + args +
                   "); return 'ok:' + JSON.stringify(v); } catch (e) { return 'err:' + e; }");
    };
    const std::string text = "h\u00e9 \"quoted\" [true,1] \\ \n \u4e2d \U0001F600";
    EXPECT_EQ(echo("{ kind: 'text', text: " + nlohmann::json(text).dump() + " }"),
              "ok:" + nlohmann::json(text).dump());
    EXPECT_EQ(run("const v = await window.__VELLUMORA__.invoke('test:echo', { kind: 'long' }); "
                  "return String(v.length === 3 * 1024 * 1024 && /^x+$/.test(v));"),
              "true");
    EXPECT_EQ(echo("{ kind: 'bad bytes' }"), "err:cannot read /tmp/f\ufffd\ufffd.srt");
    EXPECT_EQ(echo("{ kind: 'none' }"), "err:the program gave no answer to test:echo");
}

// Answers to a page that reloaded go nowhere, and the new page's calls are answered as usual;
// answers that come after the window has gone are dropped.
TEST_F(BridgeReplies, AnswersForAPageThatWentAreDropped) {
    start_batch("before reload");
    load_page();
    answer_batch("before reload");
    idle(std::chrono::milliseconds(300));
    EXPECT_EQ(run("return String(window.__answers === undefined);"), "true");
    EXPECT_EQ(run("return await window.__VELLUMORA__.invoke('test:now', {});"), "now");

    start_batch("after close");
    window.reset();
    answer_batch("after close");
    idle(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace vellumora::gtk
