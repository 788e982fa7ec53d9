// Library media in the real window under a virtual display: a generated clip plays and seeks in
// a <video> through the loopback server, speaker pictures load through "speakerimg" while the
// database does not, and "localvideo" answers byte ranges to the web view.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "host/gtk/display.hpp"
#include "host/gtk/gtk_host.hpp"
#include "host/gtk/media_schemes.hpp"
#include "media/videos.hpp"
#include "schema/open.hpp"
#include "support/temp_home.hpp"

namespace vellumora::gtk {
namespace {

using testing::Display;
using testing::pump_until;
using testing::run_script;

// A JSON string literal is also a JavaScript one, so dump() gives a path its quotes and escapes;
// "/m/a b.webm" can then be joined straight into a script body.
std::string js(const std::string& text) { return nlohmann::json(text).dump(); }

// Each test gets a window host of its own, with its page already loaded and the media address
// already set in it. The helpers look at the page only by running scripts in it through run(), and
// wait by pumping the GLib loop, which the web view needs in order to make progress.
class MediaPlaybackTest : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // A skip returns from SetUp before the host exists and the test body does not run.
        // TearDown still does, and resetting the empty pointer there is harmless.
        if (!Display::instance().ready()) GTEST_SKIP() << Display::instance().why();
        GtkHostOptions options = testing::sealed_host_options();
        host = std::make_unique<GtkHost>(std::move(options));
        auto setup = host->setup();
        ASSERT_TRUE(setup.has_value()) << setup.error().text();
        // Both conditions must hold in the same script run. While the page is still loading, run()
        // may give "no", "error: …" or "timeout"; none of them equals "yes", so the poll simply
        // goes on until its default 30 seconds are over.
        ASSERT_TRUE(pump_until([&] {
            return run("return document.readyState === 'complete' && "
                       "typeof window.__VELLUMORA_MEDIA__ === 'string' ? 'yes' : 'no';") == "yes";
        })) << "the page did not load with the media address";
        media_dir = dir->path() / "media";
        std::filesystem::create_directories(media_dir);
    }
    // The host was set up inside the temporary home, so it is destroyed before the base class
    // takes that home down.
    void TearDown() override {
        host.reset();
        TempHomeTest::TearDown();
    }
    std::string run(const std::string& body) { return run_script(host->window().web_view(), body); }
    const db::DbPool& pool() { return host->app().states().state<AppState>().db; }

    // Runs ffmpeg with `args` (built-in sources only) writing `out`.
    std::filesystem::path ffmpeg(const std::string& args, const std::filesystem::path& out) {
        // The single quotes keep a name with a space, such as "clip two.webm", as one shell
        // argument, while args is left for the shell to split. With -y ffmpeg overwrites an
        // existing file instead of asking.
        const std::string cmd =
            "ffmpeg -hide_banner -loglevel error -y " + args + " '" + out.string() + "'";
        // ASSERT_EQ works only in functions returning void, so a failed run is recorded here and
        // the path is returned all the same.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return out;
    }
    // The clip's <video> event log and state, as JSON text.
    std::string clip_state() {
        // One script reads everything, so the events and the times belong to the same moment. JSON
        // has no NaN: before the metadata arrives the duration reads as null, so a caller takes it
        // as a number only after "loadedmetadata".
        return run(
            "const v = window.__video; return JSON.stringify({events: window.__events, "
            "time: v.currentTime, duration: v.duration, error: v.error ? v.error.code + ' ' + "
            "v.error.message : null});");
    }
    // Waits until the page has logged the event the given number of times. It also returns true
    // once the element reports an error, which spares the full wait; a true result therefore
    // proves the event only together with a check that "error" is null.
    bool clip_saw(const std::string& event, int times = 1) {
        return pump_until([&] {
            // Exceptions are off for this parse: "timeout" or "error: …" is not JSON, comes back
            // as discarded and counts as not there yet.
            auto s = nlohmann::json::parse(clip_state(), nullptr, false);
            if (s.is_discarded()) return false;
            if (!s["error"].is_null()) return true;  // reported by the caller's checks
            int n = 0;
            for (const auto& e : s["events"]) n += e == event ? 1 : 0;
            return n >= times;
        });
    }

    std::unique_ptr<GtkHost> host;
    std::filesystem::path media_dir;
};

TEST_F(MediaPlaybackTest, LibraryClipPlaysAndSeeksThroughTheLoopbackServer) {
    // VP8 in WebM decodes with the GStreamer plug-ins of the "good" set; video only, so no
    // sound device is needed.
    const auto clip = ffmpeg(
        "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -c:v libvpx -b:v 300k -g 10 -an",
        media_dir / "clip two.webm");
    // The file has to be in the library before the page asks for it, because the server refuses
    // files that exist but are not listed there.
    ASSERT_TRUE(media::upsert_video_by_path(pool(), clip.string(), "clip"));

    const std::string base = run("return window.__VELLUMORA_MEDIA__;");
    EXPECT_TRUE(base.starts_with("http://127.0.0.1:")) << base;
    // The address cannot be replaced by the page's scripts.
    EXPECT_EQ(run("try { window.__VELLUMORA_MEDIA__ = 'http://elsewhere/'; } catch (e) {} "
                  "return window.__VELLUMORA_MEDIA__;"),
              base);

    // The element and its log are kept on window because every run() is a separate function body
    // whose constants are gone afterwards. The listeners are attached before src is set, so no
    // early event is missed, and muting lets play() start without a user gesture.
    ASSERT_EQ(run("const v = document.createElement('video'); window.__video = v; "
                  "window.__events = []; "
                  "for (const e of ['loadedmetadata', 'playing', 'seeked', 'error']) "
                  "  v.addEventListener(e, () => window.__events.push(e)); "
                  "v.muted = true; v.preload = 'auto'; "
                  "v.src = window.__VELLUMORA_MEDIA__ + encodeURIComponent(" +
                  js(clip.string()) + "); document.body.append(v); return 'ok';"),
              "ok");
    ASSERT_TRUE(clip_saw("loadedmetadata")) << clip_state();
    auto state = nlohmann::json::parse(clip_state());
    ASSERT_TRUE(state["error"].is_null()) << state.dump();
    // The clip has 50 frames at 25 a second, so 2.0 seconds; the tolerance of 0.15 is less than
    // four frames of 40 ms.
    EXPECT_NEAR(state["duration"].get<double>(), 2.0, 0.15);

    EXPECT_EQ(run("await window.__video.play(); return 'playing';"), "playing");
    // The resolved promise only says that playback began. A clock past 0.2 seconds, five frames
    // in, shows that frames keep coming.
    EXPECT_TRUE(pump_until([&] {
        return run("return String(window.__video.currentTime > 0.2);") == "true";
    })) << clip_state();
    // Pausing first keeps the clock still after the seek, so that it can be compared with 1.5 to
    // within 0.05 seconds. With a key frame at least every 10 frames (-g 10), decoding starts at
    // most 0.4 seconds before the target.
    ASSERT_EQ(run("window.__video.pause(); window.__video.currentTime = 1.5; return 'ok';"), "ok");
    ASSERT_TRUE(clip_saw("seeked")) << clip_state();
    state = nlohmann::json::parse(clip_state());
    EXPECT_TRUE(state["error"].is_null()) << state.dump();
    EXPECT_NEAR(state["time"].get<double>(), 1.5, 0.05) << state.dump();
}

TEST_F(MediaPlaybackTest, SpeakerPicturesLoadAndTheDatabaseDoesNot) {
    const auto folder = data_dir() / "speaker_images";
    std::filesystem::create_directories(folder);
    const auto face = ffmpeg("-f lavfi -i testsrc=size=32x24 -frames:v 1", folder / "face.png");
    // PATH is a placeholder that load() replaces with a quoted literal. The natural width is known
    // only once the picture has been decoded, so "loaded 32" proves more than that some answer
    // came.
    const std::string load_image =
        "const img = new Image(); "
        "const ok = await new Promise((resolve) => { img.onload = () => resolve(true); "
        "  img.onerror = () => resolve(false); "
        "  img.src = 'speakerimg://localhost/' + encodeURIComponent(PATH); }); "
        "return ok ? 'loaded ' + img.naturalWidth : 'refused';";
    auto load = [&](const std::filesystem::path& p) {
        std::string body = load_image;
        body.replace(body.find("PATH"), 4, js(p.string()));
        return run(body);
    };
    EXPECT_EQ(load(face), "loaded 32");
    EXPECT_EQ(load(schema::database_path()), "refused");
    // As text this path starts with the permitted folder and leaves it only through "..", so
    // comparing the beginning of the raw path would let it through.
    EXPECT_EQ(load(folder / ".." / std::string(schema::kDatabaseFileName)), "refused");
}

// The "localvideo" scheme in a view of its own whose page is on that scheme, so the page may
// read the answers it gets.
TEST_F(MediaPlaybackTest, LocalVideoSchemeAnswersRangesToTheWebView) {
    // The letters repeat every 23 bytes from A to W, which makes an offset visible in the answer:
    // byte 10 is 'A' + 10 = 'K', so a range starting there begins with "KLM".
    std::string content(5000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('A' + i % 23);
    const auto file = media_dir / "clip.webm";
    testing::write_file(file, content);
    ASSERT_TRUE(media::upsert_video_by_path(pool(), file.string(), "clip"));

    // The schemes are registered on this separate context before a view uses it, and the ephemeral
    // kind keeps no web data on disk.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    register_media_schemes(context, host->app().states().try_get<AppState>());
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    // A new widget has a floating reference. Sinking it makes the test an owner, which the
    // g_object_unref at the end balances.
    g_object_ref_sink(view);
    webkit_web_view_load_html(view, "<!doctype html><title>t</title>", "localvideo://localhost/");
    // A view whose load has not begun may also say it is not loading, so the title has to be there
    // as well.
    ASSERT_TRUE(pump_until([&] {
        return !webkit_web_view_is_loading(view) &&
               run_script(view, "return document.title;") == "t";
    }));
    // The range argument is the source of a JavaScript headers object, and "{}" sends no Range
    // header. Status, headers, length and the first three characters come back as one JSON array,
    // so a single comparison checks them all.
    auto fetch = [&](const std::filesystem::path& p, const std::string& range) {
        return run_script(view,
                          "const r = await fetch('localvideo://localhost/' + encodeURIComponent(" +
                              js(p.string()) + "), {headers: " + range +
                              "}); const body = await r.text(); return JSON.stringify([r.status, "
                              "r.headers.get('Content-Range'), r.headers.get('Content-Type'), "
                              "body.length, body.slice(0, 3)]);");
    };
    EXPECT_EQ(fetch(file, "{Range: 'bytes=10-19'}"),
              R"([206,"bytes 10-19/5000","video/webm",10,"KLM"])");
    EXPECT_EQ(fetch(file, "{}"), R"([200,null,"video/webm",5000,"ABC"])");
    // Nine characters starting with "For" are the refusal text, so nothing of the database reached
    // the page. A path where no file exists gets 404 in the next check instead.
    EXPECT_EQ(fetch(schema::database_path(), "{}"),
              R"([403,null,"text/plain; charset=utf-8",9,"For"])");
    EXPECT_EQ(fetch(media_dir / "none.webm", "{}"),
              R"([404,null,"text/plain; charset=utf-8",9,"Not"])");

    g_object_unref(view);
    g_object_unref(context);
}

}  // namespace
}  // namespace vellumora::gtk
