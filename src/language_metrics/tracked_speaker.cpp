/*
 * Stores one tracked speaker inside a single transaction; a step that fails returns through TRY
 * before the commit.
 */
#include "language_metrics/tracked_speaker.hpp"

#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "language_metrics/store.hpp"

namespace vellumora::language_metrics {

Result<TrackedSpeaker> add_tracked_speaker(const db::DbPool& pool, std::string_view speaker_id,
                                           const std::optional<std::string>& label, bool is_self,
                                           std::int64_t now) {
    auto conn = TRY(db::db_conn(pool));
    auto tx = TRY(db::Transaction::begin(*conn));
    // This call gets no speaker id, so it comes before the upsert: run afterwards, it could clear
    // the mark just written.
    if (is_self) TRY(clear_self_flags(*conn, now));
    auto stored = TRY(upsert_tracked_speaker(*conn, speaker_id, label, is_self, now));
    TRY(tx.commit());
    return stored;
}

}  // namespace vellumora::language_metrics
