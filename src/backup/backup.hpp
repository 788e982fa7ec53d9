#pragma once
// The two backup commands' operations: a full backup of the data folder to a path the learner
// chose, and a restore from an archive (which takes effect at the next start). The archive
// format is in archive.hpp, the restore's steps in restore.hpp. Both block; call them from a
// command task.

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "backup/archive.hpp"
#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::backup {

struct RestoreResult {
    std::uint64_t entries_restored = 0;
    std::string previous_state_at;
    bool requires_restart = true;
};
void to_json(nlohmann::ordered_json& j, const RestoreResult& r);

// Checkpoint, then a full backup of the data folder to `dest` (write_backup). A destination in
// the data folder itself (the live database, the automatic backups) is refused with "A backup
// cannot be written inside Vellumora's own data folder ({data}); choose another place."
[[nodiscard]] Result<BackupResult> backup_create(const db::DbPool& pool,
                                                 const std::filesystem::path& dest);

// restore_backup of `src` over the data folder; `pool`, when given, is closed first and stays
// closed until the next start.
[[nodiscard]] Result<RestoreResult> backup_restore(db::DbPool* pool,
                                                   const std::filesystem::path& src);

}  // namespace vellumora::backup
