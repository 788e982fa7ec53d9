#pragma once
// The account commands: the sign-in token store, the loopback sign-in listener and the
// forgetting of cached cloud tokens at sign-out.

#include "app/command_registry.hpp"

namespace vellumora::commands {

void register_account_commands(CommandRegistry& r);

}  // namespace vellumora::commands
