#include "backup/backup.hpp"

#include <fmt/format.h>

#include "backup/restore.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

namespace vellumora::backup {

void to_json(OrderedJson& j, const RestoreResult& r) {
    j = OrderedJson::object();
    j["entries_restored"] = r.entries_restored;
    j["previous_state_at"] = r.previous_state_at;
    j["requires_restart"] = r.requires_restart;
}

namespace {

// Whether `dest` (links resolved, as far as it exists) is the data folder or lies below it: the
// live database, its log, the automatic backups, the work folders.
bool inside_data_folder(const std::filesystem::path& dest, const std::filesystem::path& data) {
    std::error_code ec;
    const auto folder = std::filesystem::canonical(data, ec);
    if (ec) return false;
    const auto target = std::filesystem::weakly_canonical(std::filesystem::absolute(dest, ec), ec);
    if (ec) return false;
    auto t = target.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++t) {
        if (t == target.end() || *t != *f) return false;
    }
    return true;
}

}  // namespace

Result<BackupResult> backup_create(const db::DbPool& pool, const std::filesystem::path& dest) {
    auto data = TRY(resolve_app_data_dir());
    // Writing there would replace the program's own files (the database itself) with the
    // archive.
    if (!dest.empty() && inside_data_folder(dest, data)) {
        return fail(fmt::format(
            "A backup cannot be written inside Vellumora's own data folder ({}); choose another "
            "place.",
            to_valid_utf8(data.native())));
    }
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
