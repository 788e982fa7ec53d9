/*
 * Exposes two SQLite support commands that forward to the db layer: a performance switch that
 * takes no database handle, and a text report on the app's database.
 */
#include "commands/database.hpp"

#include "app/app_state.hpp"
#include "db/diag.hpp"
#include "db/perf.hpp"

namespace vellumora::commands {
namespace {

// Without the db:: qualifier this would call itself without end.
void sqlite_perf_enable(bool enabled) { db::sqlite_perf_enable(enabled); }

Result<std::string> sqlite_diagnostics(AppState& state) { return db::sqlite_diagnostics(state.db); }

}  // namespace

void register_database_commands(CommandRegistry& r) {
    r.add_async("sqlite_perf_enable", {"enabled"}, sqlite_perf_enable);
    r.add_async("sqlite_diagnostics", {"state"}, sqlite_diagnostics);
}

}  // namespace vellumora::commands
