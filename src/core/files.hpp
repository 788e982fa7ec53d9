#pragma once
// Replacing files so that nobody ever sees half of one: the new bytes go to a unique temporary
// name in the target's folder and are renamed over the target only once they are complete. On
// every failure path the temporary file is removed and the target is as it was; only a process
// killed between the two steps leaves a temporary file, under a name that starts with
// temporary_name_prefix(target's file name), so a clean-up can recognise it. Its writer holds a
// lock on it from its creation until it is renamed or removed; the system drops that lock when
// the writer's process ends, however it ends, which is how remove_abandoned_temporaries tells a
// leftover from a write in progress (in this process or another).
//
// Errors carry the system's description of what failed ("No space left on device"); callers say
// which file they were writing. One that a full disk caused also carries kDiskFullCode, which
// Error::wrap keeps, so that the caller at the top can say so whatever the text became on the
// way. Everything here blocks and is safe from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.hpp"

namespace vellumora {

// The code of an error that a full disk (or a used-up disk quota) caused.
inline constexpr std::string_view kDiskFullCode = "DiskFull";
// Whether `e` carries kDiskFullCode.
[[nodiscard]] bool is_disk_full(const Error& e);
// Whether the system error number `err` says the disk is full (ENOSPC, EDQUOT).
[[nodiscard]] bool is_disk_full_errno(int err);
// The system's description of `err` ("No space left on device"), with kDiskFullCode when
// is_disk_full_errno(err).
[[nodiscard]] Error system_error(int err);

enum class Durability {
    // Readers see the old file or the new one; after a power cut the new one may be lost.
    Plain,
    // Also survives a power cut once the call returns: the file's bytes are flushed before the
    // rename and the folder's entry after it.
    Synced,
};

// The permissions a new file asks for before the umask applies, as any program's files do.
inline constexpr std::filesystem::perms kNewFilePerms = std::filesystem::perms(0666);

// The error of a failed write of `file`: "write {file}: {cause}", keeping the cause's code, so a
// full disk is still told as such.
[[nodiscard]] Error write_error(const std::filesystem::path& file, const Error& cause);

// Replaces `path` with `bytes` as described above. The folder must exist; the new file gets
// `perms` (less the umask), whatever the old one had.
[[nodiscard]] Result<void> write_file_atomically(const std::filesystem::path& path,
                                                 std::string_view bytes, Durability durability,
                                                 std::filesystem::perms perms = kNewFilePerms);

// The start of every temporary name made for a target called `file_name`: "." + file_name +
// ".tmp-"; the rest is kTemporarySuffixLength random letters (a-z) and digits.
[[nodiscard]] std::string temporary_name_prefix(std::string_view file_name);
inline constexpr std::size_t kTemporarySuffixLength = 8;
// The file name a temporary file was made for, when `name` is exactly such a temporary name:
// "." + that name + ".tmp-" + kTemporarySuffixLength letters (a-z) or digits. None for any other
// name (a learner's ".notes.txt.tmp-1" among them).
[[nodiscard]] std::optional<std::string_view> temporary_target(std::string_view name);

// A file that some other writer fills through its path (a library, a copy), under a unique
// temporary name beside its target, then published. Destroying it unpublished removes the
// temporary file. Not copyable; one owner at a time.
class PendingFile {
  public:
    // Creates the empty temporary file (exclusively, so no other writer shares it). Fails when
    // the target's folder does not exist or cannot be written.
    [[nodiscard]] static Result<PendingFile> create(const std::filesystem::path& target,
                                                    std::filesystem::perms perms = kNewFilePerms);
    // The same with the temporary file in `folder` (which must be on the target's file system,
    // or publishing fails), named `prefix` followed by random letters and digits.
    [[nodiscard]] static Result<PendingFile> create_in(
        const std::filesystem::path& folder, std::string_view prefix,
        const std::filesystem::path& target, std::filesystem::perms perms = kNewFilePerms);
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    // The temporary file, for the writer.
    [[nodiscard]] const std::filesystem::path& path() const { return temp; }
    [[nodiscard]] const std::filesystem::path& target() const { return final_path; }

    // Renames the temporary file over the target (flushing both first with Synced). On failure
    // the temporary file is removed and the target is untouched. Once only.
    [[nodiscard]] Result<void> publish(Durability durability);
    // Removes the temporary file now.
    void discard();

  private:
    PendingFile(std::filesystem::path temp, std::filesystem::path target, int lock)
        : temp(std::move(temp)), final_path(std::move(target)), lock(lock) {}
    void release_lock();
    std::filesystem::path temp;
    std::filesystem::path final_path;
    int lock = -1;  // the open temporary file, holding its writer's lock
};

// The kill point (core/kill_points) between a complete temporary file and its rename, with the
// target's file name as its subject.
inline constexpr std::string_view kTemporaryWrittenPoint = "temporary-written";

// How long a temporary file must have lain unwritten before a clean-up may take it for a
// leftover: longer than a writer takes between its last write and its rename.
inline constexpr std::chrono::seconds kAbandonedAfter{2};

// Whether a store writes a file of this name (its last path component) in the folder it sweeps.
using StoreFiles = std::function<bool(std::string_view file_name)>;
// The StoreFiles of a store that writes exactly these names.
[[nodiscard]] StoreFiles store_files(std::initializer_list<std::string_view> names);

// Removes the temporary files in `folder` that the writers above made for the files `writes`
// accepts (temporary_target; regular files only, links left alone) that no writer holds and that
// were last written kAbandonedAfter or longer ago: what a process ended part-way through a write
// left behind. Any other file stays, whatever its name. The number removed; a folder that cannot
// be read removes nothing. Each whole-file store runs it on its folder, with its own names, when
// the program first opens the store.
std::size_t remove_abandoned_temporaries(const std::filesystem::path& folder,
                                         const StoreFiles& writes);

// Copies the bytes of the regular file `from` into the file `to` (made or emptied first). On
// failure the system's error for the step that failed (system_error), and `to` may hold part of
// the bytes: copy into a PendingFile's path.
[[nodiscard]] Result<void> copy_file_bytes(const std::filesystem::path& from,
                                           const std::filesystem::path& to);

// Renames `from` to `to` only when nothing is called `to` yet (std::errc::file_exists then),
// also on file systems without an exclusive rename. Empty on success.
[[nodiscard]] std::error_code rename_no_replace(const std::filesystem::path& from,
                                                const std::filesystem::path& to);

// fsync of a file's bytes or a folder's entries; failures are ignored (nothing more can be done
// about them than the write's own checks already did).
void sync_file(const std::filesystem::path& file);
void sync_folder(const std::filesystem::path& folder);

// The bytes of a regular file (links followed) of at most `limit` bytes, read through the one
// descriptor that was checked (a pipe or a device is never read from). Fails with "not a regular
// file", "larger than {limit} bytes" or the system's text ("No such file or directory").
[[nodiscard]] Result<std::string> read_regular_file(const std::filesystem::path& path,
                                                    std::uintmax_t limit);
// The first `count` bytes of a regular file (all of it when shorter), as above.
[[nodiscard]] Result<std::string> read_regular_file_prefix(const std::filesystem::path& path,
                                                           std::size_t count);

// Moves a file the program could not use out of the way, to "{name}.damaged-{ms}" beside it, so
// that writing a fresh one cannot destroy what it held. The new path, or the system's error.
[[nodiscard]] Result<std::filesystem::path> set_aside_damaged_file(
    const std::filesystem::path& file, std::int64_t now_ms);

// Whether the metadata of `path` can be read, links followed: false for a missing file, a broken
// link or a folder that may not be searched.
[[nodiscard]] bool metadata_readable(const std::filesystem::path& path);
// Whether anything is called `path`, a link counting as itself (broken or not).
[[nodiscard]] bool exists_no_follow(const std::filesystem::path& path);

// What tells one version of a file from the next without reading it: which file the name holds
// and its size and change times, a link counting as itself. A file replaced whole (as above)
// is another file, so a replacement shows even when its size and times match the old one's.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileVersion&) const = default;
};
// The version of what `path` names now; none when nothing does (or its metadata is unreadable).
[[nodiscard]] std::optional<FileVersion> file_version(const std::filesystem::path& path);

// A new folder at `first_choice`, or, when that name is taken, at first_choice + "_2", "_3", ...
// (up to 9999); never an existing folder. Its path, or the system's error.
[[nodiscard]] Result<std::filesystem::path> create_fresh_folder(
    const std::filesystem::path& first_choice);

}  // namespace vellumora
