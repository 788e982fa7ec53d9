/*
 * Builds the study queue in memory from two due lists and reports its sizes. Due vocabulary and
 * sentence cards are reduced to numeric keys, merged by index into common items, split by learning
 * state, cut to the day's allowance and interleaved. Card contents are moved along this path, not
 * copied, so each card must be taken exactly once. The size functions skip this path and take
 * today's counts from the database under the same limits.
 */
#include "progress/study_queue.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "srs/daily_allowance.hpp"
#include "srs/study_limits.hpp"
#include "study/records.hpp"
#include "vocabulary/card_records.hpp"
#include "vocabulary/cards.hpp"
#include "vocabulary/decks.hpp"

namespace vellumora::progress {
namespace {

// Saturates instead of wrapping; a plain cast would turn 2^32 cards into 0.
std::uint32_t clamp_u32(std::size_t n) {
    return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(n);
}

std::int64_t sum(const srs::QueueCounts& c) {
    // The cast on the first operand makes both additions 64-bit.
    return static_cast<std::int64_t>(c.new_cards) + c.learning + c.review;
}

}  // namespace

std::string_view queue_kind_name(QueueKind kind) {
    switch (kind) {
        case QueueKind::Vocab:
            return "vocab";
        case QueueKind::Dictation:
            return "dictation";
        case QueueKind::Shadowing:
            // Leaves the switch for the return below. With no default label, a compiler can warn
            // when a new kind is not handled.
            break;
    }
    return "shadowing";
}

QueueKind sentence_queue_kind(std::string_view card_kind) {
    return card_kind == "dictation" ? QueueKind::Dictation : QueueKind::Shadowing;
}

CardClass card_class(std::string_view state) {
    if (state == "Learning" || state == "Relearning") return CardClass::Learning;
    if (state == "New") return CardClass::New;
    // An unknown state ends up here too, so such a card is held to the review limit.
    return CardClass::Review;
}

// A card without a due time gets key 0 and so goes ahead of any sentence card with a positive key.
std::int64_t vocab_queue_key(const VocabQueueCard& card) { return card.due_at_ms.value_or(0); }

std::int64_t sentence_queue_key(const study::SentenceCardRow& card) {
    if (card.due_at_ms) return *card.due_at_ms;
    return card.last_review_ms.value_or(0);
}

// Equal keys put the vocabulary card first. Vocabulary {10, 30} with sentences {10, 20} gives
// vocabulary 0, sentence 0, sentence 1, vocabulary 1. Neither list is sorted here, so the result
// is in key order only if both inputs are.
std::vector<std::pair<bool, std::size_t>> merge_by_due_key(
    const std::vector<std::int64_t>& vocab, const std::vector<std::int64_t>& sentences) {
    std::vector<std::pair<bool, std::size_t>> out;
    out.reserve(vocab.size() + sentences.size());
    std::size_t v = 0, s = 0;
    while (v < vocab.size() && s < sentences.size()) {
        if (vocab[v] > sentences[s]) {
            out.emplace_back(false, s++);
        } else {
            out.emplace_back(true, v++);
        }
    }
    while (v < vocab.size()) out.emplace_back(true, v++);
    while (s < sentences.size()) out.emplace_back(false, s++);
    return out;
}

Result<nlohmann::ordered_json> study_queue_json(const std::vector<StudyQueueItem>& items) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& item : items) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["kind"] = queue_kind_name(item.kind);
        if (item.kind == QueueKind::Vocab) {
            // The stored text is parsed back into an ordered value, which keeps the key order its
            // writer chose. One card that does not parse fails the whole queue.
            auto card = parse_strict_ordered(item.vocab_card_json);
            if (!card) return fail(Error::wrap("vocabulary study card", card.error()));
            entry["card"] = std::move(*card);
        } else if (item.sentence) {
            entry["card"] = study::sentence_card_from_row(*item.sentence);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// The split keeps the merged order within each class, so the allowance keeps the cards that come
// first by key. Learning cards are neither counted against the limits nor cut.
Result<std::vector<StudyQueueItem>> build_study_queue(const db::DbPool& pool,
                                                      const srs::DeckScope& scope,
                                                      std::vector<StudyQueueItem> merged) {
    const srs::StudyLimits limits = srs::load_study_limits(pool);
    // Counted over the same scope as the items, so a deck's allowance is reduced only by what was
    // studied in that deck.
    const srs::TodayCounts today = TRY(srs::count_reviews_today(pool, scope));
    std::vector<StudyQueueItem> learning, fresh, reviews;
    for (auto& item : merged) {
        switch (card_class(item.learning_state)) {
            case CardClass::Learning:
                learning.push_back(std::move(item));
                break;
            case CardClass::New:
                fresh.push_back(std::move(item));
                break;
            case CardClass::Review:
                reviews.push_back(std::move(item));
                break;
        }
    }
    // The list sizes go in so that the allowance stays within the cards at hand; the indexing
    // below relies on that.
    const srs::Allowance a = srs::daily_allowance(
        limits, today.new_cards, today.review, clamp_u32(fresh.size()), clamp_u32(reviews.size()));
    std::vector<StudyQueueItem> out = std::move(learning);
    out.reserve(out.size() + a.reviews + a.new_cards);
    for (const auto& slot : srs::place_new_cards(limits.new_order, a.reviews, a.new_cards)) {
        // slot.index points into the list that is_new selects. Each slot moves its card out, so a
        // card may be placed only once; cards beyond the allowance are dropped with the local
        // lists.
        out.push_back(std::move(slot.is_new ? fresh[slot.index] : reviews[slot.index]));
    }
    return out;
}

Result<std::vector<VocabQueueCard>> vocab_queue_cards(const db::DbPool& pool,
                                                      const std::optional<std::string>& deck_id,
                                                      bool default_only) {
    const auto cards = TRY(vocabulary::all_due_cards(pool, deck_id, default_only));
    std::vector<VocabQueueCard> out;
    out.reserve(cards.size());
    for (const auto& c : cards) {
        // The page's JSON is written for every due card, before any limit is applied. A card that
        // cannot be written fails the whole list.
        out.push_back(
            {c.card_id, c.learning_state, c.due_at_ms, TRY(vocabulary::study_card_to_json(c))});
    }
    return out;
}

Result<std::vector<StudyQueueItem>> study_queue_due(const db::DbPool& pool,
                                                    const std::optional<std::string>& deck_id,
                                                    bool default_only) {
    return merge_study_queue(pool, deck_id, default_only,
                             TRY(vocab_queue_cards(pool, deck_id, default_only)));
}

// `vocab_cards` must come from the same `deck_id` and `default_only`; nothing here checks it, and
// a mismatch would mix scopes and apply the wrong allowance.
Result<std::vector<StudyQueueItem>> merge_study_queue(const db::DbPool& pool,
                                                      const std::optional<std::string>& deck_id,
                                                      bool default_only,
                                                      std::vector<VocabQueueCard> vocab_cards) {
    const srs::DeckScope scope = srs::DeckScope::from_args(deck_id, default_only);
    auto sentence_cards = TRY(study::sentence_cards_due_in_deck(pool, deck_id, default_only));

    // The keys stand in the same positions as the cards, so an index from the merge can be used on
    // the card lists directly.
    std::vector<std::int64_t> vocab_keys, sentence_keys;
    vocab_keys.reserve(vocab_cards.size());
    sentence_keys.reserve(sentence_cards.size());
    for (const auto& c : vocab_cards) vocab_keys.push_back(vocab_queue_key(c));
    for (const auto& c : sentence_cards) sentence_keys.push_back(sentence_queue_key(c));

    std::vector<StudyQueueItem> merged;
    merged.reserve(vocab_cards.size() + sentence_cards.size());
    for (const auto& [from_vocab, i] : merge_by_due_key(vocab_keys, sentence_keys)) {
        StudyQueueItem item;
        if (from_vocab) {
            item.kind = QueueKind::Vocab;
            // Moving out of the lists works because the merge yields each index once.
            item.learning_state = std::move(vocab_cards[i].learning_state);
            item.vocab_card_json = std::move(vocab_cards[i].card_json);
        } else {
            // The kind and state are read before the row is moved; after the move its strings
            // would no longer hold them.
            item.kind = sentence_queue_kind(sentence_cards[i].card_kind);
            item.learning_state = sentence_cards[i].learning_state;
            item.sentence = std::move(sentence_cards[i]);
        }
        merged.push_back(std::move(item));
    }
    return build_study_queue(pool, scope, std::move(merged));
}

Result<srs::QueueCounts> study_queue_today(const db::DbPool& pool,
                                           const std::optional<std::string>& deck_id,
                                           bool default_only) {
    return srs::queue_counts_with_limits(pool, srs::DeckScope::from_args(deck_id, default_only),
                                         srs::load_study_limits(pool));
}

Result<std::array<std::int64_t, 2>> study_queue_counts(const db::DbPool& pool) {
    const std::int64_t vocab_total = vocabulary::count_all_cards(pool).second;
    const auto [sentence_due, sentence_ready] = TRY(study::sentence_card_counts(pool));
    (void)sentence_due;
    const srs::QueueCounts today =
        TRY(srs::queue_counts_with_limits(pool, srs::DeckScope{}, srs::load_study_limits(pool)));
    return std::array<std::int64_t, 2>{sum(today), vocab_total + sentence_ready};
}

void to_json(nlohmann::ordered_json& j, const StudyDeckCount& d) {
    j = nlohmann::ordered_json::object();
    // The row for cards without a deck is written with a null id.
    j["id"] = d.deck.id ? nlohmann::ordered_json(*d.deck.id) : nullptr;
    j["name"] = d.deck.name;
    j["total"] = d.deck.total;
    j["due"] = d.deck.due;
    j["today"] = d.today;
}

// The vocabulary's deck list decides the rows and their order; sentence counts are only added to a
// row with the same id, so a deck known to the sentence side alone gets no row.
Result<std::vector<StudyDeckCount>> build_study_deck_list(const db::DbPool& pool) {
    const auto vocab_decks = TRY(vocabulary::list_decks_with_due(pool));
    const auto sentence_decks = TRY(study::sentence_deck_counts(pool));
    // Loaded once, so all rows are computed under the same limits.
    const srs::StudyLimits limits = srs::load_study_limits(pool);
    std::vector<StudyDeckCount> out;
    out.reserve(vocab_decks.size());
    for (const auto& v : vocab_decks) {
        StudyDeckCount row;
        row.deck.id = v.id;
        row.deck.name = v.name;
        row.deck.total = v.total;
        for (const auto& s : sentence_decks) {
            if (s.id == v.id) {
                row.deck.total += s.total;
                break;
            }
        }
        // A row without an id needs the NoDeck scope, which selects the cards outside all decks
        // and not the whole collection.
        const srs::DeckScope scope = v.id ? srs::DeckScope{srs::DeckScope::Kind::Deck, *v.id}
                                          : srs::DeckScope{srs::DeckScope::Kind::NoDeck, {}};
        row.today = TRY(srs::queue_counts_with_limits(pool, scope, limits));
        // This is what today's limits leave, not the raw number of due cards: 5 new, 2 learning
        // and 10 review cards give 17.
        row.deck.due = sum(row.today);
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace vellumora::progress
