#pragma once
// Sentence study's commands: sentence cards (adding, listing, counting, deleting, the due list,
// rating, previews, speaking a card, organising them in decks and by tags, their statistics),
// mining, dictation and the instant-shadowing attempts.

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_study_commands(CommandRegistry& r);

}  // namespace vellumora::commands
