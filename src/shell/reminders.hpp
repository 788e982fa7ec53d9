#pragma once
// The reminders loop: one background loop for the life of the process that, every 60 seconds
// after the previous pass ended, sends the daily review reminder when cards are due, sends the
// streak nudge when the learner's streak would end today, and runs the scheduler's tick. Each
// message goes out at most once per local day; the day it last went out is kept in the settings
// ("reminder_last_fired", "streak_nudge_last_fired"), so the rule holds across restarts.
//
// Passes run as tasks on the runtime; a small controller thread waits for each pass to end and
// then sleeps, so passes never overlap. The clock, the sleep, the streak and the scheduler tick
// are injectable; until the practice store and the scheduled jobs provide theirs, the nudge is
// skipped (as on a failed streak query) and the tick does nothing.
// The count of due cards comes from the DueCards state object (shell/due_cards.hpp) that the
// vocabulary area registers.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "core/result.hpp"

namespace vellumora {
class App;
}

namespace vellumora::shell {

// Minutes after midnight of "H:MM"-style text (digits with an optional "+" on each side of the
// first ":", hours < 24, minutes < 60, no spaces); nullopt when invalid.
[[nodiscard]] std::optional<std::uint32_t> parse_hhmm(std::string_view text);

struct LocalNow {
    std::uint32_t minute_of_day = 0;  // hour * 60 + minute, local time
    std::string day_stamp;            // local date, "YYYY-MM-DD"
    std::int64_t unix_seconds = 0;
};
// The computer's clock.
[[nodiscard]] LocalNow local_now();

struct StreakStatus {
    std::int64_t streak_days = 0;
    std::int64_t today_count = 0;
    std::int64_t daily_goal = 0;
    bool goal_met_today = false;
};

// The learner's streak, from the practice store. Called on the loop's pass, on a runtime worker.
class StreakSource {
  public:
    virtual ~StreakSource() = default;
    [[nodiscard]] virtual Result<StreakStatus> streak_status(App& app) = 0;
};

// One tick of the scheduler (starts the scheduled jobs that have fallen due); `now` in Unix
// seconds. Reports its own failures; must not block for long.
class SchedulerTick {
  public:
    virtual ~SchedulerTick() = default;
    virtual void tick(App& app, std::int64_t now_unix_seconds) = 0;
};

// The loop's state object: its hooks and its controller. Setters may be called from any thread
// before or while the loop runs.
class RemindersState {
  public:
    // Waits `period` unless the stop token fires first; false means "stop".
    using Sleep = std::function<bool(std::chrono::seconds period, std::stop_token stop)>;
    using Clock = std::function<LocalNow()>;

    RemindersState();
    // Stops the loop (see stop()).
    ~RemindersState();
    RemindersState(const RemindersState&) = delete;
    RemindersState& operator=(const RemindersState&) = delete;

    void set_streak_source(std::shared_ptr<StreakSource> source);
    void set_scheduler_tick(std::shared_ptr<SchedulerTick> tick);
    void set_clock(Clock clock);
    void set_sleep(Sleep sleep);

    [[nodiscard]] std::shared_ptr<StreakSource> streak_source() const;
    [[nodiscard]] std::shared_ptr<SchedulerTick> scheduler_tick() const;
    [[nodiscard]] LocalNow now() const;

    // Starts the loop once: the first pass at once, then one pass after each sleep. Later calls
    // do nothing. `app` must outlive the loop (call stop() before tearing the app down).
    void start(App& app);
    // Ends the loop: a pass that is running finishes first, a queued one is dropped. Call it
    // before the runtime shuts down. Idempotent.
    void stop();
    // Passes completed so far.
    [[nodiscard]] std::uint64_t passes() const;

  private:
    struct Shared;
    void run(std::stop_token stop, App& app);

    mutable std::mutex lock;
    std::shared_ptr<StreakSource> streak;
    std::shared_ptr<SchedulerTick> scheduler;
    Clock clock;
    Sleep sleep;
    std::shared_ptr<Shared> shared;
    std::jthread controller;
};

// One pass (steps of the loop described above). Writes "[reminders] channel '{channel}' failed:
// {error}" to standard error for every failed channel.
void reminders_pass(App& app, RemindersState& hooks);

// Looks up RemindersState through `app` and starts its loop. Needs AppState registered. In test
// builds the environment may fix the loop's clock and shorten its pause (VELLUMORA_REMINDERS_CLOCK
// "YYYY-MM-DD HH:MM", VELLUMORA_REMINDERS_PERIOD_MS), for the tests of the whole program.
void start_reminders(App& app);

}  // namespace vellumora::shell
