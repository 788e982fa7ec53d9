// The real window and page under a virtual display: the page's bridge against the real
// dispatcher, and events pushed by the back end from another thread.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "platform/gtk/assets.hpp"
#include "platform/gtk/gtk_host.hpp"
#include "platform/gtk/window_state.hpp"
#include "platform/headless/recording.hpp"
#include "support/temp_home.hpp"

namespace vellumora::gtk {
namespace {

// Starts Xvfb on a free display when none is set, and initialises GTK once per process.
class Display {
  public:
    // A function-local static, so the first test to ask starts the display and later ones share
    // its result, a failure included; the destructor runs at process exit.
    static Display& instance() {
        static Display d;
        return d;
    }
    [[nodiscard]] bool ready() const { return ok; }
    [[nodiscard]] const std::string& why() const { return reason; }

  private:
    Display() {
        if (!std::getenv("DISPLAY")) start_xvfb();
        if (!reason.empty()) return;
        // Software rendering keeps the web process independent of the machine's GPU.
        ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
        ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        // Unlike gtk_init, the check variant returns false instead of ending the process, so the
        // tests can be skipped with a reason.
        ok = gtk_init_check(nullptr, nullptr);
        if (!ok) reason = "gtk_init_check failed";
    }
    ~Display() {
        if (xvfb > 0) {
            ::kill(xvfb, SIGTERM);
            ::waitpid(xvfb, nullptr, 0);
        }
    }

    // Forks Xvfb with -displayfd, which makes it choose a free display number and write it, with a
    // newline, to the pipe once it is ready. Reading "5" and the newline sets DISPLAY to ":5". On
    // failure reason is set and DISPLAY is left alone.
    void start_xvfb() {
        if (::access("/usr/bin/Xvfb", X_OK) != 0) {
            reason = "Xvfb is not installed";
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            reason = "pipe failed";
            return;
        }
        // A fork that fails, or an exec that ends in the exit with 127, needs no branch of its
        // own: once the parent has closed its write end, read sees end of file, number stays empty
        // and reason is set.
        xvfb = ::fork();
        if (xvfb == 0) {
            // The server ends with the test process, even when that one dies, and keeps
            // nothing of its output pipes.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
                    "1600x1000x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            // The 100 ms wait brings the loop back to its 20 s deadline; a timeout or an
            // interrupted poll just tries again.
            if (::poll(&p, 1, 100) <= 0) continue;
            char c = 0;
            if (::read(fds[0], &c, 1) != 1) break;
            if (c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) {
            reason = "Xvfb did not report a display";
            return;
        }
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
    }

    pid_t xvfb = -1;
    bool ok = false;
    std::string reason;
};

// Runs the GLib loop until `pred` holds or the deadline passes.
template <class Pred>
bool pump_until(Pred pred, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    // pred may run the loop itself, as run() does from SetUp, so calls nest and one pred call can
    // outlast this deadline.
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        // Non-blocking, so the deadline is still checked when no event arrives; the sleep is taken
        // only when nothing was dispatched.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

struct ScriptResult {
    bool done = false;
    std::string value;  // the returned string, or "error: …"
};

// Completes the call started by run(), whose ScriptResult arrives as data. A thrown exception or
// rejected promise comes back as a null value with error set. The value, its string and the error
// are owned here and released.
void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<ScriptResult*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (!value) {
        r->value = std::string("error: ") + (error ? error->message : "?");
        if (error) g_error_free(error);
    } else {
        char* s = jsc_value_to_string(value);
        r->value = s ? s : "";
        g_free(s);
        g_object_unref(value);
    }
    r->done = true;
}

class GtkWindowTest : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // The skip returns from SetUp with host still null; TearDown runs even so, and resetting a
        // null host does nothing.
        if (!Display::instance().ready()) GTEST_SKIP() << Display::instance().why();
        // Must come before the options are filled: an override may set hidden and write files that
        // the host should find when it starts.
        prepare();
        GtkHostOptions options;
        options.hidden = hidden;
        options.ephemeral_web_data = true;
        options.real_desktop_services = false;
        options.background_tasks = false;
        options.dialogs = std::make_shared<platform::ScriptedDialogs>();
        options.opener = std::make_shared<platform::RecordingOpener>();
        host = std::make_unique<GtkHost>(std::move(options));
        auto setup = host->setup();
        ASSERT_TRUE(setup.has_value()) << setup.error().text();
        // Each poll asks the page for the finished document, the bridge object and the root
        // element together, so no test body calls invoke before all three exist.
        ASSERT_TRUE(pump_until([&] {
            return run("return document.readyState === 'complete' && !!window.__VELLUMORA__ "
                       "&& !!document.getElementById('root') ? 'yes' : 'no';") == "yes";
        })) << "the page did not load";
    }
    void TearDown() override {
        // The host goes first, while what the base fixture set up is still in place.
        host.reset();
        TempHomeTest::TearDown();
    }
    // Runs before the host starts.
    virtual void prepare() {}

    // Runs an async function body in the page and returns its result as text.
    std::string run(const std::string& body) {
        // Starts the script, then runs the loop until on_script_done fills result, which is what
        // makes the call look synchronous. The body is wrapped in an async function, so it may use
        // await and must return its answer.
        ScriptResult result;
        webkit_web_view_call_async_javascript_function(
            host->window().web_view(), body.c_str(), static_cast<gssize>(body.size()), nullptr,
            nullptr, nullptr, nullptr, on_script_done, &result);
        if (!pump_until([&] { return result.done; })) return "timeout";
        return result.value;
    }

    // invoke(name, args) in the page: "ok:<JSON answer>" or "err:<rejection>".
    std::string invoke(const std::string& name, const std::string& args_js = "{}") {
        // dump() turns the name into a quoted JavaScript string, while args_js is inserted as
        // source, so unquoted keys such as {value: 1.5} work. A text answer keeps its JSON quotes:
        // ok:"Vellumora".
        return run("try { const v = await window.__VELLUMORA__.invoke(" +
                   nlohmann::json(name).dump() + ", " + args_js +
                   "); return 'ok:' + JSON.stringify(v); } catch (e) { return 'err:' + e; }");
    }

    std::unique_ptr<GtkHost> host;
    bool hidden = false;
};

TEST_F(GtkWindowTest, PageCallsReachTheBackEndAndRejectionsAreExact) {
    EXPECT_EQ(host->window().title(), "Vellumora");
    EXPECT_EQ(run("return document.title;"), "Vellumora");
    // The placeholder page's module ran under the page policy and reached the bridge itself.
    if (embedded_assets().get("/assets/main.js")) {
        EXPECT_TRUE(pump_until(
            [&] { return run("return String(window.__vellumoraPageReady === true);") == "true"; }));
    }
    // Three refusals with distinct texts: a missing argument, an unknown command, and a command
    // the page isn't permitted to call.
    EXPECT_EQ(invoke("log_frontend_error"),
              "err:invalid args `message` for command `log_frontend_error`: command "
              "log_frontend_error missing "
              "required key message");
    EXPECT_EQ(invoke("no_such_command"), "err:Command no_such_command not found");
    EXPECT_EQ(invoke("plugin:window|set_size", "{width: 10, height: 10}"),
              "err:Command plugin:window|set_size not allowed by ACL");
    EXPECT_EQ(invoke("log_frontend_error", "{message: 'from the page'}"), "ok:null");
    // An asynchronous command runs on the runtime and is answered back on the main thread.
    EXPECT_EQ(invoke("sqlite_perf_enable", "{enabled: false}"), "ok:null");
    EXPECT_EQ(invoke("plugin:app|version"),
              "ok:" + nlohmann::json(std::string(VELLUMORA_VERSION)).dump());
    EXPECT_EQ(invoke("plugin:window|set_title", "{label: 'main', value: 'Clip one'}"), "ok:null");
    EXPECT_EQ(host->window().title(), "Clip one");
    EXPECT_EQ(invoke("plugin:webview|set_webview_zoom", "{value: 1.5}"), "ok:null");
    EXPECT_DOUBLE_EQ(host->window().zoom(), 1.5);
}

TEST_F(GtkWindowTest, EventsFromAnyThreadReachThePage) {
    // listen is awaited before the thread starts, since an event emitted earlier would have no
    // listener to record it.
    ASSERT_EQ(run("window.__seen = []; await window.__VELLUMORA__.listen('test:ping', "
                  "(e) => window.__seen.push(e.payload)); return 'listening';"),
              "listening");
    std::thread emitter([app = &host->app()] {
        app->emit("test:ping", nlohmann::json{{"n", 1}, {"text", "h\u00e9 \"quoted\""}});
        app->emit("test:other", nlohmann::json(2));
    });
    // This thread doesn't run the main loop during join, so emit has to return without waiting for
    // it; delivery happens in pump_until below.
    emitter.join();
    std::string seen;
    EXPECT_TRUE(pump_until([&] {
        seen = run("return JSON.stringify(window.__seen);");
        return seen != "[]";
    }));
    // Exactly one entry: test:other has no listener. nlohmann orders object keys by name, which
    // puts n before text.
    EXPECT_EQ(seen, R"([{"n":1,"text":"hé \"quoted\""}])");
}

TEST_F(GtkWindowTest, ThePageCannotLeaveTheProgramsOrigin) {
    const std::string before = webkit_web_view_get_uri(host->window().web_view());
    EXPECT_EQ(
        run("const a = document.createElement('a'); a.href = 'https://example.invalid/elsewhere'; "
            "document.body.append(a); a.click(); return 'sent';"),
        "sent");
    // click() returns before the navigation is decided, so the refusal has to be waited for.
    ASSERT_TRUE(pump_until([&] { return host->window().refused_navigations() == 1; }))
        << webkit_web_view_get_uri(host->window().web_view()) << " "
        << host->window().refused_navigations();
    EXPECT_EQ(webkit_web_view_get_uri(host->window().web_view()), before);
    EXPECT_EQ(invoke("plugin:app|name"), "ok:\"Vellumora\"");
}

// A start with "--hidden" and a placement saved by an earlier run.
class GtkHiddenStartTest : public GtkWindowTest {
  protected:
    void prepare() override {
        hidden = true;
        std::filesystem::create_directories(data_dir());
        // Width 1200 and height 760 are the values the test looks for; they fit the 1600x1000
        // screen start_xvfb asks for.
        ASSERT_TRUE(save_window_placement(data_dir() / kWindowStateFileName, "main",
                                          {40, 30, 1200, 760, false}));
    }
};

TEST_F(GtkHiddenStartTest, StartsHiddenWithTheSavedSizeAndSavesItAgain) {
    EXPECT_FALSE(host->window().visible());
    int width = 0, height = 0;
    // The default size can be read before the window is ever shown, unlike the actual size, which
    // is waited for after show().
    gtk_window_get_default_size(host->window().gtk_window(), &width, &height);
    EXPECT_EQ(width, 1200);
    EXPECT_EQ(height, 760);
    // The page is served and answers while the window is hidden.
    EXPECT_EQ(invoke("plugin:app|name"), "ok:\"Vellumora\"");

    host->window().show();
    ASSERT_TRUE(pump_until([&] {
        int w = 0, h = 0;
        gtk_window_get_size(host->window().gtk_window(), &w, &h);
        return w == 1200 && h == 760;
    }));
    // Shut down explicitly so that the placement can be read back before TearDown destroys the
    // host.
    host->shutdown();
    auto saved = load_window_placement(data_dir() / kWindowStateFileName, "main");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->width, 1200);
    EXPECT_EQ(saved->height, 760);
    EXPECT_FALSE(saved->maximized);
}

}  // namespace
}  // namespace vellumora::gtk
