#include "llm/conversations.hpp"

#include <algorithm>
#include <charconv>

#include "core/text.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "db/settings.hpp"
#include "db/sqlite.hpp"

namespace vellumora::llm {

using db::DbPool;
using db::Statement;
using db::Transaction;

Result<std::vector<std::string>> purge_expired_conversations(const DbPool& pool,
                                                             std::int64_t cutoff_ms) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    auto ids = TRY(conn->query_rows(
        "SELECT id FROM conversations WHERE pinned = 0 AND updated_at < ?1",
        [](const Statement& st) { return st.get_text(0); }, cutoff_ms));
    TRY(
        conn->execute("DELETE FROM chat_messages WHERE conv_id IN (SELECT id FROM conversations "
                      "WHERE pinned = 0 AND updated_at < ?1)",
                      cutoff_ms));
    TRY(conn->execute("DELETE FROM conversations WHERE pinned = 0 AND updated_at < ?1", cutoff_ms));
    TRY(tx.commit());
    return ids;
}

std::uint32_t parse_chat_retention_days(const std::optional<std::string>& stored) {
    if (!stored) return 0;
    std::string text = trim_unicode(*stored);
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 0;
    std::uint32_t days = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), days);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return (days == 7 || days == 14 || days == 30) ? days : 0;
}

namespace {

// `now` is asked only when the retention is on.
template <class Now>
Result<std::vector<std::string>> apply_retention(const DbPool& pool, Now now) {
    const auto days = parse_chat_retention_days(TRY(app_setting_get(pool, kChatRetentionKey)));
    if (days == 0) return std::vector<std::string>{};
    return purge_expired_conversations(pool, now() - static_cast<std::int64_t>(days) * kDayMs);
}

}  // namespace

Result<std::vector<std::string>> apply_chat_retention_at(const DbPool& pool, std::int64_t now_ms) {
    return apply_retention(pool, [now_ms] { return now_ms; });
}

Result<std::vector<std::string>> apply_chat_retention(const DbPool& pool) {
    // A clock before 1970 counts as 1970.
    return apply_retention(pool, [] { return std::max<std::int64_t>(now_ms(), 0); });
}

}  // namespace vellumora::llm
