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

Result<void> write_cache_file(const std::filesystem::path& path, std::string_view bytes) {
    // ".<name>.tmp-XXXXXX": hidden, and unique per writer.
    std::string name(1, '.');
    name.append(path.filename().string()).append(".tmp-XXXXXX");
    std::string tmpl = (path.parent_path() / name).string();
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return fail(errno_text(errno));
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return fail(errno_text(err));
    };
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpl.c_str());
        return fail(errno_text(err));
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmpl.c_str());
        return fail(errno_text(err));
    }
    return {};
}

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
