/*
 * Adds up two COUNT queries, one per card table, each with its table's due condition pasted into
 * the SQL and the same time bound.
 */
#include "progress/due_counts.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/time.hpp"
#include "db/pool.hpp"
#include "srs/queue_counts.hpp"

namespace vellumora::progress {

using db::DbPool;

Result<std::uint32_t> due_counts(const DbPool& pool) {
    // A clock set before 1970 counts as time 0, so no negative time is bound on this path.
    return due_counts_at(pool, std::max<std::int64_t>(now_ms(), 0));
}

Result<std::uint32_t> due_counts_at(const DbPool& pool, std::int64_t now) {
    auto conn = TRY(db_conn(pool));
    auto vocab = TRY(conn->query_scalar<std::int64_t>(
        fmt::format("SELECT COUNT(*) FROM vocab_cards vc WHERE {}", srs::kVocabDueCondition), now));
    auto sentences = TRY(conn->query_scalar<std::int64_t>(
        fmt::format("SELECT COUNT(*) FROM sentence_cards sc WHERE {}", srs::kSentenceDueRule),
        now));
    return static_cast<std::uint32_t>(vocab.value_or(0) + sentences.value_or(0));
}

}  // namespace vellumora::progress
