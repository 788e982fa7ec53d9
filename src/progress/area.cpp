/*
 * Adapts this area's due-card and streak queries to the interfaces the shell's reminders call.
 * install registers the card counter with the app, and start hands the streak source to the
 * reminders state.
 */
#include "progress/area.hpp"

#include "app/app_state.hpp"
#include "progress/due_counts.hpp"
#include "progress/streak.hpp"
#include "shell/due_cards.hpp"
#include "shell/reminders.hpp"

namespace vellumora::progress {
namespace {

class DueCardCount final : public shell::DueCards {
  public:
    Result<std::uint32_t> due_now(const db::DbPool& pool) override { return due_counts(pool); }
};

class StoredStreak final : public shell::StreakSource {
  public:
    Result<shell::StreakStatus> streak_status(App& app) override {
        // The database is queried on each call and nothing is cached here, so the answer includes
        // the latest events.
        const StreakStatus s = TRY(streak_status_query(app.state<AppState>().db));
        // Two types share the name StreakStatus; copying field by field keeps the shell
        // independent of this area's type.
        return shell::StreakStatus{.streak_days = s.streak_days,
                                   .today_count = s.today_count,
                                   .daily_goal = s.daily_goal,
                                   .goal_met_today = s.goal_met_today};
    }
};

}  // namespace

void connect_streak_reminder(App& app) {
    app.state<shell::RemindersState>().set_streak_source(std::make_shared<StoredStreak>());
}

Result<void> install(AreaContext& ctx) {
    ctx.app.states().manage<shell::DueCards>(std::make_shared<DueCardCount>());
    return {};
}

Result<void> start(AreaContext& ctx) {
    connect_streak_reminder(ctx.app);
    return {};
}

}  // namespace vellumora::progress
