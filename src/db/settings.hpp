#pragma once
// The settings table: one text value per text key.
//
// The functions on a pool check one connection out, run their statement(s), give the connection
// back and return the result; a database failure (including a checkout that times out) comes
// back as an error with SQLite's or the checkout's text. Nothing is logged. Safe from any thread;
// no transaction is opened. The functions on a connection run inside whatever transaction the
// caller holds on it, from the thread that owns the connection.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::db {

class Connection;
class DbPool;

// The value stored under `key`, or nullopt when the key has no row (not an error).
[[nodiscard]] Result<std::optional<std::string>> app_setting_get(const DbPool& pool,
                                                                 std::string_view key);
// The same for readers to whom a failed read means "not set": the value, or nullopt when the
// key has no row or the read failed.
[[nodiscard]] std::optional<std::string> app_setting_or_none(const DbPool& pool,
                                                             std::string_view key);
// Inserts `key` or replaces its value; an empty value is stored as the empty text. There is no
// way to delete a key.
[[nodiscard]] Result<void> app_setting_set(const DbPool& pool, std::string_view key,
                                           std::string_view value);

// The same two on the caller's connection.
[[nodiscard]] Result<std::optional<std::string>> app_setting_get(Connection& conn,
                                                                 std::string_view key);
[[nodiscard]] Result<void> app_setting_set(Connection& conn, std::string_view key,
                                           std::string_view value);

}  // namespace vellumora::db
