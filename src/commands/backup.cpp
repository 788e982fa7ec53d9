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
    auto data = TRY(backup::resolve_app_data_dir());
    auto state = app.states().try_get<AppState>();
    auto done = TRY(backup::restore_backup(data, src_path, state ? &state->db : nullptr));
    backup::RestoreResult r;
    r.entries_restored = done.files;
    r.previous_state_at = done.pre_restore.string();
    r.requires_restart = true;
    return r;
}

}  // namespace

void register_backup_commands(CommandRegistry& r) {
    r.add_async("backup_create", {"state", "destPath"}, backup_create);
    r.add_async("backup_restore", {"app", "srcPath"}, backup_restore);
}

}  // namespace vellumora::commands
