/*
 * Makes, holds and clears private temporary folders. PrivateFolder::create makes the folder,
 * place_marker puts a locked marker into it, and the object then owns both the path and the
 * marker's descriptor until its destructor lets them go. remove_abandoned_private_folders looks at
 * the same lock from the other side: a marker it can lock is held by nobody, so that folder may be
 * removed.
 */
#include "core/private_folder.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace vellumora {
namespace {

namespace fs = std::filesystem;

Error cannot_make(std::string_view why) {
    return Error("cannot make a private temporary folder: " + std::string(why));
}

// The marker appears already locked: it is made and locked under a name of its own, then renamed,
// so a clean-up never finds it unheld while its folder is in use.
Result<int> place_marker(const fs::path& dir) {
    std::string pattern = (dir / ".in-use-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return fail(cannot_make(std::strerror(errno)));
    // The lock belongs to the open file and not to its name, so it survives the rename.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(pattern.c_str(), (dir / kInUseMarker).c_str()) != 0) {
        // Kept first, because close may change errno.
        const int err = errno;
        ::close(fd);
        return fail(cannot_make(std::strerror(err)));
    }
    return fd;
}

}  // namespace

Result<PrivateFolder> PrivateFolder::create(std::string_view purpose) {
    std::error_code ec;
    const auto base = fs::temp_directory_path(ec);
    if (ec) return fail(cannot_make(ec.message()));
    // mkdtemp makes the folder with mode 0700.
    std::string pattern =
        (base / (std::string(kPrivateFolderPrefix) + std::string(purpose) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return fail(cannot_make(std::strerror(errno)));
    auto lock = place_marker(pattern);
    if (!lock) {
        // No PrivateFolder exists yet whose destructor would remove the folder. The caller gets
        // the marker's error, whatever this removal answers.
        fs::remove_all(pattern, ec);
        return std::unexpected(lock.error());
    }
    return PrivateFolder(std::move(pattern), *lock);
}

// The source keeps an empty path and -1, so its destructor neither removes the folder nor closes
// the lock.
PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : dir(std::exchange(other.dir, {})), lock(std::exchange(other.lock, -1)) {}

PrivateFolder::~PrivateFolder() {
    // The folder goes before the lock does; in the other order a clean-up could lock the marker
    // while the removal is still under way.
    if (!dir.empty()) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    if (lock >= 0) ::close(lock);
}

std::size_t remove_abandoned_private_folders() {
    std::error_code ec;
    const auto base = fs::temp_directory_path(ec);
    if (ec) return 0;
    std::size_t removed = 0;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& dir = it->path();
        if (!dir.filename().native().starts_with(kPrivateFolderPrefix)) continue;
        struct stat st {};
        // lstat does not follow links, so a symbolic link with the right prefix is skipped, as is
        // another user's folder.
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
            continue;
        }
        const int fd =
            ::open((dir / kInUseMarker).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // This also passes over a folder that create has made but not yet marked.
        if (fd < 0) continue;
        // Holding the lock through the removal keeps a second clean-up off the same folder.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code gone;
            if (fs::remove_all(dir, gone) > 0 && !gone) ++removed;
        }
        ::close(fd);
    }
    return removed;
}

}  // namespace vellumora
