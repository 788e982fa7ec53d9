#pragma once
// Sentence study's commands: sentence cards (adding, listing, counting, deleting, the due list,
// rating, previews, speaking a card), mining, the daily limits, dictation and the instant-
// shadowing attempts.

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_study_commands(CommandRegistry& r);

}  // namespace vellumora::commands
