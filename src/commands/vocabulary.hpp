#pragma once
// The vocabulary card commands: creating, editing and deleting cards, rating and previews, the
// card lists, study card, counts and statistics, decks, tags, card types and bulk changes, card
// media, pronunciation audio, IPA and grammar, voice capture, card speech and the study notes.

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_vocabulary_commands(CommandRegistry& r);

}  // namespace vellumora::commands
