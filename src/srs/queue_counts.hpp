#pragma once
// The counting both card kinds share: when a vocabulary or a sentence card is due (the rules
// every statement that counts or lists due cards inserts), the decks' card counts, and the
// numbers behind the daily limits over both kinds together: the cards due now by class, the new
// cards and reviews already studied today by both review logs, and what the queue still offers
// after the limits.
//
// Only reads. Each counting operation checks one connection out for its statements. Failures are
// SQLite's errors; no partial counts are returned. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "srs/study_limits.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::srs {

// When a sentence card (alias `sc`) is due at ?1 (milliseconds since 1970): ready, not
// suspended, and New, Learning or Relearning whatever its due time, or Review with no due time
// or one not later than ?1. Inserted after "WHERE " or "AND " by every statement that counts or
// lists due sentence cards.
inline constexpr std::string_view kSentenceDueRule =
    "sc.status = 'ready' AND sc.suspended_at IS NULL AND (sc.learning_state IN "
    "('New','Learning','Relearning') OR (sc.learning_state = 'Review' AND (sc.due_at_ms IS NULL "
    "OR sc.due_at_ms <= ?1)))";

// When a vocabulary card (alias `vc`) is due at ?1: New, Learning or Relearning whatever its due
// time, or Review with no due time or one not later than ?1; never while suspended. Inserted
// the same way as kSentenceDueRule.
inline constexpr std::string_view kVocabDueCondition =
    "(vc.learning_state IN ('New','Learning','Relearning') OR (vc.learning_state = 'Review' AND "
    "(vc.due_at_ms IS NULL OR vc.due_at_ms <= ?1))) AND vc.suspended_at IS NULL";

// One deck with its ready cards and its due cards; the entry of the cards without a deck has no
// id and the name "".
struct DeckCount {
    std::optional<std::string> id;
    std::string name;
    std::int64_t total = 0;
    std::int64_t due = 0;
};
void to_json(nlohmann::ordered_json& j, const DeckCount& d);

// Which cards count: all, those without a deck, or those of one deck.
struct DeckScope {
    enum class Kind { All, NoDeck, Deck };
    Kind kind = Kind::All;
    std::string deck_id;  // for Kind::Deck

    // The flag wins over the deck id; no deck id and no flag means all cards.
    [[nodiscard]] static DeckScope from_args(const std::optional<std::string>& deck_id,
                                             bool default_only);
};

// Review-log rows of one day by their logged state: "New" rows and "Review" rows.
struct TodayCounts {
    std::uint32_t new_cards = 0;
    std::uint32_t review = 0;
};

// Cards due now by class: New; Learning and Relearning; every other state.
struct DueCounts {
    std::uint32_t new_cards = 0;
    std::uint32_t learning = 0;
    std::uint32_t review = 0;
};

// What the queue offers now after the limits (learning is never limited).
struct QueueCounts {
    std::uint32_t new_cards = 0;
    std::uint32_t learning = 0;
    std::uint32_t review = 0;
};
// {"new","learning","review"}.
void to_json(nlohmann::ordered_json& j, const QueueCounts& c);

// Both logs' rows of `day`: for all cards the logs alone (deleted and moved cards count); for the
// other scopes the rows whose card now lies in the scope.
[[nodiscard]] Result<TodayCounts> count_reviews_on_day(const db::DbPool& pool,
                                                       const DeckScope& scope,
                                                       std::string_view day);
// The same for the local day of now.
[[nodiscard]] Result<TodayCounts> count_reviews_today(const db::DbPool& pool,
                                                      const DeckScope& scope);
[[nodiscard]] Result<DueCounts> count_due_by_state(const db::DbPool& pool, const DeckScope& scope,
                                                   std::int64_t now_ms);
// The due counts (first), today's counts, and the daily allowance between them.
[[nodiscard]] Result<QueueCounts> queue_counts_with_limits(const db::DbPool& pool,
                                                           const DeckScope& scope,
                                                           const StudyLimits& limits);

}  // namespace vellumora::srs
