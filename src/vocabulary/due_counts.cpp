/*
 * Adds up the vocabulary and sentence cards waiting for study at a given time, leaving out
 * suspended ones.
 */
#include "vocabulary/due_counts.hpp"

#include <algorithm>

#include "core/time.hpp"
#include "db/pool.hpp"

namespace vellumora::vocabulary {

using db::DbPool;

Result<std::uint32_t> due_counts(const DbPool& pool) {
    return due_counts_at(pool, std::max<std::int64_t>(now_ms(), 0));
}

// New, Learning and Relearning cards count whatever their due time. A Review card counts when its
// due time is NULL or not after `now`: at 1000, one due at 1000 counts and one due at 1001 does
// not. Sentence cards must also be 'ready'.
Result<std::uint32_t> due_counts_at(const DbPool& pool, std::int64_t now) {
    auto conn = TRY(db_conn(pool));
    auto vocab = TRY(conn->query_scalar<std::int64_t>(
        "SELECT COUNT(*) FROM vocab_cards vc WHERE "
        "(vc.learning_state IN ('New','Learning','Relearning') OR (vc.learning_state = 'Review' "
        "AND (vc.due_at_ms IS NULL OR vc.due_at_ms <= ?1))) AND vc.suspended_at IS NULL",
        now));
    auto sentences = TRY(conn->query_scalar<std::int64_t>(
        "SELECT COUNT(*) FROM sentence_cards sc WHERE sc.status = 'ready' AND sc.suspended_at IS "
        "NULL "
        "AND (sc.learning_state IN ('New','Learning','Relearning') OR (sc.learning_state = "
        "'Review' "
        "AND (sc.due_at_ms IS NULL OR sc.due_at_ms <= ?1)))",
        now));
    return static_cast<std::uint32_t>(vocab.value_or(0) + sentences.value_or(0));
}

}  // namespace vellumora::vocabulary
