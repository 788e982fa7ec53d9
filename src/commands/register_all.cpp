/*
 * Fills a command registry by calling the database, log and settings registration functions in
 * that order.
 */
#include "commands/database.hpp"
#include "commands/logs.hpp"
#include "commands/settings.hpp"
#include "main/setup.hpp"

namespace vellumora {

void register_all_commands(CommandRegistry& r) {
    commands::register_database_commands(r);
    commands::register_log_commands(r);
    commands::register_settings_commands(r);
}

}  // namespace vellumora
