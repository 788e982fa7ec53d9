#pragma once
// The account commands: the sign-in token store and the loopback sign-in listener.

#include "main/command_registry.hpp"

namespace vellumora::commands {

void register_account_commands(CommandRegistry& r);

}  // namespace vellumora::commands
