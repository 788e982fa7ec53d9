#pragma once
// The stored chat conversations (tables `conversations` and `chat_messages`) and their retention:
// the learner's choice of how many days unpinned conversations are kept.
//
// Every function checks one connection out of the pool and returns the database's own error
// text on failure. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}  // namespace vellumora::db

namespace vellumora::llm {

// The setting that holds the retention in days.
inline constexpr std::string_view kChatRetentionKey = "chat_retention_days";
inline constexpr std::int64_t kDayMs = 86'400'000;

// In one deferred transaction, deletes every conversation that is not pinned and whose
// updated_at is strictly before `cutoff_ms`, with its messages, and returns the deleted
// conversations' ids in the order the database listed them. All or nothing.
[[nodiscard]] Result<std::vector<std::string>> purge_expired_conversations(const db::DbPool& pool,
                                                                           std::int64_t cutoff_ms);

// The retention a stored value means: 7, 14 or 30 days; 0 (keep everything) for no value, for
// any other number and for a text that is not an unsigned 32-bit decimal number after trimming
// white space (one leading "+" allowed).
[[nodiscard]] std::uint32_t parse_chat_retention_days(const std::optional<std::string>& stored);

// Reads the retention setting and, when it is on, purges the conversations older than it at
// `now_ms`; returns the deleted ids (none when the retention is off: then neither the clock nor
// the conversations are looked at). A failed read of the setting is returned.
[[nodiscard]] Result<std::vector<std::string>> apply_chat_retention_at(const db::DbPool& pool,
                                                                       std::int64_t now_ms);
// The same at the current time.
[[nodiscard]] Result<std::vector<std::string>> apply_chat_retention(const db::DbPool& pool);

}  // namespace vellumora::llm
