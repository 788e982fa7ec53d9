#pragma once
// What creating or editing a card asks of card content generation: start writing an example
// sentence for the card in the background. Card content generation implements it and registers
// it as state (`states.manage<vocabulary::CardSentenceSpawner>`); until it does, cards are made
// without a sentence and nothing is started.
//
// Both calls return at once; the work runs on tasks of the implementer's, chooses its own model
// temperature, stores its result with store_generated_sentence and logs its own failures. Callers
// never wait for it. Safe from any thread.

#include <string>

#include "vocabulary/vocab_card.hpp"

namespace vellumora::vocabulary {

class CardSentenceSpawner {
  public:
    virtual ~CardSentenceSpawner() = default;
    // A card just made from a cue: the context is the cue with its neighbours (or the card's
    // sentence when those cannot be read).
    virtual void spawn_card_sentence(const VocabCard& card) = 0;
    // A card typed in by hand or just edited: its surface form stands as the context.
    virtual void spawn_card_sentence_task(const std::string& card_id,
                                          const std::string& surface_form,
                                          const std::string& target_word,
                                          const std::string& sentence) = 0;
};

}  // namespace vellumora::vocabulary
