#pragma once
// The combined daily study queue of vocabulary and sentence cards: the due cards of one scope
// (all cards, those without a deck, or one deck) merged by due time, the new cards and reviews
// cut to what today's limits still allow, and the new cards placed among the reviews as the
// limits ask. Also the queue's sizes: per class, for the whole collection, and per deck.
//
// The due cards come from both card stores (vocabulary/cards, study/sentence_srs); today's queue
// is counted over both card tables (srs/queue_counts). Nothing is stored: every call rebuilds the
// queue, and its reads are not one transaction. Safe from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "srs/queue_counts.hpp"
#include "study/sentence_srs.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::progress {

enum class QueueKind { Vocab, Shadowing, Dictation };
// "vocab", "shadowing", "dictation".
[[nodiscard]] std::string_view queue_kind_name(QueueKind kind);
// "dictation" for a card kind of exactly "dictation", "shadowing" for any other.
[[nodiscard]] QueueKind sentence_queue_kind(std::string_view card_kind);

// Learning and Relearning; New; every other state.
enum class CardClass { Learning, New, Review };
[[nodiscard]] CardClass card_class(std::string_view learning_state);

// One due vocabulary card for the queue: what the queue orders and limits by, and the card as
// the page receives it (the vocabulary's study-card JSON, for the entry's "card").
struct VocabQueueCard {
    std::string card_id;
    std::string learning_state;  // "New", "Learning", "Review" or "Relearning"
    std::optional<std::int64_t> due_at_ms;
    std::string card_json;
};
// The vocabulary cards due now of the scope the arguments give, in due order, no daily limit.
[[nodiscard]] Result<std::vector<VocabQueueCard>> vocab_queue_cards(
    const db::DbPool& pool, const std::optional<std::string>& deck_id, bool default_only);

// One entry of the queue: a vocabulary card (as its own writer wrote it) or a sentence card.
struct StudyQueueItem {
    QueueKind kind = QueueKind::Shadowing;
    std::string learning_state;
    std::string vocab_card_json;                     // kind Vocab
    std::optional<study::SentenceCardRow> sentence;  // kinds Shadowing and Dictation
};
// [{"kind","card"}, ...], each card written by its own writer.
[[nodiscard]] Result<nlohmann::ordered_json> study_queue_json(
    const std::vector<StudyQueueItem>& items);

// The key a card is merged by: a vocabulary card's due time or 0; a sentence card's due time,
// else its last review time, else 0.
[[nodiscard]] std::int64_t vocab_queue_key(const VocabQueueCard& card);
[[nodiscard]] std::int64_t sentence_queue_key(const study::SentenceCardRow& card);

// Merges two lists each in its own order by looking only at the next card of each: the sentence
// card goes first when the vocabulary key is greater, otherwise the vocabulary card; the rest of
// the longer list follows. Each pair is (from the vocabulary list, index in its list).
[[nodiscard]] std::vector<std::pair<bool, std::size_t>> merge_by_due_key(
    const std::vector<std::int64_t>& vocab_keys, const std::vector<std::int64_t>& sentence_keys);

// Splits merged items by class, keeps what today's limits allow for `scope` (by the cards studied
// today in it) and places them: every learning card first, then the kept reviews and new cards
// in the limits' order.
[[nodiscard]] Result<std::vector<StudyQueueItem>> build_study_queue(
    const db::DbPool& pool, const srs::DeckScope& scope, std::vector<StudyQueueItem> merged);

// The queue of the scope the arguments give (`default_only` wins over `deck_id`) from these due
// vocabulary cards (in due order) and the scope's due sentence cards.
[[nodiscard]] Result<std::vector<StudyQueueItem>> merge_study_queue(
    const db::DbPool& pool, const std::optional<std::string>& deck_id, bool default_only,
    std::vector<VocabQueueCard> vocab_cards);
// merge_study_queue with the scope's due vocabulary cards (vocab_queue_cards).
[[nodiscard]] Result<std::vector<StudyQueueItem>> study_queue_due(
    const db::DbPool& pool, const std::optional<std::string>& deck_id, bool default_only);
// The queue's size by class for the same arguments, counted in the database.
[[nodiscard]] Result<srs::QueueCounts> study_queue_today(const db::DbPool& pool,
                                                         const std::optional<std::string>& deck_id,
                                                         bool default_only);
// [today's queue over all cards, vocabulary cards + ready sentence cards].
[[nodiscard]] Result<std::array<std::int64_t, 2>> study_queue_counts(const db::DbPool& pool);

// One row of the deck list: the deck, its vocabulary and ready sentence cards, and its share of
// today's queue (due = the sum of the three counts).
struct StudyDeckCount {
    srs::DeckCount deck;
    srs::QueueCounts today;
};
// {"id","name","total","due","today"}.
void to_json(nlohmann::ordered_json& j, const StudyDeckCount& d);
// The cards without a deck first, then every deck in the vocabulary's deck order; each deck's
// allowance is computed on its own, so the rows together may offer more than the whole queue.
[[nodiscard]] Result<std::vector<StudyDeckCount>> build_study_deck_list(const db::DbPool& pool);

}  // namespace vellumora::progress
