#include "backup/area.hpp"

#include "backup/backup.hpp"

namespace vellumora::backup {

Result<void> start(AreaContext& ctx) {
    App& app = ctx.app;
    app.runtime().spawn_blocking(ctx.startup, [&app] { startup_auto_backup_task(app); });
    return {};
}

}  // namespace vellumora::backup
