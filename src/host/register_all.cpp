#include "commands/account.hpp"
#include "commands/backup.hpp"
#include "commands/database.hpp"
#include "commands/logs.hpp"
#include "commands/media.hpp"
#include "commands/settings.hpp"
#include "commands/shell.hpp"
#include "host/setup.hpp"

namespace vellumora::host {

void register_all_commands(CommandRegistry& r) {
    commands::register_account_commands(r);
    commands::register_backup_commands(r);
    commands::register_database_commands(r);
    commands::register_log_commands(r);
    commands::register_media_commands(r);
    commands::register_settings_commands(r);
    commands::register_shell_commands(r);
}

}  // namespace vellumora::host
