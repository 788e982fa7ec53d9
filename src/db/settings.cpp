/*
 * Reads and writes text values in app_settings, with the SQL held only by the overloads on a
 * connection. The pool versions borrow a connection through db_conn and delegate to those; the
 * local handle returns it when the function exits, on success or error.
 */
#include "db/settings.hpp"

#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::db {

Result<std::optional<std::string>> app_setting_get(Connection& conn, std::string_view key) {
    return conn.query_scalar<std::string>("SELECT value FROM app_settings WHERE key = ?1", key);
}

Result<void> app_setting_set(Connection& conn, std::string_view key, std::string_view value) {
    // ON CONFLICT(key) needs a unique or primary key constraint on that column; setting a key
    // twice then updates its one row.
    TRY(
        conn.execute("INSERT INTO app_settings (key, value) VALUES (?1, ?2) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                     key, value));
    return {};
}

Result<std::optional<std::string>> app_setting_get(const DbPool& pool, std::string_view key) {
    auto conn = TRY(db_conn(pool));
    return app_setting_get(*conn, key);
}

std::optional<std::string> app_setting_or_none(const DbPool& pool, std::string_view key) {
    auto v = app_setting_get(pool, key);
    if (!v) return std::nullopt;
    return std::move(*v);
}

Result<void> app_setting_set(const DbPool& pool, std::string_view key, std::string_view value) {
    auto conn = TRY(db_conn(pool));
    return app_setting_set(*conn, key, value);
}

}  // namespace vellumora::db
