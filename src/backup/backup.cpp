#include "backup/backup.hpp"

#include <fmt/format.h>

#include "backup/restore.hpp"
#include "core/files.hpp"
#include "core/json.hpp"

namespace vellumora::backup {

void to_json(OrderedJson& j, const RestoreResult& r) {
    j = OrderedJson::object();
    j["entries_restored"] = r.entries_restored;
    j["previous_state_at"] = r.previous_state_at;
    j["requires_restart"] = r.requires_restart;
}

Result<BackupResult> backup_create(const db::DbPool& pool, const std::filesystem::path& dest) {
    auto data = TRY(resolve_app_data_dir());
    if (auto r = checkpoint_wal(pool); !r) {
        return fail(fmt::format("DB checkpoint failed: {}", r.error().text()));
    }
    if (!metadata_readable(data / kDatabaseName)) return fail("vellumora.db not found");
    return write_backup(data, dest, true);
}

Result<RestoreResult> backup_restore(db::DbPool* pool, const std::filesystem::path& src) {
    auto data = TRY(resolve_app_data_dir());
    auto done = TRY(restore_backup(data, src, pool));
    RestoreResult r;
    r.entries_restored = done.files;
    r.previous_state_at = done.pre_restore.string();
    r.requires_restart = true;
    return r;
}

}  // namespace vellumora::backup
