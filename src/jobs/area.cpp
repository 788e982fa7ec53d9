#include "jobs/area.hpp"

#include "agent/loop_tools.hpp"
#include "jobs/run.hpp"
#include "jobs/tools.hpp"
#include "shell/reminders.hpp"
#include "subtitles/generation.hpp"

namespace vellumora::jobs {
namespace {

class JobsTick final : public shell::SchedulerTick {
  public:
    void tick(App& app, std::int64_t now_unix_seconds) override {
        scheduler_tick(app, app.state<JobsState>(), now_unix_seconds);
    }
};

}  // namespace

Result<void> install(AreaContext& ctx) {
    // A test's host may have registered its own, which the registry keeps.
    auto& states = ctx.app.states();
    states.manage<JobsState>(std::make_shared<JobsState>(default_run_hooks()));
    states.manage<agent::LoopTools>(std::make_shared<JobsLoopTools>(ctx.app));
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
    auto jobs = app.states().try_get<JobsState>();
    if (!jobs) return;
    // A scheduled video runs under the generation key's flag, not the run's.
    if (jobs->active_runs() > 0) app.cancels().cancel(subtitles::kGenerationWork);
    jobs->stop();
}

}  // namespace vellumora::jobs
