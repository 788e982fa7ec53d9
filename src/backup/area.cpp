#include "backup/area.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "backup/auto_backup.hpp"

namespace vellumora::backup {

Result<void> start(AreaContext& ctx) {
    if (ctx.short_run) return {};
    App& app = ctx.app;
    // Blocking work of the start: the daily automatic backup, which the exit path may stop.
    app.runtime().spawn_blocking(ctx.startup, [pool = app.states().state<AppState>().db,
                                               data = ctx.data, stop = ctx.startup->stop_token()] {
        startup_auto_backup_task(pool, data, stop);
    });
    return {};
}

}  // namespace vellumora::backup
