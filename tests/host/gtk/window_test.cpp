// The real window and page under a virtual display: the page's bridge against the real
// dispatcher, and events pushed by the back end from another thread.

#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "backup/auto_backup.hpp"
#include "backup/fixture.hpp"
#include "host/gtk/assets.hpp"
#include "host/gtk/display.hpp"
#include "host/gtk/gtk_host.hpp"
#include "host/gtk/web_window.hpp"
#include "host/gtk/window_state.hpp"
#include "support/temp_home.hpp"

namespace vellumora::gtk {
namespace {

using testing::Display;
using testing::pump_until;

// Gives each test its own host in a temporary home, with the page already loaded. Derived fixtures
// override `prepare()` to write files or set `hidden` and `background` before the host exists.
class GtkWindowTest : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // The skip returns from here with `host` still null. TearDown still runs after a skip, and
        // resetting a null pointer does nothing.
        if (!Display::instance().ready()) GTEST_SKIP() << Display::instance().why();
        // Has to come before the options are filled in, because `hidden` and `background` are
        // copied just below and later changes to them would not reach the host.
        prepare();
        GtkHostOptions options = testing::sealed_host_options();
        options.hidden = hidden;
        options.background_tasks = background;
        host = std::make_unique<GtkHost>(std::move(options));
        auto setup = host->setup();
        ASSERT_TRUE(setup.has_value()) << setup.error().text();
        // Loading goes on in the main loop, so it is pumped until the document is complete, the
        // bridge object exists and the root element is there. Without this wait a test could call
        // `invoke` before there is a bridge to call.
        ASSERT_TRUE(pump_until([&] {
            return run("return document.readyState === 'complete' && !!window.__VELLUMORA__ "
                       "&& !!document.getElementById('root') ? 'yes' : 'no';") == "yes";
        })) << "the page did not load";
    }
    void TearDown() override {
        // The host is destroyed while the temporary home is still in place, since the base class
        // takes down its part afterwards.
        host.reset();
        TempHomeTest::TearDown();
    }
    // Runs before the host starts.
    virtual void prepare() {}

    // Runs an async function body in the page and returns its result as text.
    std::string run(const std::string& body) {
        // A script that throws also comes back as text, such as "error: TypeError: Load failed"
        // for the failed fetch further down, so tests compare strings in both cases.
        return testing::run_script(host->window().web_view(), body);
    }

    // invoke(name, args) in the page: "ok:<JSON answer>" or "err:<rejection>".
    std::string invoke(const std::string& name, const std::string& args_js = "{}") {
        // `name` is dumped as JSON, which makes it a quoted JavaScript string, while `args_js` is
        // pasted in as source. Callers must therefore quote their own values: `{value: 1.5}` works
        // as it stands, but a path has to go through `dump()` first.
        return run("try { const v = await window.__VELLUMORA__.invoke(" +
                   nlohmann::json(name).dump() + ", " + args_js +
                   "); return 'ok:' + JSON.stringify(v); } catch (e) { return 'err:' + e; }");
    }

    std::unique_ptr<GtkHost> host;
    bool hidden = false;
    bool background = false;  // the start's background work (the automatic backup, ...)
};

TEST_F(GtkWindowTest, PageCallsReachTheBackEndAndRejectionsAreExact) {
    EXPECT_EQ(host->window().title(), "Vellumora");
    EXPECT_EQ(run("return document.title;"), "Vellumora");
    // The placeholder page's module ran under the page policy and reached the bridge itself.
    if (embedded_assets().get("/assets/main.js")) {
        EXPECT_TRUE(pump_until(
            [&] { return run("return String(window.__vellumoraPageReady === true);") == "true"; }));
    }
    EXPECT_EQ(invoke("log_frontend_error"),
              "err:invalid args `message` for command `log_frontend_error`: command "
              "log_frontend_error missing "
              "required key message");
    // An unknown command and a known one that the page may not use are rejected with different
    // texts, and both arrive as a rejected promise, hence the "err:" prefix.
    EXPECT_EQ(invoke("no_such_command"), "err:Command no_such_command not found");
    EXPECT_EQ(invoke("plugin:window|set_size", "{width: 10, height: 10}"),
              "err:Command plugin:window|set_size not allowed by ACL");
    EXPECT_EQ(invoke("log_frontend_error", "{message: 'from the page'}"), "ok:null");
    // An asynchronous command runs on the runtime and is answered back on the main thread.
    EXPECT_EQ(invoke("sqlite_perf_enable", "{enabled: false}"), "ok:null");
    // `invoke` puts the answer through JSON.stringify, so the expected version needs JSON quotes
    // around it as well.
    EXPECT_EQ(invoke("plugin:app|version"),
              "ok:" + nlohmann::json(std::string(VELLUMORA_VERSION)).dump());
    EXPECT_EQ(invoke("plugin:window|set_title", "{label: 'main', value: 'Clip one'}"), "ok:null");
    // The title is read straight after the answer with no further pumping, so the command must
    // have taken effect before it was answered.
    EXPECT_EQ(host->window().title(), "Clip one");
    EXPECT_EQ(invoke("plugin:webview|set_webview_zoom", "{value: 1.5}"), "ok:null");
    EXPECT_DOUBLE_EQ(host->window().zoom(), 1.5);
}

TEST_F(GtkWindowTest, EventsFromAnyThreadReachThePage) {
    // `listen` is awaited before the thread starts; an event sent before the listener is
    // registered could be missed.
    ASSERT_EQ(run("window.__seen = []; await window.__VELLUMORA__.listen('test:ping', "
                  "(e) => window.__seen.push(e.payload)); return 'listening';"),
              "listening");
    std::thread emitter([app = &host->app()] {
        app->emit("test:ping", nlohmann::json{{"n", 1}, {"text", "h\u00e9 \"quoted\""}});
        app->emit("test:other", nlohmann::json(2));
    });
    // The main loop does not run during the join, so `emit` has to return without waiting for the
    // main thread, or both threads would hang here. The events reach the page in the pumping that
    // follows.
    emitter.join();
    std::string seen;
    EXPECT_TRUE(pump_until([&] {
        seen = run("return JSON.stringify(window.__seen);");
        return seen != "[]";
    }));
    // Only the payload of `test:ping` is collected, with its accent and inner quotes intact;
    // `test:other` has no listener and leaves no entry.
    EXPECT_EQ(seen, R"([{"n":1,"text":"hé \"quoted\""}])");
}

// A drop of files from another program: the page hears their paths, and they count as picked,
// so the page may read them; other files stay closed to it.
TEST_F(GtkWindowTest, DroppedFilesReachThePageAsPickedFiles) {
    const auto dropped = dir->path() / "dropped lines.srt";
    const auto other = dir->path() / "other.srt";
    testing::write_file(dropped, "x");
    testing::write_file(other, "y");
    ASSERT_EQ(run("window.__drops = []; await window.__VELLUMORA__.listen('drag-drop', "
                  "(e) => window.__drops.push(e.payload)); return 'listening';"),
              "listening");
    // The space in the file name is escaped as %20 in the URI, so the path the page gets back
    // shows that it was decoded again. The returned string belongs to the caller and is freed
    // after the call.
    gchar* uri = g_filename_to_uri(dropped.c_str(), nullptr, nullptr);
    host->file_drop().accept({uri, "https://example.test/a.mp4"});
    g_free(uri);
    std::string seen;
    EXPECT_TRUE(pump_until([&] {
        seen = run("return JSON.stringify(window.__drops);");
        return seen != "[]";
    }));
    // The expected text is one event of the form [{"paths":["<dropped file>"]}]: the https entry
    // of the same drop is left out because it names no local file.
    EXPECT_EQ(seen, nlohmann::json::array({{{"paths", {dropped.string()}}}}).dump());
    const auto read = [&](const std::filesystem::path& p) {
        return invoke("read_subtitle_file", "{path: " + nlohmann::json(p.string()).dump() + "}");
    };
    // Both files lie in the same folder, so permission to read must follow the single dropped file
    // and not its folder.
    EXPECT_EQ(read(dropped), "ok:\"x\"");
    EXPECT_EQ(read(other), "err:" + other.string() +
                               " was not chosen through the file picker, so it cannot be read.");
}

// A menu that pops up over the window and goes away has the window drawn again.
TEST_F(GtkWindowTest, APopupThatClosesHasTheWindowDrawnAgain) {
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("Item"));
    gtk_widget_show_all(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(host->window().gtk_window()), nullptr);
    gtk_menu_popup_at_widget(GTK_MENU(menu), GTK_WIDGET(host->window().web_view()),
                             GDK_GRAVITY_CENTER, GDK_GRAVITY_NORTH_WEST, nullptr);
    // Showing the menu takes turns of the main loop. The redraw count is read only once the menu
    // is mapped, so that the increase awaited below comes after that point.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(menu) == TRUE; }));
    const int before = host->popup_repaint().redraws();
    gtk_menu_popdown(GTK_MENU(menu));
    EXPECT_TRUE(pump_until([&] { return host->popup_repaint().redraws() > before; }));
    gtk_widget_destroy(menu);
}

TEST_F(GtkWindowTest, ByteAnswersReachThePageAsArrayBuffers) {
    // Makes one second of mono sound with the ffmpeg program, which must be installed. The path is
    // in single quotes for the shell, and any exit status but 0 ends the test.
    const auto wav = dir->path() / "tone.wav";
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                           "sine=sample_rate=16000:duration=1 -ac 1 -c:a pcm_s16le '" +
                           wav.string() + "'")
                              .c_str()),
              0);
    const std::string args =
        "{videoPath: " + nlohmann::json(wav.string()).dump() + ", videoId: 1}";
    // The six 32-bit numbers at the front take 24 bytes, which leaves 4000 of the 4024. The
    // `instanceof` check shows that the page receives real bytes and not JSON text.
    EXPECT_EQ(run("const v = await window.__VELLUMORA__.invoke('get_waveform', " + args +
                  "); const h = new Uint32Array(v, 0, 6); return [v instanceof ArrayBuffer, "
                  "v.byteLength, h[0], h[2], h[3], h[4]].join(',');"),
              "true,4024,1000,32,32,500");
    // Each answer is served once, to its own call.
    EXPECT_EQ(run("const r = await fetch('app://localhost/__answer/0123'); return String(r.ok);"),
              "error: TypeError: Load failed");
    // Errors stay texts.
    EXPECT_EQ(invoke("get_waveform", "{videoPath: '/none.wav', videoId: 2}"),
              "err:ffmpeg produced no PCM (no audio track?)");
}

TEST(PendingByteAnswers, EachServedOnceAndOnlyTheNewestKept) {
    PendingByteAnswers answers;
    const auto first = answers.put("one");
    const auto second = answers.put("two");
    EXPECT_NE(first, second);
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(answers.take(second), "two");
    EXPECT_EQ(answers.take(second), std::nullopt);
    // `first` is still waiting at this point, as only `second` was taken. Adding `kMaxPending`
    // more goes one over the limit, and the oldest answer is dropped to make room.
    for (std::size_t i = 0; i < PendingByteAnswers::kMaxPending; ++i) (void)answers.put("x");
    EXPECT_EQ(answers.take(first), std::nullopt);
    EXPECT_EQ(answers.take(""), std::nullopt);
}

TEST_F(GtkWindowTest, ThePageCannotLeaveTheProgramsOrigin) {
    // Copied into a string because the returned pointer belongs to the web view and may not
    // outlive a change of address.
    const std::string before = webkit_web_view_get_uri(host->window().web_view());
    EXPECT_EQ(
        run("const a = document.createElement('a'); a.href = 'https://example.invalid/elsewhere'; "
            "document.body.append(a); a.click(); return 'sent';"),
        "sent");
    // The script returns "sent" before the navigation has been decided, so the refusal is awaited
    // through its counter. Comparing the address right away could pass simply because nothing had
    // happened yet.
    ASSERT_TRUE(pump_until([&] { return host->window().refused_navigations() == 1; }))
        << webkit_web_view_get_uri(host->window().web_view()) << " "
        << host->window().refused_navigations();
    EXPECT_EQ(webkit_web_view_get_uri(host->window().web_view()), before);
    EXPECT_EQ(invoke("plugin:app|name"), "ok:\"Vellumora\"");
}

TEST(MediaCapture, OnlyTheMicrophoneAndOnlyForTheProgramsOwnPage) {
    struct Case {
        const char* uri;
        bool audio, video, allowed;
    };
    for (const Case c :
         {Case{"app://localhost/index.html", true, false, true},
          Case{"app://localhost/index.html", true, true, false},
          Case{"app://localhost/index.html", false, true, false},
          Case{"app://localhost/index.html", false, false, false},
          Case{"app://localhost.evil/index.html", true, false, false},
          Case{"https://example.invalid/", true, false, false}, Case{"", true, false, false}}) {
        EXPECT_EQ(allow_media_capture(c.uri, c.audio, c.video), c.allowed)
            << c.uri << " audio " << c.audio << " video " << c.video;
    }
}

// A start with "--hidden" and a placement saved by an earlier run.
class GtkHiddenStartTest : public GtkWindowTest {
  protected:
    // SetUp calls this before it builds the host, so the window finds the 1200 by 760 placement
    // when it is created.
    void prepare() override {
        hidden = true;
        std::filesystem::create_directories(data_dir());
        ASSERT_TRUE(save_window_placement(data_dir() / kWindowStateFileName, "main",
                                          {40, 30, 1200, 760, false}));
    }
};

TEST_F(GtkHiddenStartTest, StartsHiddenWithTheSavedSizeAndSavesItAgain) {
    EXPECT_FALSE(host->window().visible());
    int width = 0, height = 0;
    // GTK uses the default size when a window is first shown, so the restored size can be checked
    // while the window is still hidden.
    gtk_window_get_default_size(host->window().gtk_window(), &width, &height);
    EXPECT_EQ(width, 1200);
    EXPECT_EQ(height, 760);
    // The page is served and answers while the window is hidden.
    EXPECT_EQ(invoke("plugin:app|name"), "ok:\"Vellumora\"");

    host->window().show();
    // The size settles only after the window system has answered, so the loop runs until it is
    // 1200 by 760; shutting down earlier could catch a passing size.
    ASSERT_TRUE(pump_until([&] {
        int w = 0, h = 0;
        gtk_window_get_size(host->window().gtk_window(), &w, &h);
        return w == 1200 && h == 760;
    }));
    host->shutdown();
    auto saved = load_window_placement(data_dir() / kWindowStateFileName, "main");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->width, 1200);
    EXPECT_EQ(saved->height, 760);
    EXPECT_FALSE(saved->maximized);
}

// A library whose newest automatic backup is days old.
class GtkAutoBackupTest : public GtkWindowTest {
  protected:
    // Background work is off in the other fixtures and is switched on here. The old backup has a
    // known name, so the test can tell it from the one the host writes.
    void prepare() override {
        background = true;
        backup::testing::populate(data_dir(), "a", 200);
        testing::write_file(data_dir() / "auto_backups" / "vellumora-auto-1000.zip",
                            "an old backup");
    }
};

TEST_F(GtkAutoBackupTest, TheWindowedProgramWritesTheDaysBackup) {
    // Declared outside the lambda so that the path found by the last poll is still there for the
    // archive check.
    std::optional<std::filesystem::path> newest;
    ASSERT_TRUE(pump_until(
        [&] {
            // Until the new backup appears, this finds the old file or nothing, and both keep the
            // wait going. The limit of 120 seconds leaves time for a whole backup to be written in
            // the background.
            newest = backup::newest_auto_backup(data_dir());
            return newest && newest->filename() != "vellumora-auto-1000.zip";
        },
        std::chrono::seconds(120)));
    // The host is stopped before the archive is opened, so the check does not run alongside its
    // background work.
    host->shutdown();
    EXPECT_TRUE(backup::testing::complete_archive(*newest));
}

}  // namespace
}  // namespace vellumora::gtk
