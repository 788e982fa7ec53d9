#pragma once
// The number of cues of each library item, kept beside the cues so that the listing reads it
// instead of counting every cue row on each call.
//
// The counts live in the table "video_cue_counts" (video_id, cues): one row per item that has
// cues, removed with its item. Every operation of the cue store that adds or removes cues ends
// with store_cue_count in its own transaction, so the count changes exactly when the cues do.
// The table is a cache outside the schema's versioned shape: the first listing of each process
// (read_cue_counts) makes it, or counts it afresh from the cues, so that a new, migrated or
// restored database, or one whose cues another program changed, starts in step.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::media {

// Sets the stored count of the item to its cues as `conn` sees them; to be run inside the
// transaction that changed them. Does nothing while the table does not exist yet (the first
// listing counts every item).
[[nodiscard]] Result<void> store_cue_count(db::Connection& conn, std::int64_t video_id);

// (video id, cues) of every item that has cues, in no particular order; an item without a row
// has none. The first call for a pool in this process makes the table or counts it afresh, in
// one write transaction. `conn` is a connection of `pool`, outside any transaction of the
// caller's.
[[nodiscard]] Result<std::vector<std::pair<std::int64_t, std::int64_t>>> read_cue_counts(
    const db::DbPool& pool, db::Connection& conn);

}  // namespace vellumora::media
