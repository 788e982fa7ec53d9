#pragma once
// What the combined study queue asks of the vocabulary cards: the due vocabulary cards as study
// cards, the vocabulary counts, and the deck list. The study area declares it; the vocabulary
// area implements it and registers it as state (`states.manage<study::VocabQueueSource>`). Until
// one is registered the queue uses BuiltinVocabQueueSource, which counts vocabulary cards and
// decks with plain SQL but cannot build study cards: its due list is empty while no vocabulary
// card is due and otherwise fails with kVocabStudyUnavailable, so due cards are never dropped
// silently or invented.
//
// Safe from any thread; each call checks its own pooled connections out.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "study/sentence_srs.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::study {

inline constexpr const char* kVocabStudyUnavailable =
    "vocabulary study is not available in this build";

// One due vocabulary card for the queue: what the queue orders and limits by, and the card as
// the page receives it (the vocabulary's study-card JSON, for the entry's "card").
struct VocabQueueCard {
    std::string card_id;
    std::string learning_state;  // "New", "Learning", "Review" or "Relearning"
    std::optional<std::int64_t> due_at_ms;
    std::string card_json;
};

class VocabQueueSource {
  public:
    virtual ~VocabQueueSource() = default;
    // The vocabulary cards due now in due order, no daily limit: with `default_only` those
    // without a deck, else those of `deck_id` when given, else all.
    virtual Result<std::vector<VocabQueueCard>> all_due_cards(
        const std::optional<std::string>& deck_id, bool default_only) = 0;
    // (due now, all vocabulary cards); a count that cannot be read is 0.
    virtual std::pair<std::int64_t, std::int64_t> count_all_cards() = 0;
    // The cards without a deck first, then every deck, each with its vocabulary cards and the due
    // ones among them.
    virtual Result<std::vector<DeckCount>> list_decks_with_due() = 0;
};

// The stand-in described above, over `vocab_cards` and `vocab_decks`.
class BuiltinVocabQueueSource final : public VocabQueueSource {
  public:
    explicit BuiltinVocabQueueSource(const db::DbPool& pool) : pool(pool) {}
    Result<std::vector<VocabQueueCard>> all_due_cards(const std::optional<std::string>& deck_id,
                                                      bool default_only) override;
    std::pair<std::int64_t, std::int64_t> count_all_cards() override;
    Result<std::vector<DeckCount>> list_decks_with_due() override;

  private:
    const db::DbPool& pool;
};

}  // namespace vellumora::study
