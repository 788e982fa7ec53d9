#include "commands/backup.hpp"

#include <string>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "backup/backup.hpp"

namespace vellumora::commands {
namespace {

Result<backup::BackupResult> backup_create(AppState& state, std::string dest_path) {
    return backup::backup_create(state.db, dest_path);
}

// The restored data takes effect at the next start; until then the database is closed.
Result<backup::RestoreResult> backup_restore(App& app, std::string src_path) {
    return backup::backup_restore(&app.state<AppState>().db, src_path);
}

}  // namespace

void register_backup_commands(CommandRegistry& r) {
    r.add_async("backup_create", {"state", "destPath"}, backup_create);
    r.add_async("backup_restore", {"app", "srcPath"}, backup_restore);
}

}  // namespace vellumora::commands
