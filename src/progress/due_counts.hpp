#pragma once
// The number of study cards due now, for the daily review reminder.
//
// One connection is checked out of the pool for both counts and given back; a database failure
// (including a checkout that times out) comes back with SQLite's or the checkout's text. Safe from
// any thread; no transaction is opened.

#include <cstdint>

#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::progress {

// The number of vocabulary cards plus sentence cards that are due now: New, Learning and
// Relearning cards always, Review cards without a due time or whose due time has come; suspended
// cards never; sentence cards only in the status 'ready'. Both counts use one connection.
[[nodiscard]] Result<std::uint32_t> due_counts(const db::DbPool& pool);
// As due_counts, at the time `now_ms` (milliseconds since 1970).
[[nodiscard]] Result<std::uint32_t> due_counts_at(const db::DbPool& pool, std::int64_t now_ms);

}  // namespace vellumora::progress
