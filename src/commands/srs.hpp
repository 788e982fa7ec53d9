#pragma once
// The spaced-repetition engine's commands: the daily study limits both card kinds share.

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_srs_commands(CommandRegistry& r);

}  // namespace vellumora::commands
