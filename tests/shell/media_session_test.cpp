// The media session and keep-awake: the commands against recording controls, and the real MPRIS
// player and screensaver inhibitor on a private session bus.

#include "shell/media_session.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "fakes/dbus_fakes.hpp"
#include "host/setup.hpp"
#include "platform/headless/services.hpp"
#include "platform/linux/mpris.hpp"
#include "platform/linux/screensaver_inhibit.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vellumora::shell {
namespace {

// Drives the media session and keep-awake commands through an in-process host and checks what
// comes out at the other end. start() registers both states, sets the host up and then starts the
// session with the factory a test passes in, so the same commands can run against a recording log,
// a failing factory or the MPRIS player. Commands go in through call(), and key presses come back
// as host events that media_keys() reads. The bus tests talk to the same names a desktop would,
// with a fake screensaver service where one is needed.
class MediaSessionTest : public testing::TempHomeTest {
  protected:
    void start(platform::MediaControlsFactory factory,
               std::shared_ptr<platform::KeepAwake> keep = nullptr) {
        host::HostOptions opts;
        // media_keys() reads host->events(), so recording has to be switched on before the host is
        // built.
        opts.record_events = true;
        host = std::make_unique<host::Host>(std::move(opts));
        session = std::make_shared<MediaSessionState>();
        // Without a store of its own a test gets recording_awake, whose counters it can then read.
        awake = std::make_shared<KeepAwakeState>(keep ? keep : recording_awake);
        host->app().states().manage(session);
        host->app().states().manage(awake);
        ASSERT_TRUE(host->setup());
        // The session starts last, on a host that is set up and already manages the state passed
        // here.
        start_media_session(host->app(), *session, std::move(factory));
    }
    void TearDown() override {
        // session is null if the test ended before start(). The session is stopped while the host
        // it was started on still exists, and the host goes before the base class tears down.
        if (session) session->stop();
        host.reset();
        TempHomeTest::TearDown();
    }
    Outcome call(std::string_view name, Json args) { return host->call(name, std::move(args)); }
    std::vector<std::string> media_keys() {
        std::vector<std::string> out;
        for (const auto& e : host->events()) {
            // Payloads are kept as raw JSON text in order of arrival, so a comparison covers
            // member order and number format as well.
            if (e.event == "media-key") out.push_back(e.payload_json);
        }
        return out;
    }

    std::unique_ptr<host::Host> host;
    std::shared_ptr<MediaSessionState> session;
    std::shared_ptr<KeepAwakeState> awake;
    std::shared_ptr<platform::RecordingKeepAwake> recording_awake =
        std::make_shared<platform::RecordingKeepAwake>();
};

TEST_F(MediaSessionTest, CommandsReachTheControlsInOrder) {
    // The test and the controls made by the factory share this log, which is why it carries its
    // own lock.
    auto log = std::make_shared<platform::RecordingMediaControls::Log>();
    start(platform::RecordingMediaControls::factory(log));
    EXPECT_EQ(call("media_session_metadata",
                   {{"title", "Episode 1"}, {"durationSecs", 61.5}, {"videoId", 7}})
                  .body,
              "null");
    EXPECT_EQ(call("media_session_metadata", {{"title", "Clip"}}).body, "null");
    // The second metadata call had no videoId and leaves the pair alone: still Episode 1 with 7,
    // not Clip.
    EXPECT_EQ(session->now_open(),
              std::make_optional(std::make_pair(std::string("Episode 1"), std::int64_t{7})));
    EXPECT_EQ(call("media_session_playback", {{"playing", false}, {"positionSecs", 12.5}}).body,
              "null");
    // A position below zero reaches the controls as 0.0, while a missing one in the next call
    // stays empty.
    EXPECT_EQ(call("media_session_playback", {{"playing", true}, {"positionSecs", -3}}).body,
              "null");
    EXPECT_EQ(call("media_session_playback", {{"playing", true}}).body, "null");
    // An answered command is not taken as proof that the controls have been called, so the log is
    // polled. The lock is released between polls to let the writer in.
    ASSERT_TRUE(testing::wait_until([&] {
        std::scoped_lock guard(log->lock);
        return log->playback.size() == 3;
    }));
    std::scoped_lock guard(log->lock);
    using Meta = std::pair<std::string, std::optional<double>>;
    // Only playback was waited for; the metadata calls were made earlier, so their two entries are
    // expected to be there by now.
    EXPECT_EQ(log->metadata, (std::vector<Meta>{{"Episode 1", 61.5}, {"Clip", std::nullopt}}));
    using Play = std::pair<bool, std::optional<double>>;
    EXPECT_EQ(log->playback, (std::vector<Play>{{false, 12.5}, {true, 0.0}, {true, std::nullopt}}));
}

TEST_F(MediaSessionTest, WithoutControlsTheCommandsStillAnswerNull) {
    // This factory gives an error in place of controls. The commands must still answer null, and
    // the open video must still be remembered.
    start([](const std::string&, const std::string&,
             platform::MediaKeyHandler) -> Result<std::unique_ptr<platform::MediaControls>> {
        return fail("no session bus");
    });
    EXPECT_EQ(call("media_session_metadata", {{"title", "x"}, {"videoId", 3}}).body, "null");
    EXPECT_EQ(call("media_session_playback", {{"playing", true}}).body, "null");
    EXPECT_EQ(session->now_open()->second, 3);
}

TEST_F(MediaSessionTest, KeepAwakeInhibitsOnceAndReleasesOnFalse) {
    auto log = std::make_shared<platform::RecordingMediaControls::Log>();
    start(platform::RecordingMediaControls::factory(log));
    EXPECT_EQ(call("set_playback_keepawake", {{"active", true}}).body, "null");
    EXPECT_EQ(call("set_playback_keepawake", {{"active", true}}).body, "null");
    // The second true finds the inhibition already held and makes no further call, so one false is
    // enough to bring active() back to 0.
    EXPECT_EQ(recording_awake->inhibit_calls(), 1);
    EXPECT_EQ(recording_awake->active(), 1);
    EXPECT_EQ(call("set_playback_keepawake", {{"active", false}}).body, "null");
    EXPECT_EQ(recording_awake->active(), 0);
    // A false with nothing held is no error.
    EXPECT_EQ(call("set_playback_keepawake", {{"active", false}}).body, "null");
    // Set after the release, so that the next true has to ask for a new inhibition and meets the
    // failure. Its text becomes the command's body unchanged.
    recording_awake->set_failure("screensaver inhibit: refused");
    auto refused = call("set_playback_keepawake", {{"active", true}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body, "screensaver inhibit: refused");
}

TEST_F(MediaSessionTest, MprisKeysBecomeMediaKeyEvents) {
    VELLUMORA_REQUIRE_SESSION_BUS();
    start(platform::create_mpris_controls);
    // dbus-send fails if nobody owns the name yet, so wait for the player to claim it.
    ASSERT_TRUE(testing::SessionBus::get().wait_for_name("org.mpris.MediaPlayer2.vellumora"));
    EXPECT_EQ(call("media_session_metadata", {{"title", "Episode"}, {"durationSecs", 30}}).body,
              "null");
    // With --print-reply dbus-send waits for the answer, which keeps the calls in order and turns
    // a D-Bus error into a nonzero exit code.
    const std::string send =
        "dbus-send --session --type=method_call --print-reply "
        "--dest=org.mpris.MediaPlayer2.vellumora "
        "/org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.";
    for (const char* args :
         {"PlayPause", "Seek int64:10000000", "Stop", "Seek int64:-2500000",
          "SetPosition objpath:/com/vellumora/player/track/current int64:12500000", "Next",
          "Previous", "Play", "Pause"}) {
        ASSERT_EQ(std::system((send + args + " >/dev/null").c_str()), 0) << args;
    }
    // Nine calls give eight events, as Stop gives none. MPRIS counts in microseconds: 12500000
    // becomes 12.5 seconds. For Seek the sign picks a step of ten seconds, so -2500000 gives -10
    // and not -2.5.
    const std::vector<std::string> expected = {
        R"({"action":"toggle","seconds":null})", R"({"action":"seek_by","seconds":10})",
        R"({"action":"seek_by","seconds":-10})", R"({"action":"set_position","seconds":12.5})",
        R"({"action":"next","seconds":null})",   R"({"action":"previous","seconds":null})",
        R"({"action":"play","seconds":null})",   R"({"action":"pause","seconds":null})",
    };
    ASSERT_TRUE(testing::wait_until([&] { return media_keys().size() >= expected.size(); }))
        << media_keys().size();
    EXPECT_EQ(media_keys(), expected);

    // The player shows what the page announced.
    FILE* p = popen(
        (std::string("dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.vellumora "
                     "/org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get "
                     "string:org.mpris.MediaPlayer2.Player string:Metadata"))
            .c_str(),
        "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof(buf), p) != nullptr) out += buf;
    pclose(p);
    EXPECT_NE(out.find("Episode"), std::string::npos) << out;
    // durationSecs 30 is published as 30 * 1000000 microseconds.
    EXPECT_NE(out.find("30000000"), std::string::npos) << out;

    // Stopping must give up the bus name while the host is still running. TearDown calls stop()
    // once more, so a second call has to be harmless.
    session->stop();
    EXPECT_TRUE(testing::wait_until(
        [] { return !testing::SessionBus::get().has_owner("org.mpris.MediaPlayer2.vellumora"); }));
}

TEST_F(MediaSessionTest, KeepAwakeThroughTheScreenSaverService) {
    VELLUMORA_REQUIRE_SESSION_BUS();
    testing::FakeScreenSaver screensaver;
    ASSERT_TRUE(screensaver.ready());
    auto log = std::make_shared<platform::RecordingMediaControls::Log>();
    start(platform::RecordingMediaControls::factory(log),
          std::make_shared<platform::ScreenSaverKeepAwake>());
    EXPECT_EQ(call("set_playback_keepawake", {{"active", true}}).body, "null");
    EXPECT_EQ(call("set_playback_keepawake", {{"active", true}}).body, "null");
    // The repeated true must not reach the bus: a second Inhibit would hand out a second cookie
    // that needs its own UnInhibit.
    EXPECT_EQ(screensaver.count("Inhibit"), 1u);
    EXPECT_EQ(screensaver.count("UnInhibit"), 0u);
    EXPECT_EQ(call("set_playback_keepawake", {{"active", false}}).body, "null");
    EXPECT_EQ(call("set_playback_keepawake", {{"active", false}}).body, "null");
    const auto calls = screensaver.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"com.vellumora.player", "Media playback"}));
    EXPECT_EQ(calls[1].method, "UnInhibit");
    // UnInhibit takes the cookie that Inhibit returned, here 1, written as text by the fake.
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"1"}));
}

TEST(KeepAwakeService, AbsentServiceIsAnError) {
    VELLUMORA_REQUIRE_SESSION_BUS();
    // No fake is started here and no host is needed; the state is driven directly.
    KeepAwakeState state(std::make_shared<platform::ScreenSaverKeepAwake>());
    auto r = state.set(true);
    ASSERT_FALSE(r);
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // bus library's own wording open.
    EXPECT_EQ(r.error().text().rfind("screensaver inhibit: ", 0), 0u);
    EXPECT_FALSE(state.active());
}

}  // namespace
}  // namespace vellumora::shell
