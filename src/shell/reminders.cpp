/*
 * Runs a background loop that sends the daily review reminder and the streak nudge and then calls
 * the scheduler tick. A controller thread spawns one pass at a time on the app's runtime, waits
 * for it to finish, then sleeps. The clock, sleep, streak source and tick are replaceable hooks
 * that are copied out under the state's lock before use. Controller and pass tasks coordinate
 * through a separately owned Shared block, which lets a task still queued after the loop has
 * stopped find that out without touching the loop.
 */
#include "shell/reminders.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "core/environment.hpp"
#include "db/settings.hpp"
#include "shell/due_cards.hpp"
#include "shell/notify.hpp"

namespace vellumora::shell {
namespace {

// The plus sign is stripped by hand because from_chars does not accept one. The digit check then
// refuses signs, blanks and a second colon, and from_chars reports values beyond 32 bits, such as
// "4294967296", as out of range.
std::optional<std::uint32_t> parse_part(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint32_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

void report_failures(const std::vector<NotifyTestResult>& results) {
    for (const auto& r : results) {
        if (r.ok) continue;
        std::cerr << fmt::format("[reminders] channel '{}' failed: {}\n", r.channel,
                                 r.error.value_or("unknown"));
    }
}

bool default_sleep(std::chrono::seconds period, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock guard(m);
    // The predicate is constantly false, so the wait ends only by timeout or by a stop request.
    // The result is true after a full period and false once a stop was requested, which is what
    // run() takes as its signal to leave.
    return !cv.wait_for(guard, stop, period, [] { return false; }) && !stop.stop_requested();
}

}  // namespace

std::optional<std::uint32_t> parse_hhmm(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto hours = parse_part(text.substr(0, colon));
    auto minutes = parse_part(text.substr(colon + 1));
    // "07:30" gives 7 * 60 + 30 = 450 and "7:5" gives 425; "24:00" and "12:60" are refused, so a
    // result lies in 0..1439.
    if (!hours || !minutes || *hours >= 24 || *minutes >= 60) return std::nullopt;
    return *hours * 60 + *minutes;
}

LocalNow local_now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    LocalNow now;
    now.minute_of_day = static_cast<std::uint32_t>(local.tm_hour * 60 + local.tm_min);
    // tm_year counts from 1900 and tm_mon from 0. The stamp is compared as text with the stored
    // one, so its format must stay the same between runs.
    now.day_stamp =
        fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    now.unix_seconds = static_cast<std::int64_t>(t);
    return now;
}

// What the controller and the pass tasks share; a task that was queued when the loop stopped
// sees `abandoned` and never touches the loop or the app.
struct RemindersState::Shared {
    std::mutex lock;
    std::condition_variable_any cv;
    bool running = false;
    bool finished = false;
    bool abandoned = false;
    std::uint64_t passes = 0;
};

RemindersState::RemindersState()
    : clock(local_now), sleep(default_sleep), shared(std::make_shared<Shared>()) {}

// Joins the controller while the members it uses still exist.
RemindersState::~RemindersState() { stop(); }

void RemindersState::set_streak_source(std::shared_ptr<StreakSource> source) {
    std::scoped_lock guard(lock);
    streak = std::move(source);
}

void RemindersState::set_scheduler_tick(std::shared_ptr<SchedulerTick> tick) {
    std::scoped_lock guard(lock);
    scheduler = std::move(tick);
}

void RemindersState::set_clock(Clock c) {
    std::scoped_lock guard(lock);
    clock = std::move(c);
}

void RemindersState::set_sleep(Sleep s) {
    std::scoped_lock guard(lock);
    sleep = std::move(s);
}

std::shared_ptr<StreakSource> RemindersState::streak_source() const {
    std::scoped_lock guard(lock);
    return streak;
}

std::shared_ptr<SchedulerTick> RemindersState::scheduler_tick() const {
    std::scoped_lock guard(lock);
    return scheduler;
}

LocalNow RemindersState::now() const {
    Clock c;
    {
        std::scoped_lock guard(lock);
        // Copied so that the clock runs without the lock held; a slow clock then blocks neither
        // the setters nor stop().
        c = clock;
    }
    return c();
}

void RemindersState::start(App& app) {
    std::scoped_lock guard(lock);
    // A second call while a controller is held does nothing, so two loops cannot run side by side.
    // The thread keeps a reference to `app`, which must outlive it.
    if (controller.joinable()) return;
    controller = std::jthread([this, &app](std::stop_token stop) { run(stop, app); });
}

void RemindersState::stop() {
    std::jthread c;
    {
        std::scoped_lock guard(lock);
        // The handle is moved out so that the join happens without the lock. run() and a running
        // pass take that lock to read the hooks, and joining while holding it would deadlock.
        // Since a started pass is waited for, stop() must not be called from inside a pass.
        c = std::move(controller);
    }
    if (c.joinable()) {
        c.request_stop();
        c.join();
    }
}

std::uint64_t RemindersState::passes() const {
    std::scoped_lock guard(shared->lock);
    return shared->passes;
}

void RemindersState::run(std::stop_token stop, App& app) {
    // Each task holds its own reference to the shared block, so a task that the runtime starts
    // late can still read `abandoned` after this object is gone.
    auto s = shared;
    while (!stop.stop_requested()) {
        {
            std::scoped_lock guard(s->lock);
            // Cleared before the spawn; the value left by the previous pass would otherwise end
            // the wait below at once and let two passes overlap.
            s->finished = false;
        }
        app.runtime().spawn([s, this, &app] {
            {
                std::scoped_lock guard(s->lock);
                // Checked under the same lock that sets `running`. The controller therefore sees
                // either a running pass, which it waits for, or a task that will return here
                // without using `this` or `app`.
                if (s->abandoned) return;
                s->running = true;
            }
            reminders_pass(app, *this);
            std::scoped_lock guard(s->lock);
            s->running = false;
            s->finished = true;
            ++s->passes;
            s->cv.notify_all();
        });
        {
            std::unique_lock guard(s->lock);
            // A pass that has started always runs to its end; one still queued is given up on stop.
            s->cv.wait(guard, stop, [&] { return s->finished; });
            // Reached with `finished` unset only when a stop was requested. If the task is still
            // queued, `running` is false and the next wait returns immediately; otherwise it lasts
            // until the pass ends.
            if (!s->finished) {
                s->abandoned = true;
                s->cv.wait(guard, [&] { return !s->running; });
                return;
            }
        }
        Sleep wait;
        {
            std::scoped_lock guard(lock);
            // Copied so that the lock is free during the pause; stop() needs it to reach the
            // controller and would otherwise wait out the whole period.
            wait = sleep;
        }
        if (!wait(std::chrono::seconds(60), stop)) break;
    }
    std::scoped_lock guard(s->lock);
    s->abandoned = true;
}

void reminders_pass(App& app, RemindersState& hooks) {
    const auto state = app.states().shared<AppState>();

    const auto enabled = db::app_setting_or_none(state->db, "reminders_enabled");
    const auto time = db::app_setting_or_none(state->db, "reminder_time");
    const auto last = db::app_setting_or_none(state->db, "reminder_last_fired");
    // Without a count the number is taken as 0, which suppresses the reminder for this pass.
    const std::uint32_t due = app.state<DueCards>().due_now(state->db).value_or(0);
    // Read once, so the time comparisons, the day stamps and the tick of one pass agree even when
    // midnight falls within it.
    const LocalNow now = hooks.now();

    const auto reminder_at = time ? parse_hhmm(*time) : std::nullopt;
    // Fires at or after the set time, not only in that minute: with "19:30" (1170), a pass at
    // 20:05 (1205) still sends. The stored day stamp then holds back later passes of the same day,
    // whether or not a channel failed.
    if (enabled == std::optional<std::string>("true") && reminder_at && due > 0 &&
        now.minute_of_day >= *reminder_at && last != std::optional<std::string>(now.day_stamp)) {
        report_failures(notify_send(app, "Time to review",
                                    fmt::format("You have {} card(s) due for review.", due)));
        (void)db::app_setting_set(state->db, "reminder_last_fired", now.day_stamp);
    }

    const auto nudge_enabled = db::app_setting_or_none(state->db, "streak_nudge_enabled");
    const auto nudge_time = db::app_setting_or_none(state->db, "streak_nudge_time");
    const auto nudge_last = db::app_setting_or_none(state->db, "streak_nudge_last_fired");
    if (nudge_enabled == std::optional<std::string>("true")) {
        auto source = hooks.streak_source();
        auto streak =
            source ? source->streak_status(app) : Result<StreakStatus>(fail("no streak source"));
        // The default of 21:00 (minute 1260) applies only when the setting is absent; a stored
        // text that does not parse gives no time and so no nudge.
        const auto nudge_at = parse_hhmm(nudge_time.value_or("21:00"));
        if (streak && streak->streak_days > 0 && !streak->goal_met_today && nudge_at &&
            now.minute_of_day >= *nudge_at &&
            nudge_last != std::optional<std::string>(now.day_stamp)) {
            // A goal of 20 with 14 done leaves 6. The floor of 1 keeps the message from asking for
            // zero or fewer when the count has reached the goal but the source still reports it as
            // unmet.
            const std::int64_t remaining =
                std::max<std::int64_t>(1, streak->daily_goal - streak->today_count);
            report_failures(notify_send(
                app, "Streak at risk",
                fmt::format("Your {}-day streak ends today \u2014 {} more to reach your goal.",
                            streak->streak_days, remaining)));
            (void)db::app_setting_set(state->db, "streak_nudge_last_fired", now.day_stamp);
        }
    }

    // Outside both conditions above, so the tick runs even with reminders and nudges switched off.
    if (auto tick = hooks.scheduler_tick()) tick->tick(app, now.unix_seconds);
}

#ifdef VELLUMORA_DEVELOPMENT
namespace {

// Test builds only: VELLUMORA_REMINDERS_CLOCK ("YYYY-MM-DD HH:MM") fixes the loop's local date
// and time, so that a run of the whole program sends its reminder on a date and at a time of the
// test's choice; VELLUMORA_REMINDERS_PERIOD_MS shortens the pause between two passes.
void apply_test_settings(RemindersState& loop) {
    if (const char* text = std::getenv("VELLUMORA_REMINDERS_CLOCK")) {
        const std::string_view clock = text;
        // The space must be at index 10 and the time starts at index 11. The date part is taken as
        // it stands, and a text that fails here leaves the clock unchanged.
        const auto minute = clock.size() > 11 && clock[10] == ' ' ? parse_hhmm(clock.substr(11))
                                                                  : std::optional<std::uint32_t>();
        if (minute) {
            loop.set_clock([day = std::string(clock.substr(0, 10)), minute = *minute] {
                // Starts from the real time and replaces only the day and minute, so unix_seconds,
                // which the scheduler tick receives, keeps advancing.
                LocalNow now = local_now();
                now.day_stamp = day;
                now.minute_of_day = minute;
                return now;
            });
        }
    }
    if (const auto ms = environment_integer("VELLUMORA_REMINDERS_PERIOD_MS", 1, INT64_MAX)) {
        loop.set_sleep([ms = *ms](std::chrono::seconds, std::stop_token stop) {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock guard(m);
            cv.wait_for(guard, stop, std::chrono::milliseconds(ms), [] { return false; });
            return !stop.stop_requested();
        });
    }
}

}  // namespace
#endif

void start_reminders(App& app) {
    auto& loop = app.states().state<RemindersState>();
#ifdef VELLUMORA_DEVELOPMENT
    // Applied before the thread starts, so the first pass already uses the replaced clock.
    apply_test_settings(loop);
#endif
    loop.start(app);
}

}  // namespace vellumora::shell
