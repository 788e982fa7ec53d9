#include "study/area.hpp"

#include "app/app_state.hpp"
#include "shell/reminders.hpp"
#include "study/streak.hpp"

namespace vellumora::study {
namespace {

class StoredStreak final : public shell::StreakSource {
  public:
    Result<shell::StreakStatus> streak_status(App& app) override {
        const StreakStatus s = TRY(streak_status_query(app.state<AppState>().db));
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

Result<void> start(AreaContext& ctx) {
    connect_streak_reminder(ctx.app);
    return {};
}

}  // namespace vellumora::study
