#include "jobs/area.hpp"

#include "jobs/run.hpp"
#include "shell/reminders.hpp"

namespace vellumora::jobs {
namespace {

class JobsTick final : public shell::SchedulerTick {
  public:
    void tick(App& app, std::int64_t now_unix_seconds) override {
        if (auto jobs = app.states().try_get<JobsState>())
            scheduler_tick(app, *jobs, now_unix_seconds);
    }
};

}  // namespace

Result<void> install(AreaContext& ctx) {
    if (!ctx.app.states().try_get<JobsState>()) {
        ctx.app.states().manage<JobsState>(std::make_shared<JobsState>(default_run_hooks()));
    }
    return {};
}

Result<void> start(AreaContext& ctx) {
    auto& jobs = ctx.app.state<JobsState>();
    // A short run (the command-line host) may run beside the program, whose runs are live.
    if (!ctx.short_run) close_interrupted(ctx.app, jobs.hooks().now());
    ctx.app.state<shell::RemindersState>().set_scheduler_tick(std::make_shared<JobsTick>());
    return {};
}

void stop(App& app) {
    if (auto jobs = app.states().try_get<JobsState>()) jobs->stop();
}

}  // namespace vellumora::jobs
