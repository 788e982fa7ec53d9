#pragma once
// The video vocabulary commands: the vocabulary list and the lexical analysis run, the level
// lookup, mining words into cards, coverage, word marks and the learner's level.

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_lexicon_commands(CommandRegistry& r);

}  // namespace vellumora::commands
