/*
 * Keeps chat conversations in SQLite and reads them back as pages, search results or message
 * lists, with the JSON forms of the records. Listing and searching share one SELECT and one order,
 * and read_summary takes their columns by position. Saving, deleting and purging each run in one
 * transaction that commits last, so an early return on a failed statement never reaches the
 * commit. Retention runs from the stored setting through a day count and a cutoff time to the
 * purge.
 */
#include "llm/conversations.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "core/unicode.hpp"
#include "db/pool.hpp"
#include "db/settings.hpp"
#include "db/sqlite.hpp"

namespace vellumora::llm {

using db::DbPool;
using db::Statement;
using db::Transaction;

namespace {

// Length of a message's array in JSON. A new field must change this, write_json and
// read_stored_chat_message together, as positional refuses any other length.
constexpr std::size_t kMessageFields = 6;
constexpr std::size_t kCursorFields = 3;
// Shorter queries cannot use the trigram table: it has no trigram to look up.
constexpr std::size_t kTrigramChars = 3;

// The nine columns of a summary; the last three over the messages without a marker.
constexpr std::string_view kSummarySelect =
    "SELECT c.id, c.title, c.created_at, c.updated_at, c.pinned, c.summary, "
    "(SELECT COUNT(*) FROM chat_messages m WHERE m.conv_id = c.id AND m.marker IS NULL), "
    "(SELECT m.role FROM chat_messages m WHERE m.conv_id = c.id AND m.marker IS NULL "
    "ORDER BY m.ts DESC LIMIT 1), "
    "(SELECT m.content FROM chat_messages m WHERE m.conv_id = c.id AND m.marker IS NULL "
    "ORDER BY m.ts DESC LIMIT 1) FROM conversations c";
// The id settles ties in updated_at, so the order is total. The cursor comparison in
// list_conversations_page relies on these same three keys, all descending.
constexpr std::string_view kListOrder = " ORDER BY c.pinned DESC, c.updated_at DESC, c.id DESC";

// Indexes follow the columns of kSummarySelect. A conversation without unmarked messages has a
// count of 0 and no last role or content, which is why those two are optional.
ConversationSummary read_summary(const Statement& st) {
    return {st.get<std::string>(0),
            st.get<std::string>(1),
            st.get<std::int64_t>(2),
            st.get<std::int64_t>(3),
            st.get<std::int64_t>(4) != 0,
            st.get<std::optional<std::string>>(5),
            st.get<std::int64_t>(6),
            st.get<std::optional<std::string>>(7),
            st.get<std::optional<std::string>>(8)};
}

// Both queries that use this reader must select id, role, content, ts, marker, extra in that
// order.
StoredChatMessage read_message(const Statement& st) {
    return {st.get<std::string>(0),
            st.get<std::string>(1),
            st.get<std::string>(2),
            st.get<std::int64_t>(3),
            st.get<std::optional<std::string>>(4),
            st.get<std::optional<std::string>>(5)};
}

// The exact array of `n` elements, or the reader's detail.
Result<const Json*> positional(const Json& v, std::size_t n) {
    // Used by both errors below: five elements where six are due give "invalid length 5, expected
    // an array of 6 elements". On success the pointer refers to `v` itself, so it is valid only as
    // long as `v` is.
    const std::string expected = fmt::format("an array of {} elements", n);
    if (!v.is_array()) return fail(mismatch_detail(v, expected));
    if (v.size() != n)
        return fail(fmt::format("invalid length {}, expected {}", v.size(), expected));
    return &v;
}

// Null is a success holding no text; a value that is neither null nor a string fails through
// as_string.
Result<std::optional<std::string>> nullable_text(const Json& v) {
    if (v.is_null()) return std::optional<std::string>{};
    return std::optional<std::string>{TRY(as_string(v))};
}

}  // namespace

void write_json(JsonWriter& w, const StoredChatMessage& m) {
    w.begin_array();
    w.value(m.id);
    w.value(m.role);
    w.value(m.content);
    w.value(m.ts);
    w.value(m.marker);
    w.value(m.extra);
    w.end_array();
}

// Braced initializers are evaluated left to right, so with several bad fields the first one in the
// array is reported.
Result<StoredChatMessage> read_stored_chat_message(const Json& v) {
    const Json& a = *TRY(positional(v, kMessageFields));
    return StoredChatMessage{TRY(as_string(a[0])),     TRY(as_string(a[1])),
                             TRY(as_string(a[2])),     TRY(as_i64(a[3])),
                             TRY(nullable_text(a[4])), TRY(nullable_text(a[5]))};
}

void write_json(JsonWriter& w, const ConversationSummary& s) {
    w.begin_object();
    w.member("id", s.id);
    w.member("title", s.title);
    w.member("createdAt", s.created_at);
    w.member("updatedAt", s.updated_at);
    w.member("pinned", s.pinned);
    w.member("summary", s.summary);
    w.member("messageCount", s.message_count);
    w.member("lastRole", s.last_role);
    w.member("lastContent", s.last_content);
    w.end_object();
}

// The three sort keys of the last conversation already shown, in the order of kListOrder: pinned,
// updated_at, id.
Result<ConversationCursor> read_conversation_cursor(const Json& v) {
    const Json& a = *TRY(positional(v, kCursorFields));
    return ConversationCursor{TRY(as_bool(a[0])), TRY(as_i64(a[1])), TRY(as_string(a[2]))};
}

Result<std::vector<ConversationSummary>> list_conversations_page(
    const DbPool& pool, const std::optional<ConversationCursor>& cursor, std::int64_t limit) {
    auto conn = TRY(db_conn(pool));
    if (!cursor) {
        return conn->query_rows(fmt::format("{}{} LIMIT ?1", kSummarySelect, kListOrder),
                                read_summary, limit);
    }
    // Row values compare key by key, and "<" means "later in the list" because every key is
    // descending. After (1, 500, "b") come (1, 500, "a"), (1, 400, "z") and then every unpinned
    // row. Unlike an offset, this does not shift when conversations are added at the top.
    return conn->query_rows(
        fmt::format("{} WHERE (c.pinned, c.updated_at, c.id) < (?1, ?2, ?3){} LIMIT ?4",
                    kSummarySelect, kListOrder),
        read_summary, std::int64_t{cursor->pinned ? 1 : 0}, cursor->updated_at, cursor->id, limit);
}

// Inside double quotes the full-text engine reads the text as one phrase, so words such as OR, or
// a "*", are searched for and not obeyed. A quote in the text is doubled: a"b becomes "a""b".
std::string fts_phrase_query(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Escapes the two LIKE wildcards and the escape character itself, so 50%_ becomes %50\%\_%. This
// works only in a query that says ESCAPE '\', as both in search_conversations do.
std::string like_substring_pattern(std::string_view text) {
    std::string out = "%";
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    out += '%';
    return out;
}

// Titles are always matched with LIKE; message text goes through the trigram index when the query
// is long enough and through a LIKE scan otherwise. An empty query becomes the pattern %%, which
// every title matches, so the result is the top of the normal list.
Result<std::vector<ConversationSummary>> search_conversations(const DbPool& pool,
                                                              std::string_view query,
                                                              std::int64_t limit) {
    const std::string q = trim_unicode(query);
    const std::string like = like_substring_pattern(q);
    auto conn = TRY(db_conn(pool));
    // Characters are counted, not bytes: "né" takes three bytes in UTF-8 but is two characters,
    // and so goes to the scan.
    if (count_code_points(q) >= kTrigramChars) {
        return conn->query_rows(
            fmt::format("{} WHERE c.title LIKE ?1 ESCAPE '\\' OR c.id IN (SELECT conv_id FROM "
                        "fts_chat_messages WHERE fts_chat_messages MATCH ?2){} LIMIT ?3",
                        kSummarySelect, kListOrder),
            read_summary, like, fts_phrase_query(q), limit);
    }
    // The one pattern serves title and content as ?1, so the limit is ?2 here and not ?3.
    return conn->query_rows(
        fmt::format("{} WHERE c.title LIKE ?1 ESCAPE '\\' OR EXISTS (SELECT 1 FROM chat_messages "
                    "m WHERE m.conv_id = c.id AND m.content LIKE ?1 ESCAPE '\\'){} LIMIT ?2",
                    kSummarySelect, kListOrder),
        read_summary, like, limit);
}

// Oldest message first. An id with no messages gives an empty list and not an error.
Result<std::vector<StoredChatMessage>> conversation_messages(const DbPool& pool,
                                                             std::string_view conv_id) {
    auto conn = TRY(db_conn(pool));
    return conn->query_rows(
        "SELECT id, role, content, ts, marker, extra FROM chat_messages WHERE conv_id = ?1 "
        "ORDER BY ts ASC",
        read_message, conv_id);
}

// c.messages is taken as the full conversation: stored messages it lacks are deleted. With a, b, c
// stored and a, c, d given, d is inserted, b is deleted, and a and c are updated only if they
// differ. On a conflict created_at is left out of the update, so the first value stays.
Result<void> upsert_conversation(const DbPool& pool, const ConversationSave& c) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    TRY(conn->execute(
        "INSERT INTO conversations (id, title, created_at, updated_at, pinned, summary) VALUES "
        "(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(id) DO UPDATE SET title = excluded.title, "
        "updated_at = excluded.updated_at, pinned = excluded.pinned, summary = excluded.summary",
        c.id, c.title, c.created_at, c.updated_at, std::int64_t{c.pinned ? 1 : 0}, c.summary));
    auto stored_list = TRY(conn->query_rows(
        "SELECT id, role, content, ts, marker, extra FROM chat_messages WHERE conv_id = ?1",
        read_message, c.id));
    std::unordered_map<std::string, StoredChatMessage> stored;
    for (auto& m : stored_list) {
        // The id is copied first because moving `m` into the map would take its id along.
        std::string id = m.id;
        stored.emplace(std::move(id), std::move(m));
    }
    for (const auto& m : c.messages) {
        auto it = stored.find(m.id);
        if (it == stored.end()) {
            TRY(conn->execute(
                "INSERT INTO chat_messages (id, conv_id, role, content, ts, marker, extra) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                m.id, c.id, m.role, m.content, m.ts, m.marker, m.extra));
            continue;
        }
        // An unchanged message costs no write, and so no re-indexing by the triggers.
        if (it->second != m) {
            TRY(conn->execute(
                "UPDATE chat_messages SET role = ?1, content = ?2, ts = ?3, marker = ?4, "
                "extra = ?5 WHERE id = ?6 AND conv_id = ?7",
                m.role, m.content, m.ts, m.marker, m.extra, m.id, c.id));
        }
        // Handled entries leave the map, so what remains after the loop is exactly what the new
        // version no longer has.
        stored.erase(it);
    }
    for (const auto& [id, _] : stored) {
        TRY(conn->execute("DELETE FROM chat_messages WHERE id = ?1 AND conv_id = ?2", id, c.id));
    }
    TRY(tx.commit());
    return {};
}

// An id that matches nothing deletes no rows and still succeeds.
Result<void> delete_conversation(const DbPool& pool, std::string_view id) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    TRY(conn->execute("DELETE FROM chat_messages WHERE conv_id = ?1", id));
    TRY(conn->execute("DELETE FROM conversations WHERE id = ?1", id));
    TRY(tx.commit());
    return {};
}

// Uses the same condition as purge_expired_conversations, so that it tells how many that call
// would remove at the same cutoff; keep the two alike. Pinned conversations never count.
Result<std::int64_t> count_expired_conversations(const DbPool& pool, std::int64_t cutoff_ms) {
    auto conn = TRY(db_conn(pool));
    auto n = TRY(conn->query_scalar<std::int64_t>(
        "SELECT COUNT(*) FROM conversations WHERE pinned = 0 AND updated_at < ?1", cutoff_ms));
    return n.value_or(0);
}

// Returns the ids of the removed conversations. They must be read before the deletes, inside the
// same transaction, so that the list matches what goes.
Result<std::vector<std::string>> purge_expired_conversations(const DbPool& pool,
                                                             std::int64_t cutoff_ms) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    auto ids = TRY(conn->query_rows(
        "SELECT id FROM conversations WHERE pinned = 0 AND updated_at < ?1",
        [](const Statement& st) { return st.get_text(0); }, cutoff_ms));
    // Messages go first: the subquery finds them through the conversation rows, which the next
    // statement removes.
    TRY(
        conn->execute("DELETE FROM chat_messages WHERE conv_id IN (SELECT id FROM conversations "
                      "WHERE pinned = 0 AND updated_at < ?1)",
                      cutoff_ms));
    TRY(conn->execute("DELETE FROM conversations WHERE pinned = 0 AND updated_at < ?1", cutoff_ms));
    TRY(tx.commit());
    return ids;
}

// Anything but a supported period reads as 0, which means off, so a damaged setting never deletes
// chats. " +14 " gives 14, while "7 days", "-7" and "15" give 0.
std::uint32_t parse_chat_retention_days(const std::optional<std::string>& stored) {
    if (!stored) return 0;
    std::string text = trim_unicode(*stored);
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 0;
    std::uint32_t days = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), days);
    // Rejects a number too large for 32 bits as well as characters left after the digits.
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return (days == 7 || days == 14 || days == 30) ? days : 0;
}

// Accepts the same periods as the parser, and 0 for off, but reports any other number as an error
// where the parser falls back to 0.
Result<std::uint32_t> validate_chat_retention_days(std::uint32_t days) {
    if (days == 0 || days == 7 || days == 14 || days == 30) return days;
    return fail(fmt::format("unsupported retention: {} days", days));
}

// Only conversations updated strictly before this moment expire. Zero days would give `now_ms`
// itself and so expire nearly every unpinned conversation; apply_retention therefore stops at 0
// before calling this.
std::int64_t chat_retention_cutoff(std::int64_t now_ms, std::uint32_t days) {
    return now_ms - static_cast<std::int64_t>(days) * kDayMs;
}

namespace {

// `now` is asked only when the retention is on.
template <class Now>
Result<std::vector<std::string>> apply_retention(const DbPool& pool, Now now) {
    // If the setting cannot be read the error is returned here, before anything is deleted.
    const auto days = parse_chat_retention_days(TRY(app_setting_get(pool, kChatRetentionKey)));
    if (days == 0) return std::vector<std::string>{};
    return purge_expired_conversations(pool, chat_retention_cutoff(now(), days));
}

}  // namespace

// Takes the time from the caller, so the outcome depends only on the database and the arguments.
Result<std::vector<std::string>> apply_chat_retention_at(const DbPool& pool, std::int64_t now_ms) {
    return apply_retention(pool, [now_ms] { return now_ms; });
}

Result<std::vector<std::string>> apply_chat_retention(const DbPool& pool) {
    // A clock before 1970 counts as 1970.
    return apply_retention(pool, [] { return std::max<std::int64_t>(now_ms(), 0); });
}

}  // namespace vellumora::llm
