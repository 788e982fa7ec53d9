#pragma once
// Sentence study's commands: sentence cards (adding, listing, counting, deleting, the due list,
// rating, previews, speaking a card, organising them in decks and by tags, their statistics),
// mining, the daily limits, the combined study queue, dictation and the instant-shadowing
// attempts, and the progress pages (dashboard, streak, watching time, progression and badges).

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_study_commands(CommandRegistry& r);

}  // namespace vellumora::commands
