#include "media/cue_batch.hpp"

#include "db/sqlite.hpp"

namespace vellumora::media {

namespace {

constexpr std::string_view kIndexMadeSql =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('search_cue_changes', "
    "'search_cue_pause')";

// What the delete and update triggers record for a cue the index may hold, for all of them.
constexpr std::string_view kRecordHeldSql =
    "INSERT INTO search_cue_changes (id, indexed, text, text_secondary, note) "
    "SELECT s.id, 1, s.text, s.text_secondary, s.note FROM subtitles s WHERE s.video_id = ?1 "
    "AND NOT EXISTS (SELECT 1 FROM search_cue_changes c WHERE c.id = s.id)";

// What the insert trigger records, for every cue added within the batch: the item's cues not
// recorded at `begin` or since. Each cue is looked up in the changes table by its id: the table
// grows until the index catches up, and reading all of it per batch would cost more than the rows.
constexpr std::string_view kRecordAddedSql =
    "INSERT INTO search_cue_changes (id, indexed) SELECT s.id, 0 FROM subtitles s "
    "WHERE s.video_id = ?1 AND NOT EXISTS (SELECT 1 FROM search_cue_changes c WHERE c.id = s.id)";

}  // namespace

Result<CueBatch> CueBatch::begin(db::Connection& conn, std::int64_t video_id) {
    if (!conn.in_transaction()) {
        return fail("a cue batch runs inside a write transaction");
    }
    if (TRY(conn.query_scalar<std::int64_t>(kIndexMadeSql)).value_or(0) != 2) {
        return CueBatch(nullptr, video_id);
    }
    TRY(conn.execute(kRecordHeldSql, video_id));
    TRY(conn.execute("INSERT INTO search_cue_pause (video_id) VALUES (?1)", video_id));
    return CueBatch(&conn, video_id);
}

Result<void> CueBatch::finish() {
    if (conn_ == nullptr) return {};
    TRY(conn_->execute(kRecordAddedSql, video_id_));
    TRY(conn_->execute("DELETE FROM search_cue_pause WHERE video_id = ?1", video_id_));
    conn_ = nullptr;
    return {};
}

}  // namespace vellumora::media
