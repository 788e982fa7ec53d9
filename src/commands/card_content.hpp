#pragma once
// Model-written card content: answers, IPA and grammar, example sentences and their batches,
// translations, picture briefs and drawing, the picture settings; and the card analysis: its
// review, word extraction, duplicate merging and the non-word sorting.

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

void register_card_content_commands(CommandRegistry& r);

}  // namespace vellumora::commands
