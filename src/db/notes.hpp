#pragma once
// The migration steps of the notes table: its one-time creation from the older per-item study
// notes, and the columns added to it later. Both run on the migration connection, one thread.

#include "core/result.hpp"

namespace vellumora::db {

class Connection;

// When `notes` does not exist yet: creates it with its index and copies every media item's
// non-empty study note into it (revision 0, both times the item's creation time in
// milliseconds, or now when that cannot be read), verifies the copy and commits, all in one
// transaction. Fails with "notes migration verification failed: expected {}, copied {}, {} differ"
// when the copy does not match, after rolling back. Does nothing when the table exists. The
// legacy column is left as it is.
[[nodiscard]] Result<void> migrate_study_notes_to_notes(Connection& conn);

// Adds `deleted_at` and then `trashed_from_video_id` to `notes` when missing. Running it again
// changes nothing.
[[nodiscard]] Result<void> migrate_notes_columns(Connection& conn);

}  // namespace vellumora::db
