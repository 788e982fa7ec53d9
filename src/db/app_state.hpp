#pragma once
// The settings table (one text value per text key) and two small queries on application state.
//
// Every function checks one connection out of the pool, runs its statement(s), gives the
// connection back and returns the result; a database failure (including a checkout that times
// out) comes back as an error with SQLite's or the checkout's text. Nothing is logged. Safe from
// any thread; no transaction is opened.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::db {

class DbPool;

// The value stored under `key`, or nullopt when the key has no row (not an error).
[[nodiscard]] Result<std::optional<std::string>> app_setting_get(const DbPool& pool,
                                                                 std::string_view key);
// Inserts `key` or replaces its value; an empty value is stored as the empty text. There is no
// way to delete a key.
[[nodiscard]] Result<void> app_setting_set(const DbPool& pool, std::string_view key,
                                           std::string_view value);

// The number of vocabulary cards plus sentence cards that are due now: New, Learning and
// Relearning cards always, Review cards without a due time or whose due time has come; suspended
// cards never; sentence cards only in the status 'ready'. Both counts use one connection.
[[nodiscard]] Result<std::uint32_t> due_counts(const DbPool& pool);
// As due_counts, at the time `now_ms` (milliseconds since 1970).
[[nodiscard]] Result<std::uint32_t> due_counts_at(const DbPool& pool, std::int64_t now_ms);

// The waveform display mode stored with a media item: nullopt when the column is NULL; a missing
// item fails with "Query returned no rows".
[[nodiscard]] Result<std::optional<std::string>> waveform_view_mode_get(const DbPool& pool,
                                                                        std::int64_t video_id);

}  // namespace vellumora::db
