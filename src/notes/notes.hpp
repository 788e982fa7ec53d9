#pragma once
// The notes table: its migration steps (its one-time creation from the older per-item study
// notes, and the columns added to it later; both run on the migration connection, one thread)
// and the purge of notes left in the trash.

#include <cstdint>

#include "core/result.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::notes {

// When `notes` does not exist yet: creates it with its index and copies every media item's
// non-empty study note into it (revision 0, both times the item's creation time in
// milliseconds, or now when that cannot be read), verifies the copy and commits, all in one
// transaction. Fails with "notes migration verification failed: expected {}, copied {}, {} differ"
// when the copy does not match, after rolling back. Does nothing when the table exists. The
// legacy column is left as it is.
[[nodiscard]] Result<void> migrate_study_notes_to_notes(db::Connection& conn);

// Adds `deleted_at` and then `trashed_from_video_id` to `notes` when missing. Running it again
// changes nothing.
[[nodiscard]] Result<void> migrate_notes_columns(db::Connection& conn);

// Deletes the notes that went to the trash before `cutoff_ms` (milliseconds since 1970; notes
// that are not in the trash are never touched) and returns how many were deleted. One pooled
// connection, no transaction of its own; safe from any thread.
[[nodiscard]] Result<std::int64_t> purge_old_trashed_notes(const db::DbPool& pool,
                                                           std::int64_t cutoff_ms);

}  // namespace vellumora::notes
