/*
 * Reads cache files at given offsets and removes temporary files left by unfinished writes. A
 * reader keeps one descriptor open for its lifetime and records a failed open in its error field,
 * while the sweep looks exactly one folder level below the cache root and ignores entries it
 * cannot examine.
 */
#include "media/cache_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/files.hpp"

namespace vellumora::media {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

CacheReader::CacheReader(const std::filesystem::path& path)
    : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd < 0) error = errno_text(errno);
}

CacheReader::~CacheReader() {
    if (fd >= 0) ::close(fd);
}

// pread may return fewer bytes than asked, so the loop continues until n are read. It takes its
// own offset and leaves the descriptor's position alone, so reads do not depend on each other.
// Reaching the end first is an error, and the buffer may then be partly filled.
Result<void> CacheReader::read_at(char* into, std::size_t n, std::uint64_t offset) const {
    while (n > 0) {
        const ssize_t got = ::pread(fd, into, n, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        if (got == 0) return fail(std::string(kShortRead));
        into += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return {};
}

Result<std::uint64_t> CacheReader::size() const {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno_text(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

bool CacheReader::holds(std::uint64_t offset, std::uint64_t n) const {
    auto s = size();
    // Subtracting after the first comparison avoids the overflow that offset + n could cause: with
    // size 100 and offset 90, at most 10 bytes are held.
    return s && offset <= *s && n <= *s - offset;
}

namespace {

// The cache is the program's own folder, whose every file its writers name: any temporary name
// they make is theirs.
bool is_leftover_name(std::string_view name) {
    if (temporary_target(name)) return true;
    return name.starts_with("scrub.") && name.ends_with(".jpg.tmp");
}

}  // namespace

std::size_t sweep_cache_leftovers(const std::filesystem::path& media_cache,
                                  std::filesystem::file_time_type now) {
    namespace fs = std::filesystem;
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator items(media_cache, ec), end; !ec && items != end;
         items.increment(ec)) {
        if (!items->is_directory(ec) || items->is_symlink(ec)) continue;
        // A separate error code keeps a folder that cannot be listed from ending the outer walk.
        std::error_code inner;
        for (fs::directory_iterator files(items->path(), inner); !inner && files != end;
             files.increment(inner)) {
            const fs::path& path = files->path();
            std::error_code e;
            if (!is_leftover_name(path.filename().native()) ||
                !fs::is_regular_file(fs::symlink_status(path, e))) {
                continue;
            }
            const auto written = fs::last_write_time(path, e);
            // A recent temporary file may belong to a write still in progress, so only those at
            // least kLeftoverAge old are removed.
            if (e || now - written < kLeftoverAge) continue;
            if (fs::remove(path, e)) ++removed;
        }
    }
    return removed;
}

}  // namespace vellumora::media
