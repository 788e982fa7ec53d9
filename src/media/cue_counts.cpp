/*
 * Keeps a per-item cue count in a table that triggers maintain and hands it out as (video id,
 * count) pairs. A read first looks in sqlite_master for the table and its triggers; if the set is
 * incomplete, a write transaction looks again and rebuilds all of it. From then on SQLite keeps
 * the numbers itself, so no other code here updates them. When the rebuild fails, the read falls
 * back to counting the cue rows directly.
 */
#include "media/cue_counts.hpp"

#include <string_view>

#include "db/sqlite.hpp"

namespace vellumora::media {

namespace {

using db::Connection;
using db::Statement;
using db::Transaction;

// Present means in step: the triggers are only ever made in the transaction that counts the
// cues afresh, and dropping the cue table drops them with it.
constexpr std::string_view kPresentSql =
    "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = 'video_cue_counts') OR "
    "(type = 'trigger' AND name IN ('video_cue_counts_insert', 'video_cue_counts_delete', "
    "'video_cue_counts_move', 'video_cue_counts_item_delete'))";
// One table and four triggers. An object added to the rebuild script has to be added to the name
// list above and to this number too; if the two disagree, the check never matches and each read
// rebuilds the table.
constexpr std::int64_t kPresentObjects = 5;

// Drops everything first because a partial set may be left over, which plain CREATE statements
// would trip on. The insert and move triggers upsert since an item may have no row yet: its first
// cue makes a row with 1, its second raises that to 2.
constexpr std::string_view kRebuildSql = R"sql(
DROP TRIGGER IF EXISTS video_cue_counts_insert;
DROP TRIGGER IF EXISTS video_cue_counts_delete;
DROP TRIGGER IF EXISTS video_cue_counts_move;
DROP TRIGGER IF EXISTS video_cue_counts_item_delete;
DROP TABLE IF EXISTS video_cue_counts;
CREATE TABLE video_cue_counts (
    video_id INTEGER PRIMARY KEY,
    cues INTEGER NOT NULL
);
INSERT INTO video_cue_counts (video_id, cues)
    SELECT video_id, COUNT(*) FROM subtitles GROUP BY video_id;
CREATE TRIGGER video_cue_counts_insert AFTER INSERT ON subtitles BEGIN
    INSERT INTO video_cue_counts (video_id, cues) VALUES (NEW.video_id, 1)
        ON CONFLICT (video_id) DO UPDATE SET cues = cues + 1;
END;
CREATE TRIGGER video_cue_counts_delete AFTER DELETE ON subtitles BEGIN
    UPDATE video_cue_counts SET cues = cues - 1 WHERE video_id = OLD.video_id;
END;
CREATE TRIGGER video_cue_counts_move AFTER UPDATE OF video_id ON subtitles
    WHEN NEW.video_id IS NOT OLD.video_id BEGIN
    UPDATE video_cue_counts SET cues = cues - 1 WHERE video_id = OLD.video_id;
    INSERT INTO video_cue_counts (video_id, cues) VALUES (NEW.video_id, 1)
        ON CONFLICT (video_id) DO UPDATE SET cues = cues + 1;
END;
CREATE TRIGGER video_cue_counts_item_delete AFTER DELETE ON videos BEGIN
    DELETE FROM video_cue_counts WHERE video_id = OLD.id;
END;
)sql";

Result<bool> counts_present(Connection& conn) {
    auto n = TRY(conn.query_scalar<std::int64_t>(kPresentSql));
    return n && *n == kPresentObjects;
}

Result<void> make_counts(Connection& conn) {
    // Two first listings at once: the write lock puts one after the other, and the second finds
    // the counts made.
    auto tx = TRY(Transaction::begin(conn));
    if (!TRY(counts_present(conn))) TRY(conn.exec(kRebuildSql));
    return tx.commit();
}

}  // namespace

Result<std::vector<std::pair<std::int64_t, std::int64_t>>> read_cue_counts(Connection& conn) {
    auto read_pair = [](const Statement& s) {
        return std::pair{s.get<std::int64_t>(0), s.get<std::int64_t>(1)};
    };
    // A failed look at the schema is returned as an error, but a failed rebuild is swallowed here.
    if (!TRY(counts_present(conn)) && !make_counts(conn)) {
        return conn.query_rows("SELECT video_id, COUNT(*) FROM subtitles GROUP BY video_id",
                               read_pair);
    }
    return conn.query_rows("SELECT video_id, cues FROM video_cue_counts", read_pair);
}

}  // namespace vellumora::media
