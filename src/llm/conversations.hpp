#pragma once
// The stored chat conversations (tables `conversations` and `chat_messages`, searched through the
// trigram table `fts_chat_messages` that the schema's triggers keep equal to the messages) and
// their retention: the learner's choice of how many days unpinned conversations are kept.
//
// Ids, titles and every time stamp come from the caller. The list order is pinned first, then
// the latest saved, then ids in descending byte order; a page continues after the sort key of
// the last summary the caller has (no offset). Every writing operation is one transaction: all
// or nothing.
//
// Every function checks one connection out of the pool and returns the database's own error
// text on failure. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace vellumora {
class JsonWriter;
}

namespace vellumora::db {
class DbPool;
}  // namespace vellumora::db

namespace vellumora::llm {

// The setting that holds the retention in days.
inline constexpr std::string_view kChatRetentionKey = "chat_retention_days";
inline constexpr std::int64_t kDayMs = 86'400'000;

// One message; as JSON the array [id, role, content, ts, marker, extra]. A message with a marker
// is a marker entry: stored, returned and searched, but neither counted nor shown as the last
// message of a summary.
struct StoredChatMessage {
    std::string id;
    std::string role;
    std::string content;
    std::int64_t ts = 0;
    std::optional<std::string> marker;
    std::optional<std::string> extra;

    bool operator==(const StoredChatMessage&) const = default;
};
void write_json(JsonWriter& w, const StoredChatMessage& m);
// Exactly six elements of the types above (marker and extra may be null); anything else, an
// object included, is refused with the reader's detail.
[[nodiscard]] Result<StoredChatMessage> read_stored_chat_message(const nlohmann::json& v);

// One row of the list and of the search: {"id", "title", "createdAt", "updatedAt", "pinned",
// "summary", "messageCount", "lastRole", "lastContent"}, absent values as null.
struct ConversationSummary {
    std::string id;
    std::string title;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool pinned = false;
    std::optional<std::string> summary;
    std::int64_t message_count = 0;  // messages without a marker
    std::optional<std::string> last_role;
    std::optional<std::string> last_content;
};
void write_json(JsonWriter& w, const ConversationSummary& s);

// The sort key of the last summary received; as JSON [pinned, updatedAt, id], exactly.
struct ConversationCursor {
    bool pinned = false;
    std::int64_t updated_at = 0;
    std::string id;
};
[[nodiscard]] Result<ConversationCursor> read_conversation_cursor(const nlohmann::json& v);

// Up to `limit` summaries in list order, after the cursor's row when given. The limit goes to
// SQLite unchanged: 0 gives none, a negative one no bound.
[[nodiscard]] Result<std::vector<ConversationSummary>> list_conversations_page(
    const db::DbPool& pool, const std::optional<ConversationCursor>& cursor, std::int64_t limit);

// The text as one FTS5 phrase, none of it read as query syntax: its double quotes doubled, in one
// pair of double quotes.
[[nodiscard]] std::string fts_phrase_query(std::string_view text);
// "%" + the text with backslashes doubled, then "%" and "_" escaped by a backslash, + "%".
[[nodiscard]] std::string like_substring_pattern(std::string_view text);

// Up to `limit` summaries in list order whose title or one of whose messages holds the query
// (trimmed) literally, ASCII letters in either case. A query of three characters or more finds
// messages through the trigram table, a shorter one with LIKE; a blank one matches everything.
[[nodiscard]] Result<std::vector<ConversationSummary>> search_conversations(const db::DbPool& pool,
                                                                            std::string_view query,
                                                                            std::int64_t limit);

// The conversation's messages by ascending ts; none for an unknown id.
[[nodiscard]] Result<std::vector<StoredChatMessage>> conversation_messages(
    const db::DbPool& pool, std::string_view conv_id);

// What a save stores.
struct ConversationSave {
    std::string id;
    std::string title;
    std::int64_t created_at = 0;  // kept when the conversation exists
    std::int64_t updated_at = 0;
    bool pinned = false;
    std::optional<std::string> summary;  // none clears a stored one
    std::vector<StoredChatMessage> messages;
};

// Saves the conversation, whose messages become exactly the given ones: a message equal to its
// stored form is not written, a changed one is updated, a missing one deleted. A message id used
// by another conversation, or twice in the list, fails the whole save.
[[nodiscard]] Result<void> upsert_conversation(const db::DbPool& pool, const ConversationSave& c);

// Deletes the conversation and its messages; an unknown id is no error.
[[nodiscard]] Result<void> delete_conversation(const db::DbPool& pool, std::string_view id);

// How many conversations are not pinned and were saved strictly before `cutoff_ms`.
[[nodiscard]] Result<std::int64_t> count_expired_conversations(const db::DbPool& pool,
                                                               std::int64_t cutoff_ms);

// In one transaction, deletes every conversation that is not pinned and whose
// updated_at is strictly before `cutoff_ms`, with its messages, and returns the deleted
// conversations' ids in the order the database listed them. All or nothing.
[[nodiscard]] Result<std::vector<std::string>> purge_expired_conversations(const db::DbPool& pool,
                                                                           std::int64_t cutoff_ms);

// The retention a stored value means: 7, 14 or 30 days; 0 (keep everything) for no value, for
// any other number and for a text that is not an unsigned 32-bit decimal number after trimming
// white space (one leading "+" allowed).
[[nodiscard]] std::uint32_t parse_chat_retention_days(const std::optional<std::string>& stored);

// 0, 7, 14 or 30; any other number is "unsupported retention: {days} days".
[[nodiscard]] Result<std::uint32_t> validate_chat_retention_days(std::uint32_t days);
// The cut-off of a retention of `days` at `now_ms`.
[[nodiscard]] std::int64_t chat_retention_cutoff(std::int64_t now_ms, std::uint32_t days);

// Reads the retention setting and, when it is on, purges the conversations older than it at
// `now_ms`; returns the deleted ids (none when the retention is off: then neither the clock nor
// the conversations are looked at). A failed read of the setting is returned.
[[nodiscard]] Result<std::vector<std::string>> apply_chat_retention_at(const db::DbPool& pool,
                                                                       std::int64_t now_ms);
// The same at the current time.
[[nodiscard]] Result<std::vector<std::string>> apply_chat_retention(const db::DbPool& pool);

}  // namespace vellumora::llm
