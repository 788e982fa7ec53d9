/*
 * Serialises changes to a store through flock on a lock file beside it. Both ways of taking the
 * lock open that file anew and hand the descriptor to a StoreLock, whose release or destructor
 * closes it. update_store holds such a lock around the caller's whole change.
 */
#include "core/store_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/text.hpp"

namespace vellumora {
namespace {

namespace fs = std::filesystem;

Error lock_error(const fs::path& lock, int err) {
    return Error("lock " + to_valid_utf8(lock.filename().native()) + ": " +
                 std::error_code(err, std::generic_category()).message());
}

}  // namespace

fs::path store_lock_path(const fs::path& store) {
    return store.parent_path() / ("." + store.filename().native() + ".lock");
}

Result<StoreLock> StoreLock::acquire(const fs::path& store) {
    const fs::path lock = store_lock_path(store);
    std::error_code ec;
    // A failure here is not reported by itself: the open below then fails and gives the error.
    if (!lock.parent_path().empty()) fs::create_directories(lock.parent_path(), ec);
    // O_CLOEXEC keeps the descriptor out of executed programs, where an inherited copy would hold
    // the lock on. O_NOFOLLOW refuses a symbolic link in the lock file's place.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return fail(lock_error(lock, errno));
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // close may change errno, so the cause is saved first.
        const int err = errno;
        ::close(fd);
        return fail(lock_error(lock, err));
    }
    return StoreLock(fd);
}

Result<StoreLock> StoreLock::try_acquire(const fs::path& store) {
    const fs::path lock = store_lock_path(store);
    std::error_code ec;
    if (!lock.parent_path().empty()) fs::create_directories(lock.parent_path(), ec);
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return fail(lock_error(lock, errno));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        // A lock held elsewhere is a normal outcome: the result is a success whose held() is
        // false.
        if (err == EWOULDBLOCK) return StoreLock(-1);
        return fail(lock_error(lock, err));
    }
    return StoreLock(fd);
}

StoreLock::StoreLock(StoreLock&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is dropped before the other's is taken over, or its descriptor
        // would leak.
        release();
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

StoreLock::~StoreLock() { release(); }

void StoreLock::release() {
    // Closing the only descriptor of the open file drops its lock.
    if (fd >= 0) ::close(std::exchange(fd, -1));
}

Result<void> update_store(const fs::path& store,
                          const std::function<Result<void>()>& read_change_write) {
    // The lock lives until this function returns, after the callback has finished.
    auto lock = TRY(StoreLock::acquire(store));
    return read_change_write();
}

}  // namespace vellumora
