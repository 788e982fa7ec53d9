#pragma once
// The voice chat's commands: the session's controls, the saved-conversation folder, saving the
// recordings, and the evaluation of the learner's speaking.

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_voice_commands(CommandRegistry& r);

}  // namespace vellumora::commands
