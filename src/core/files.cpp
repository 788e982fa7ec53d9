#include "core/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/kill_points.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace vellumora {
namespace {

namespace fs = std::filesystem;

Error os_error(int err) { return system_error(err); }

fs::path folder_of(const fs::path& p) {
    fs::path folder = p.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Eight random letters and digits; the exclusive create below makes collisions harmless.
std::string random_suffix() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 rng([] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^
               static_cast<std::uint64_t>(::getpid());
    }());
    std::string out(kTemporarySuffixLength, 'a');
    for (char& c : out) c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
    return out;
}

// Creates a new, empty file named `prefix` + random letters in `folder`; its descriptor (or -1)
// and its path.
std::pair<int, fs::path> create_temporary_in(const fs::path& folder, std::string_view prefix,
                                             fs::perms perms, int& err) {
    const auto mode = static_cast<mode_t>(perms & fs::perms::mask);
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path temp = folder / (std::string(prefix) + random_suffix());
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            // Held until the descriptor closes: the mark of a write in progress. A file system
            // without locks leaves the file unmarked, and a clean-up then waits for its age.
            (void)::flock(fd, LOCK_EX | LOCK_NB);
            return {fd, std::move(temp)};
        }
        if (errno != EEXIST) {
            err = errno;
            return {-1, {}};
        }
    }
    err = EEXIST;
    return {-1, {}};
}

// Creates a new, empty temporary file beside `target`.
std::pair<int, fs::path> create_temporary(const fs::path& target, fs::perms perms, int& err) {
    return create_temporary_in(target.parent_path(),
                               temporary_name_prefix(target.filename().native()), perms, err);
}

int write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

void remove_quietly(const fs::path& p) {
    std::error_code ignored;
    fs::remove(p, ignored);
}

void sync_path(const fs::path& p, int flags) {
    const int fd = ::open(p.c_str(), flags | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

bool is_disk_full(const Error& e) { return e.code() == kDiskFullCode; }

bool is_disk_full_errno(int err) { return err == ENOSPC || err == EDQUOT; }

Error system_error(int err) {
    std::string text = std::error_code(err, std::generic_category()).message();
    if (is_disk_full_errno(err)) return Error(std::string(kDiskFullCode), std::move(text));
    return Error(std::move(text));
}

Error write_error(const fs::path& file, const Error& cause) {
    return Error::wrap(fmt::format("write {}", to_valid_utf8(file.native())), cause);
}

std::string temporary_name_prefix(std::string_view file_name) {
    std::string out = ".";
    out += file_name;
    out += ".tmp-";
    return out;
}

Result<void> write_file_atomically(const fs::path& path, std::string_view bytes,
                                   Durability durability, fs::perms perms) {
    int err = 0;
    auto [fd, temp] = create_temporary(path, perms, err);
    if (fd < 0) return fail(os_error(err));
    err = write_all(fd, bytes);
    if (err == 0 && durability == Durability::Synced && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        remove_quietly(temp);
        return fail(os_error(err));
    }
    kill_point(kTemporaryWrittenPoint, path.filename().native());
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
        remove_quietly(temp);
        return fail(os_error(err));
    }
    if (durability == Durability::Synced) sync_folder(folder_of(path));
    return {};
}

Result<PendingFile> PendingFile::create(const fs::path& target, fs::perms perms) {
    int err = 0;
    auto [fd, temp] = create_temporary(target, perms, err);
    if (fd < 0) return fail(os_error(err));
    return PendingFile(std::move(temp), target, fd);
}

Result<PendingFile> PendingFile::create_in(const fs::path& folder, std::string_view prefix,
                                           const fs::path& target, fs::perms perms) {
    int err = 0;
    auto [fd, temp] = create_temporary_in(folder, prefix, perms, err);
    if (fd < 0) return fail(os_error(err));
    return PendingFile(std::move(temp), target, fd);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : temp(std::exchange(other.temp, {})),
      final_path(std::move(other.final_path)),
      lock(std::exchange(other.lock, -1)) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        discard();
        temp = std::exchange(other.temp, {});
        final_path = std::move(other.final_path);
        lock = std::exchange(other.lock, -1);
    }
    return *this;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::release_lock() {
    if (lock >= 0) ::close(lock);
    lock = -1;
}

void PendingFile::discard() {
    if (!temp.empty()) remove_quietly(temp);
    temp.clear();
    release_lock();
}

Result<void> PendingFile::publish(Durability durability) {
    if (temp.empty()) return fail(os_error(ENOENT));
    if (durability == Durability::Synced) sync_file(temp);
    kill_point(kTemporaryWrittenPoint, final_path.filename().native());
    if (::rename(temp.c_str(), final_path.c_str()) != 0) {
        const int err = errno;
        discard();
        return fail(os_error(err));
    }
    temp.clear();
    release_lock();
    if (durability == Durability::Synced) sync_folder(folder_of(final_path));
    return {};
}

std::optional<std::string_view> temporary_target(std::string_view name) {
    constexpr std::string_view kMark = ".tmp-";
    if (name.size() < 2 + kMark.size() + kTemporarySuffixLength || name.front() != '.') {
        return std::nullopt;
    }
    const std::string_view suffix = name.substr(name.size() - kTemporarySuffixLength);
    for (char c : suffix) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
    }
    const std::string_view rest = name.substr(0, name.size() - kTemporarySuffixLength);
    if (!rest.ends_with(kMark)) return std::nullopt;
    return rest.substr(1, rest.size() - 1 - kMark.size());
}

StoreFiles store_files(std::initializer_list<std::string_view> names) {
    return [names = std::vector<std::string>(names.begin(), names.end())](std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
}

std::size_t remove_abandoned_temporaries(const fs::path& folder, const StoreFiles& writes) {
    std::size_t removed = 0;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().native();
        const auto target = temporary_target(name);
        if (!target || !writes(*target)) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        std::error_code age_ec;
        const auto written = fs::last_write_time(path, age_ec);
        // Taking the writer's lock proves there is no writer; it is held through the removal.
        if (regular && !age_ec && now - written >= kAbandonedAfter &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    return removed;
}

Result<void> copy_file_bytes(const fs::path& from, const fs::path& to) {
    const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in) return fail(os_error(errno));
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return fail(os_error(errno));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out) return fail(os_error(errno));
    // The kernel copies (or shares the blocks) where it can. Either way a short copy reports why
    // it stopped, which the standard library's copy does not: it says "Input/output error" for a
    // full disk.
    bool kernel_copy = true;
    for (;;) {
        ssize_t n = 0;
        if (kernel_copy) {
            n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, std::size_t{1} << 30, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernel_copy = false;
                continue;
            }
        } else {
            char buffer[1 << 16];
            n = ::read(in.get(), buffer, sizeof buffer);
            if (n > 0) {
                const int err = write_all(out.get(), std::string_view(buffer, n));
                if (err != 0) return fail(os_error(err));
            }
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(os_error(errno));
        if (n == 0) break;
    }
    if (::close(out.release()) != 0) return fail(os_error(errno));
    return {};
}

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // File systems without the exclusive rename: a hard link refuses an existing name too.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return {};
        }
        err = errno;
    }
    return std::error_code(err, std::generic_category());
}

void sync_file(const fs::path& file) { sync_path(file, 0); }

void sync_folder(const fs::path& folder) { sync_path(folder, O_DIRECTORY); }

bool metadata_readable(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool exists_no_follow(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<FileVersion> file_version(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    auto ns = [](const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    return FileVersion{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

Result<fs::path> create_fresh_folder(const fs::path& first_choice) {
    for (int k = 1; k < 10'000; ++k) {
        fs::path p = first_choice;
        if (k > 1) p += fmt::format("_{}", k);
        if (::mkdir(p.c_str(), 0755) == 0) return p;
        if (errno != EEXIST) return fail(os_error(errno));
    }
    return fail(os_error(EEXIST));
}

namespace {

// A descriptor of a regular file opened for reading, with its size.
struct OpenedFile {
    int fd = -1;
    std::uintmax_t size = 0;
    OpenedFile() = default;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile() {
        if (fd >= 0) ::close(fd);
    }
};

Result<void> open_regular(const fs::path& path, OpenedFile& out) {
    // Non-blocking, so that opening a pipe with no writer does not hang; the flag is dropped
    // once the file is known to be regular.
    out.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (out.fd < 0) return fail(std::error_code(errno, std::generic_category()).message());
    struct stat st {};
    if (::fstat(out.fd, &st) != 0) {
        return fail(std::error_code(errno, std::generic_category()).message());
    }
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    const int flags = ::fcntl(out.fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(out.fd, F_SETFL, flags & ~O_NONBLOCK);
    out.size = static_cast<std::uintmax_t>(st.st_size);
    return {};
}

// Up to `count` bytes from the descriptor, in pieces, so that a large `count` costs nothing on
// a small file.
Result<std::string> read_up_to(int fd, std::size_t count) {
    std::string bytes;
    char piece[65536];
    while (bytes.size() < count) {
        const std::size_t want = std::min(sizeof piece, count - bytes.size());
        const ssize_t n = ::read(fd, piece, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::error_code(errno, std::generic_category()).message());
        }
        if (n == 0) break;
        bytes.append(piece, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace

Result<std::string> read_regular_file(const fs::path& path, std::uintmax_t limit) {
    OpenedFile f;
    TRY(open_regular(path, f));
    if (f.size > limit) return fail(fmt::format("larger than {} bytes", limit));
    // One byte past the limit tells a file that grew since it was checked.
    auto bytes = TRY(read_up_to(f.fd, static_cast<std::size_t>(limit) + 1));
    if (bytes.size() > limit) return fail(fmt::format("larger than {} bytes", limit));
    return bytes;
}

Result<std::string> read_regular_file_prefix(const fs::path& path, std::size_t count) {
    OpenedFile f;
    TRY(open_regular(path, f));
    return read_up_to(f.fd, count);
}

Result<fs::path> set_aside_damaged_file(const fs::path& file, std::int64_t now_ms) {
    fs::path target = file;
    target += fmt::format(".damaged-{}", now_ms);
    if (auto ec = rename_no_replace(file, target)) return fail(ec.message());
    return target;
}

}  // namespace vellumora
