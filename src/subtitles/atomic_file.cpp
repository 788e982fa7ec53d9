/*
 * Replaces a file by writing all bytes to a new temporary file beside it, syncing that to disk,
 * and renaming it over the target. A failing step removes the temporary file and returns the
 * system's error text.
 */
#include "subtitles/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace vellumora::subtitles {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

Result<void> write_file_replacing(const std::filesystem::path& path, std::string_view bytes) {
    // Process id and counter keep names apart: process 41 writing a.png twice uses
    // .a.png.41-0.tmp, then .a.png.41-1.tmp. The shared folder keeps the rename within one
    // directory.
    static std::atomic<unsigned> counter{0};
    const auto tmp = path.parent_path() /
                     fmt::format(".{}.{}-{}.tmp", path.filename().string(), ::getpid(), counter++);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail(errno_text(errno));
    // Takes the error number by value, because close and unlink may overwrite errno.
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(errno_text(err));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        // A write may take fewer bytes than asked, so the loop continues from where it stopped.
        done += static_cast<std::size_t>(n);
    }
    // Must come before the rename, or a crash could leave the final name on data that never
    // reached the disk.
    if (::fsync(fd) != 0) return abandon(errno);
    // A failed close is not sent through abandon, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return fail(errno_text(err));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return fail(errno_text(err));
    }
    return {};
}

}  // namespace vellumora::subtitles
