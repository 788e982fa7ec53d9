#pragma once
// The number of cues of each library item, kept beside the cues so that the listing reads it
// instead of counting every cue row on each call.
//
// The counts live in the table "video_cue_counts" (video_id, cues), which triggers keep in step
// inside the transaction of every write, whoever writes: the cue store, cue editing, a track
// becoming the main subtitles, the cascade of a deleted item, a migration's or another
// program's SQL. An item without cues has no row or a row with 0. The table and its triggers are
// a cache outside the schema's versioned shape: read_cue_counts makes them, counting the cues
// once, in a database that lacks any of them (a new, migrated or restored one, or one whose cue
// table a migration rebuilt and so lost the triggers). Once made they stay with the file, and
// keep counting under any version of the program.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace vellumora::db {
class Connection;
}  // namespace vellumora::db

namespace vellumora::media {

// (video id, cues) of the items with a count row, in no particular order. Makes the table and
// its triggers first when any of them is missing, in one write transaction; when that write
// cannot be made now (another writer kept the lock past the busy timeout, a read-only file) it
// counts the cues itself for this call. Runs on the caller's connection, outside any transaction
// of the caller's.
[[nodiscard]] Result<std::vector<std::pair<std::int64_t, std::int64_t>>> read_cue_counts(
    db::Connection& conn);

}  // namespace vellumora::media
