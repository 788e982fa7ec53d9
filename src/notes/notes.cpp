#include "notes/notes.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "core/time.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::notes {

using db::Connection;
using db::DbPool;

namespace {

Result<void> copy_study_notes(Connection& conn, std::int64_t now) {
    TRY(
        conn.exec("CREATE TABLE notes ("
                  " id INTEGER PRIMARY KEY,"
                  " video_id INTEGER UNIQUE REFERENCES videos(id) ON DELETE SET NULL,"
                  " title TEXT,"
                  " body TEXT NOT NULL DEFAULT '',"
                  " rev INTEGER NOT NULL DEFAULT 0,"
                  " created_at INTEGER NOT NULL,"
                  " updated_at INTEGER NOT NULL,"
                  " CHECK (video_id IS NOT NULL OR (title IS NOT NULL AND title != ''))"
                  ");"
                  "CREATE INDEX idx_notes_updated ON notes(updated_at DESC);"));
    TRY(
        conn.execute("INSERT INTO notes (video_id, title, body, rev, created_at, updated_at) "
                     "SELECT id, NULL, study_note, 0, "
                     "COALESCE(CAST(strftime('%s', created_at) AS INTEGER) * 1000, ?1), "
                     "COALESCE(CAST(strftime('%s', created_at) AS INTEGER) * 1000, ?1) "
                     "FROM videos WHERE kind = 'media' AND study_note != ''",
                     now));
    auto expected = TRY(conn.query_scalar<std::int64_t>(
        "SELECT count(*) FROM videos WHERE kind = 'media' AND study_note != ''"));
    auto copied = TRY(conn.query_scalar<std::int64_t>("SELECT count(*) FROM notes"));
    auto differing =
        TRY(conn.query_scalar<std::int64_t>("SELECT count(*) FROM (SELECT id, study_note FROM "
                                            "videos WHERE kind = 'media' AND study_note != '' "
                                            "EXCEPT SELECT video_id, body FROM notes)"));
    const auto e = expected.value_or(0), c = copied.value_or(0), d = differing.value_or(0);
    if (e != c || d > 0) {
        return fail(fmt::format(
            "notes migration verification failed: expected {}, copied {}, {} differ", e, c, d));
    }
    return {};
}

Result<bool> notes_column_exists(Connection& conn, std::string_view column) {
    auto n = TRY(conn.query_scalar<std::int64_t>(
        "SELECT count(*) FROM pragma_table_info('notes') WHERE name = ?1", column));
    return n.value_or(0) > 0;
}

}  // namespace

Result<void> migrate_study_notes_to_notes(Connection& conn) {
    auto tables = TRY(conn.query_scalar<std::int64_t>(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'notes'"));
    if (tables.value_or(0) > 0) return {};
    const std::int64_t now = std::max<std::int64_t>(now_ms(), 0);

    auto tx = TRY(db::Transaction::begin(conn));
    TRY(copy_study_notes(conn, now));
    return tx.commit();
}

Result<void> migrate_notes_columns(Connection& conn) {
    if (!TRY(notes_column_exists(conn, "deleted_at"))) {
        TRY(conn.exec("ALTER TABLE notes ADD COLUMN deleted_at INTEGER NULL"));
    }
    if (!TRY(notes_column_exists(conn, "trashed_from_video_id"))) {
        TRY(
            conn.exec("ALTER TABLE notes ADD COLUMN trashed_from_video_id INTEGER NULL REFERENCES "
                      "videos(id) ON DELETE SET NULL"));
    }
    return {};
}

Result<std::int64_t> purge_old_trashed_notes(const DbPool& pool, std::int64_t cutoff_ms) {
    auto conn = TRY(db_conn(pool));
    return conn->execute("DELETE FROM notes WHERE deleted_at IS NOT NULL AND deleted_at < ?1",
                         cutoff_ms);
}

}  // namespace vellumora::notes
