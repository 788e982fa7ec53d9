#include "commands/logs.hpp"
#include "main/setup.hpp"

namespace vellumora {

void register_all_commands(CommandRegistry& r) {
    commands::register_log_commands(r);
}

}  // namespace vellumora
