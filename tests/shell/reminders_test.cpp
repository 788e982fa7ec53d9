// The reminders loop: one pass at a time with an injected clock, the loop's rhythm with an
// injected sleep, and the start-at-log-in commands.

#include "shell/reminders.hpp"

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "db/pool.hpp"
#include "db/settings.hpp"
#include "host/setup.hpp"
#include "platform/headless/services.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vellumora::shell {
namespace {

// The result is hours times 60 plus minutes: "9:05" gives 9 * 60 + 5 = 545, and "23:59" gives
// 1439, the highest value accepted. Each part may have one digit and one leading plus sign, but no
// spaces, no minus sign and no empty part. An hour too large for 32 bits gives nullopt rather than
// a wrapped number.
TEST(ParseHhmm, Forms) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> minutes;
    } cases[] = {
        {"9:05", 545},
        {"09:05", 545},
        {"21:5", 1265},
        {"+9:+05", 545},
        {"0:00", 0},
        {"23:59", 1439},
        {"24:00", std::nullopt},
        {"09:60", std::nullopt},
        {"09:05:00", std::nullopt},
        {"0905", std::nullopt},
        {"", std::nullopt},
        {" 9:05", std::nullopt},
        {"9: 05", std::nullopt},
        {"9:05 ", std::nullopt},
        {"++9:05", std::nullopt},
        {"-1:05", std::nullopt},
        {":05", std::nullopt},
        {"9:", std::nullopt},
        {"99999999999:00", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hhmm(c.text), c.minutes) << '"' << c.text << '"';
}

// A streak source that answers with what the test last set. Until set() is given a value it fails
// like a database without the table, which is how the tests reach the unreadable-streak case. The
// lock lets a pass on the loop's thread read while the test thread writes.
class FixedStreak final : public StreakSource {
  public:
    Result<StreakStatus> streak_status(App&) override {
        std::scoped_lock guard(lock);
        if (!status) return fail("no such table: practice_days");
        return *status;
    }
    void set(std::optional<StreakStatus> s) {
        std::scoped_lock guard(lock);
        status = s;
    }

  private:
    std::mutex lock;
    std::optional<StreakStatus> status;
};

// Records the time handed to each tick, in order, so a test can count passes that showed no
// notification. seen() returns a copy made under the lock, so the caller can compare it while the
// loop runs.
class CountingTick final : public SchedulerTick {
  public:
    void tick(App&, std::int64_t now) override {
        std::scoped_lock guard(lock);
        ticks.push_back(now);
    }
    std::vector<std::int64_t> seen() {
        std::scoped_lock guard(lock);
        return ticks;
    }

  private:
    std::mutex lock;
    std::vector<std::int64_t> ticks;
};

// Runs the reminders against a real host and database, with the notifier, clock, streak source and
// scheduler tick replaced. Most tests move the clock with at() and run single passes with pass()
// on their own thread; the loop's thread exists only where start_reminders is called.
class RemindersTest : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        host = std::make_unique<host::Host>();
        // The replacements are registered before setup(), so setup already finds them in the app's
        // states.
        host->app().states().manage<platform::Notifier>(notifier);
        host->app().states().manage<platform::CredentialStore>(
            std::make_shared<platform::MemoryCredentialStore>());
        host->app().states().manage(loop);
        ASSERT_TRUE(host->setup());
        // The clock function holds a pointer to this fixture and takes clock_lock on each call, so
        // it must not be called while the same thread holds that lock.
        loop->set_clock([this] {
            std::scoped_lock guard(clock_lock);
            return now;
        });
        loop->set_streak_source(streak);
        loop->set_scheduler_tick(ticks);
    }
    void TearDown() override {
        // The loop is stopped before the host goes, because its passes use the host's app as well
        // as the fixture's clock.
        loop->stop();
        host.reset();
        TempHomeTest::TearDown();
    }
    // Sets the day, the minute and the Unix time together. The Unix time depends on the minute
    // alone: 9:05 is minute 545 and gives 1'800'032'700 on any day, so only day_stamp tells two
    // days apart.
    void at(const std::string& day, std::uint32_t hour, std::uint32_t minute) {
        std::scoped_lock guard(clock_lock);
        now.day_stamp = day;
        now.minute_of_day = hour * 60 + minute;
        now.unix_seconds = 1'800'000'000 + now.minute_of_day * 60;
    }
    void set(std::string_view key, std::string_view value) {
        // A failed assertion here leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(db::app_setting_set(host->app().state<AppState>().db, key, value));
    }
    // An empty optional means the key was never stored; a database error throws from value().
    std::optional<std::string> get(std::string_view key) {
        return db::app_setting_get(host->app().state<AppState>().db, key).value();
    }
    // Adds n cards that a pass counts as due. Calls add up: due_cards(2) and then due_cards(1)
    // leave card-0, card-1 and card-2.
    void due_cards(int n) {
        auto conn = db::db_conn(host->app().state<AppState>().db).value();
        // The cards refer to video 1, which is inserted once, before the first card.
        if (cards == 0) {
            auto v = conn->execute(
                "INSERT INTO videos (id, path, study_lang, main_track_lang) VALUES (1, '/v.mp4', "
                "'en', 'en')");
            ASSERT_TRUE(v) << v.error().text();
        }
        for (int i = 0; i < n; ++i) {
            // ?1 is bound once and serves as both card id and target word. The offsets 8 and 15
            // enclose "walking" in the sentence, with the end exclusive.
            auto r = conn->execute(
                "INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
                "surface_form, "
                "target_start, target_end, start_ms, end_ms, created_at, source_title, "
                "origin_job_id) "
                "VALUES (?1, 1, 7, 'She was walking home.', ?1, 'walking', 8, 15, 1000, 2000, 123, "
                "'Title', 'job')",
                "card-" + std::to_string(cards++));
            ASSERT_TRUE(r) << r.error().text();
        }
    }
    // Runs one pass and returns only what it showed, by skipping the notifications already
    // recorded before it. Earlier passes in the same test therefore need no clearing.
    std::vector<std::pair<std::string, std::string>> pass() {
        const auto before = notifier->shown().size();
        reminders_pass(host->app(), *loop);
        auto all = notifier->shown();
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }
    using Shown = std::vector<std::pair<std::string, std::string>>;

    std::unique_ptr<host::Host> host;
    std::shared_ptr<platform::RecordingNotifier> notifier =
        std::make_shared<platform::RecordingNotifier>();
    std::shared_ptr<RemindersState> loop = std::make_shared<RemindersState>();
    std::shared_ptr<FixedStreak> streak = std::make_shared<FixedStreak>();
    std::shared_ptr<CountingTick> ticks = std::make_shared<CountingTick>();
    // Guards now, which the test moves while the loop's thread may be reading it.
    std::mutex clock_lock;
    LocalNow now;
    // Counts the cards inserted so far; it also numbers the next card id.
    int cards = 0;
};

TEST_F(RemindersTest, ReviewReminderOnceADayAtOrAfterItsTime) {
    set("reminders_enabled", "true");
    set("reminder_time", "9:05");
    due_cards(3);
    const Shown reminder = {{"Time to review", "You have 3 card(s) due for review."}};
    // 9:04 is minute 544, one short of the reminder's 545; the next step shows that the minute
    // itself is enough.
    at("2026-03-02", 9, 4);
    EXPECT_TRUE(pass().empty());
    at("2026-03-02", 9, 5);
    EXPECT_EQ(pass(), reminder);
    EXPECT_EQ(get("reminder_last_fired"), "2026-03-02");
    at("2026-03-02", 9, 6);
    EXPECT_TRUE(pass().empty());
    set("reminder_time", "10:00");
    // A later reminder time does not bring a second reminder on the same day, since the day
    // already stored decides.
    at("2026-03-02", 23, 59);
    EXPECT_TRUE(pass().empty());
    at("2026-03-03", 10, 0);
    EXPECT_EQ(pass(), reminder);
}

TEST_F(RemindersTest, ReviewReminderConditions) {
    // The clock stays at 22:00 for the whole test, so the hour is never what holds a reminder
    // back.
    at("2026-03-02", 22, 0);
    set("reminders_enabled", "true");
    EXPECT_TRUE(pass().empty());  // no reminder time: never
    set("reminder_time", "09:00");
    EXPECT_TRUE(pass().empty());  // nothing due yet
    due_cards(1);
    set("reminders_enabled", "True");
    // Only the exact text "true" switches reminders on; "True" counts as off.
    EXPECT_TRUE(pass().empty());
    set("reminder_time", "9:60");
    set("reminders_enabled", "true");
    EXPECT_TRUE(pass().empty());
    // None of the silent passes may use up the day, or the last pass below would stay silent too.
    EXPECT_FALSE(get("reminder_last_fired").has_value());
    set("reminder_time", "9:00");
    // Started long after the reminder time with cards due: sent at once.
    EXPECT_EQ(pass(), (Shown{{"Time to review", "You have 1 card(s) due for review."}}));
}

TEST_F(RemindersTest, FailedChannelsAreReportedAndTheDayStillCounts) {
    set("reminders_enabled", "true");
    set("reminder_time", "8:00");
    due_cards(2);
    notifier->set_failure("no notification server");
    at("2026-03-02", 8, 30);
    ::testing::internal::CaptureStderr();
    // What was shown does not matter here; the pass is run for its stderr output and the stored
    // day.
    pass();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find(
            "[reminders] channel 'local' failed: local notification: no notification server\n"),
        std::string::npos)
        << err;
    // The day is stored although the only message failed, so a broken channel is not tried again
    // every minute.
    EXPECT_EQ(get("reminder_last_fired"), "2026-03-02");

    // With every channel off nothing is printed and the day still counts.
    set("notify_local_enabled", "false");
    // A new day is needed, because the first one is already stored and a pass on it would print
    // nothing in any case.
    at("2026-03-03", 8, 30);
    ::testing::internal::CaptureStderr();
    pass();
    // The notifier is still set to fail, so silence shows that the switched-off channel was not
    // tried.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(get("reminder_last_fired"), "2026-03-03");
}

TEST_F(RemindersTest, StreakNudge) {
    set("streak_nudge_enabled", "true");
    const Shown none;
    at("2026-03-02", 21, 0);
    EXPECT_EQ(pass(), none);  // the streak cannot be read: no nudge
    // The goal is 10 and 2 are done, so the message below asks for 8 more.
    streak->set(StreakStatus{
        .streak_days = 5, .today_count = 2, .daily_goal = 10, .goal_met_today = false});
    at("2026-03-02", 20, 59);
    EXPECT_EQ(pass(), none);  // before the default 21:00
    at("2026-03-02", 21, 0);
    EXPECT_EQ(pass(),
              (Shown{{"Streak at risk",
                      "Your 5-day streak ends today \xE2\x80\x94 8 more to reach your goal."}}));
    EXPECT_EQ(get("streak_nudge_last_fired"), "2026-03-02");
    EXPECT_EQ(pass(), none);

    at("2026-03-03", 22, 0);
    // More done than the goal while the goal is still reported as unmet: 10 - 12 would be -2, and
    // the message asks for at least 1.
    streak->set(StreakStatus{
        .streak_days = 5, .today_count = 12, .daily_goal = 10, .goal_met_today = false});
    EXPECT_EQ(pass(),
              (Shown{{"Streak at risk",
                      "Your 5-day streak ends today \xE2\x80\x94 1 more to reach your goal."}}));

    at("2026-03-04", 22, 0);
    // With a streak of 0 there is nothing to lose, so no nudge is sent even though the goal is
    // unmet.
    streak->set(StreakStatus{
        .streak_days = 0, .today_count = 0, .daily_goal = 10, .goal_met_today = false});
    EXPECT_EQ(pass(), none);
    streak->set(StreakStatus{
        .streak_days = 3, .today_count = 10, .daily_goal = 10, .goal_met_today = true});
    EXPECT_EQ(pass(), none);
    // Streak and goal now call for a nudge, which leaves the time setting as the only thing that
    // can hold it back.
    streak->set(StreakStatus{
        .streak_days = 3, .today_count = 0, .daily_goal = 10, .goal_met_today = false});
    set("streak_nudge_time", "21:60");  // invalid: never, not the default
    EXPECT_EQ(pass(), none);
    set("streak_nudge_time", "21:30");
    // 22:00 is past 21:30, so the nudge goes out. This also shows that the silent passes before it
    // did not store the day.
    EXPECT_EQ(pass().size(), 1u);
}

// No reminder is switched on here, yet both passes tick, with the clock's Unix time: minute 420
// for 7:00 and 421 for 7:01.
TEST_F(RemindersTest, EveryPassEndsWithTheSchedulerTick) {
    at("2026-03-02", 7, 0);
    pass();
    at("2026-03-02", 7, 1);
    pass();
    EXPECT_EQ(ticks->seen(),
              (std::vector<std::int64_t>{1'800'000'000 + 420 * 60, 1'800'000'000 + 421 * 60}));
}

TEST_F(RemindersTest, LoopPassesAtStartThenAfterEachSleepWithoutOverlap) {
    std::mutex m;
    std::condition_variable cv;
    int sleeps = 0;
    int released = 0;
    std::vector<std::chrono::seconds> periods;
    // Stands in for the loop's sleep, on the loop's thread. Sleep number n blocks until released
    // reaches n or a stop is requested, and returns false on a stop. The short timed wait is there
    // because a stop request does not notify cv.
    loop->set_sleep([&](std::chrono::seconds period, std::stop_token stop) {
        std::unique_lock guard(m);
        periods.push_back(period);
        const int mine = ++sleeps;
        cv.notify_all();
        while (released < mine && !stop.stop_requested())
            cv.wait_for(guard, std::chrono::milliseconds(5));
        return !stop.stop_requested();
    });
    set("reminders_enabled", "true");
    set("reminder_time", "9:00");
    due_cards(4);
    at("2026-03-02", 8, 59);
    start_reminders(host->app());
    start_reminders(host->app());  // a second start does nothing
    ASSERT_TRUE(testing::wait_until([&] { return loop->passes() == 1; }));
    {
        std::unique_lock guard(m);
        // Once the loop is inside its first sleep, the first pass is over and the checks below
        // cannot race with it.
        ASSERT_TRUE(cv.wait_for(guard, std::chrono::seconds(10), [&] { return sleeps == 1; }));
    }
    EXPECT_TRUE(notifier->shown().empty());
    EXPECT_EQ(ticks->seen().size(), 1u);
    // The clock moves before the sleep is released; otherwise the second pass could still read
    // 8:59 and show nothing.
    at("2026-03-02", 9, 0);
    {
        std::scoped_lock guard(m);
        // Frees the first sleep only: the second has number 2 and blocks again, so no third pass
        // can start.
        released = 1;
    }
    cv.notify_all();
    ASSERT_TRUE(testing::wait_until([&] { return loop->passes() == 2; }));
    EXPECT_EQ(notifier->shown(), (Shown{{"Time to review", "You have 4 card(s) due for review."}}));
    {
        std::unique_lock guard(m);
        ASSERT_TRUE(cv.wait_for(guard, std::chrono::seconds(10), [&] { return sleeps == 2; }));
        EXPECT_EQ(periods, (std::vector<std::chrono::seconds>{std::chrono::seconds(60),
                                                              std::chrono::seconds(60)}));
    }
    // The second sleep is still blocked here. Stopping ends it, and the counts below show that no
    // further pass follows.
    loop->stop();
    EXPECT_EQ(loop->passes(), 2u);
    EXPECT_EQ(ticks->seen().size(), 2u);
}

class AutostartCommands : public testing::TempHomeTest {};

// Each set is read back through the get command, so the pair is tested together. The setter has no
// result of its own and answers null.
TEST_F(AutostartCommands, SetThenGet) {
    host::Host host;
    host.app().states().manage<platform::Autostart>(
        std::make_shared<platform::XdgAutostart>("/usr/bin/vellumora"));
    ASSERT_TRUE(host.setup());
    EXPECT_EQ(host.call("reminders_get_autostart", Json::object()).body, "false");
    EXPECT_EQ(host.call("reminders_set_autostart", Json{{"enabled", true}}).body, "null");
    EXPECT_EQ(host.call("reminders_get_autostart", Json::object()).body, "true");
    EXPECT_EQ(host.call("reminders_set_autostart", Json{{"enabled", false}}).body, "null");
    EXPECT_EQ(host.call("reminders_get_autostart", Json::object()).body, "false");
}

}  // namespace
}  // namespace vellumora::shell
