#include "media/cache_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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
    return s && offset <= *s && n <= *s - offset;
}

}  // namespace vellumora::media
