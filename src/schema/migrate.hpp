#pragma once
// Schema creation and migration of the main database to version 57.
//
// One fixed sequence of steps runs in full every time, whatever the stored version: every step
// leaves a database that already has its effect unchanged (IF NOT EXISTS, ignored "duplicate
// column" failures, data fixes that only touch rows still in the old form, one-time fixes
// guarded by a flag in app_settings, rebuilds guarded by a check of the table's shape). A new
// file and an old file end in the same schema. Writing the version is left to open_database.

#include "core/result.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::schema {

// Checks one connection out of `pool`, runs every step on it and gives it back (also on
// failure). A failure of a step that must not be passed over is returned unchanged; the steps
// before it have taken effect. Runs before any other user of the pool exists.
[[nodiscard]] Result<void> migrate(const db::DbPool& pool);

// The same steps on a connection the caller holds.
[[nodiscard]] Result<void> migrate_connection(db::Connection& c);

}  // namespace vellumora::schema
