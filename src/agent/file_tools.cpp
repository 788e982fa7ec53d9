#include "agent/file_tools.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include <fmt/core.h>

#include "core/files.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/unique_fd.hpp"
#include "guard/paths.hpp"

namespace vellumora::agent {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kNotRegular = "not a regular file";

// The length of the sequence a lead byte starts (0 for a continuation or invalid byte).
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Where the last, possibly incomplete, sequence of `bytes` starts: bytes.size() when it ends on
// a character boundary.
std::size_t complete_prefix(std::string_view bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t need = sequence_length(c);
        return need > back ? n - back : n;
    }
    return n;
}

// The kernel's own folders: what they hold is the state of processes and devices (a process's
// environment with its secrets among it), not a user's files.
std::optional<std::string> system_folder_refusal(const fs::path& resolved) {
    for (std::string_view folder : {"/proc", "/sys", "/dev"}) {
        const std::string& p = resolved.native();
        if (p == folder ||
            (p.starts_with(folder) && p.size() > folder.size() && p[folder.size()] == '/')) {
            return fmt::format("{} is inside {}, a system folder the file tools do not open", p,
                               folder);
        }
    }
    return std::nullopt;
}

// "64 MiB", or the count of bytes for a bound that is no whole number of MiB.
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1 << 20;
    if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
    return fmt::format("{} bytes", bytes);
}

}  // namespace

Result<std::string> read_resolved_file(const fs::path& resolved, std::uint64_t max_bytes) {
    auto error = [](std::string_view text) { return fail(fmt::format("read error: {}", text)); };
    // Non-blocking, so a FIFO opens at once instead of waiting for a writer.
    UniqueFd fd(
        ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return error(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return error(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return error(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return error(kNotRegular);
    // A turn must not wait minutes on one file (a huge sparse one reads as zeros for ever).
    if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        return error(fmt::format("the file is too large ({} bytes, max {})", st.st_size,
                                 size_text(max_bytes)));
    }

    std::string kept;
    std::size_t kept_chars = 0;
    std::string pending;  // checked bytes are dropped; this holds the unchecked tail
    char buf[65536];
    std::uint64_t total = 0;
    for (;;) {
        // One byte past the bound is enough to know the file is too large.
        const std::uint64_t room = max_bytes - std::min(total, max_bytes);
        const ssize_t n = ::read(fd.get(), buf, room >= sizeof buf ? sizeof buf : room + 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return error(std::strerror(errno));
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        if (total > max_bytes) {
            return error(fmt::format("the file is too large (more than {})", size_text(max_bytes)));
        }
        pending.append(buf, static_cast<std::size_t>(n));
        const std::size_t cut = complete_prefix(pending);
        const std::string_view whole(pending.data(), cut);
        if (!is_valid_utf8(whole)) return error(kInvalidUtf8);
        if (kept_chars < kReadFileChars) {
            const std::string take = first_code_points(whole, kReadFileChars - kept_chars);
            kept += take;
            kept_chars += count_code_points(take);
        }
        pending.erase(0, cut);
    }
    if (!pending.empty()) return error(kInvalidUtf8);
    return kept;
}

Result<void> write_resolved_file(const fs::path& resolved, std::string_view content) {
    fs::perms perms = kNewFilePerms;
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) == 0) {
        // A link here was swapped in after the check: the rename below replaces the link
        // itself, never what it points at.
        if (S_ISDIR(st.st_mode)) return fail(Error(std::strerror(EISDIR)));
        if (S_ISREG(st.st_mode))
            perms = static_cast<fs::perms>(st.st_mode & 07777);
        else if (!S_ISLNK(st.st_mode))
            return fail(Error(std::string(kNotRegular)));
    } else if (errno != ENOENT) {
        return fail(Error(std::strerror(errno)));
    }
    return write_file_atomically(resolved, content, Durability::Plain, perms);
}

Result<std::string> read_file_tool(const PathArgs& args) {
    const auto resolved = guard::resolve_tool_path(args.path);
    if (!resolved) return fail(fmt::format("read error: {}", std::strerror(ENOENT)));
    if (auto refusal = system_folder_refusal(*resolved)) {
        return fail(fmt::format("read error: {}", *refusal));
    }
    return read_resolved_file(*resolved);
}

Result<std::string> write_file_tool(const WriteFileArgs& args) {
    const auto resolved = guard::resolve_tool_path(args.path);
    if (!resolved) return fail(fmt::format("write error: {}", std::strerror(ENOENT)));
    if (auto refusal = system_folder_refusal(*resolved)) {
        return fail(fmt::format("write error: {}", *refusal));
    }
    if (auto written = write_resolved_file(*resolved, args.content); !written) {
        return fail(fmt::format("write error: {}", written.error().text()));
    }
    return fmt::format("Written {} bytes to {}", args.content.size(), args.path);
}

}  // namespace vellumora::agent
