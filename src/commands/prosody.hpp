/*
 * Declares the one call that adds the prosody commands.
 */
#pragma once

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_prosody_commands(CommandRegistry& r);

}  // namespace vellumora::commands
