#include "commands/logs.hpp"

#include "core/logging.hpp"

namespace vellumora::commands {
namespace {

// The page reports its own errors into the back end's log, one record per message.
void log_frontend_error(std::string message) { logging::log_frontend_error(message); }

Result<void> reveal_logs_dir(App&) { return logging::reveal_logs_dir(); }

}  // namespace

void register_log_commands(CommandRegistry& r) {
    r.add_sync("log_frontend_error", {"message"}, log_frontend_error);
    r.add_sync("reveal_logs_dir", {"app"}, reveal_logs_dir);
}

}  // namespace vellumora::commands
