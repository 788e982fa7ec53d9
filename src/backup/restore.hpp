#pragma once
// Restoring a backup archive over the data folder, and finishing a restore that a killed process
// left half-done.
//
// A restore never deletes the learner's data: it unpacks the archive into a staging folder, moves
// the current items into a new pre-restore folder, then moves the staged items into place. The
// moves are written down in a journal first, so a restore killed between two moves is completed
// at the next start. Everything here blocks; call it from a blocking-work thread or a command
// task.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::backup {

// The journal of a restore in progress, in the data folder.
inline constexpr std::string_view kRestoreJournalName = ".restore_journal.json";
// What every checkout answers once a restore has closed the database.
inline constexpr std::string_view kClosedForRestore =
    "The database was closed for a restore from a backup; restart Vellumora to use the restored "
    "data.";

// What restore_backup did: the folder holding the replaced items, and the files unpacked.
struct RestoreOutcome {
    std::filesystem::path pre_restore;
    std::uint64_t files = 0;
};

// Replaces the backup items of `data` with those of the archive. Every entry is checked before
// anything is unpacked: only "vellumora.db" (and its "-wal"/"-shm"), "voice_profile.json" and
// files below "recordings/" and "card_media/" are accepted, judged after "." and ".." are
// resolved; anything else refuses the whole archive and changes nothing. So do two entries for
// one file ("Duplicate entry in archive: ..."), an entry that would unpack to far more than it
// is packed, an archive that would not fit in the free space of the data folder's file system,
// and a database that is empty, cannot be read or fails SQLite's quick check (it is unpacked
// and checked in the staging folder before anything is moved). The current items go
// to a new ".pre_restore_{ts}" folder that is never reused. When `pool` is given it is
// quiesced (checkouts refused with kClosedForRestore) before any file is moved; the restored
// data takes effect at the next start. A restore killed while moving files is completed by
// finish_interrupted_restore at the next start.
[[nodiscard]] Result<RestoreOutcome> restore_backup(const std::filesystem::path& data,
                                                    const std::filesystem::path& archive,
                                                    db::DbPool* pool);

// To run at start, before the database is opened: completes a restore that stopped while moving
// files (its journal says which moves remain; the staged files are moved into place), then
// removes what killed backups and restores left behind (work folders, temporary archives and
// journals, staging folders of restores that never started moving, empty pre-restore folders).
// Never touches a pre-restore folder that holds anything.
[[nodiscard]] Result<void> finish_interrupted_restore(const std::filesystem::path& data);

}  // namespace vellumora::backup
