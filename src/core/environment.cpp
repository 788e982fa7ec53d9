#include "core/environment.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

extern char** environ;

namespace vellumora {
namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool secret_name(std::string_view name) {
    const std::string up = upper(name);
    for (std::string_view part : {"TOKEN", "SECRET", "PASSWORD", "PASSWD", "PASSPHRASE",
                                  "CREDENTIAL", "APIKEY", "PRIVATE"}) {
        if (up.find(part) != std::string::npos) return true;
    }
    std::size_t start = 0;
    while (start < up.size()) {
        std::size_t end = start;
        while (end < up.size() && std::isalnum(static_cast<unsigned char>(up[end]))) ++end;
        const std::string_view word(up.data() + start, end - start);
        for (std::string_view w : {"KEY", "PAT", "PASS", "PW", "AUTH", "COOKIE"}) {
            if (word == w) return true;
        }
        start = end + 1;
    }
    return false;
}

// "scheme://user:password@host...": a non-empty password before the first "@" of the authority.
bool address_with_password(std::string_view value) {
    const std::size_t scheme_end = value.find("://");
    if (scheme_end == std::string_view::npos) return false;
    std::string_view authority = value.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return false;
    const std::size_t colon = authority.substr(0, at).find(':');
    return colon != std::string_view::npos && colon + 1 < at;
}

// env_start and env_end of /proc/self/stat (its fields 50 and 51).
std::optional<std::pair<std::uintptr_t, std::uintptr_t>> start_block() {
    const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string stat;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            stat.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    // The fields after the name, which may hold any character: the third field comes first.
    std::size_t pos = stat.rfind(')');
    if (pos == std::string::npos) return std::nullopt;
    ++pos;
    std::array<std::uintptr_t, 2> bounds{};
    for (int field = 3; field <= 51; ++field) {
        while (pos < stat.size() && stat[pos] == ' ') ++pos;
        const std::size_t end = std::min(stat.find(' ', pos), stat.size());
        if (field >= 50) {
            auto& slot = bounds[static_cast<std::size_t>(field - 50)];
            const auto [p, ec] = std::from_chars(stat.data() + pos, stat.data() + end, slot);
            if (ec != std::errc() || p != stat.data() + end) return std::nullopt;
        }
        if (end >= stat.size() && field < 51) return std::nullopt;
        pos = end;
    }
    if (bounds[0] == 0 || bounds[1] <= bounds[0]) return std::nullopt;
    return std::pair{bounds[0], bounds[1]};
}

// The program's environment once it left the start-up block. Never freed: getenv may run until
// the very end of the program, static destruction included.
struct Sealed {
    char* copies = nullptr;
    char** entries = nullptr;
};
Sealed sealed;

}  // namespace

bool is_secret_variable(std::string_view entry) {
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return false;
    return secret_name(entry.substr(0, eq)) || address_with_password(entry.substr(eq + 1));
}

std::vector<std::string> inherited_environment(char** env) {
    std::vector<std::string> out;
    for (char** e = env; e && *e; ++e) {
        if (!is_secret_variable(*e)) out.emplace_back(*e);
    }
    return out;
}

bool seal_start_environment() {
    if (sealed.entries != nullptr) return true;
    const auto block = start_block();
    if (!block) return false;
    const auto [start, end] = *block;
    auto in_block = [&](const char* p) {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        return at >= start && at < end;
    };
    std::size_t count = 0;
    std::size_t bytes = 0;
    while (environ && environ[count]) {
        if (in_block(environ[count])) bytes += std::strlen(environ[count]) + 1;
        ++count;
    }
    // One block for the copies and one array, held here for the program's life: a later
    // setenv may give environ another array, and the copies must stay wherever they are used.
    sealed.copies = new char[bytes + 1];
    sealed.entries = new char*[count + 1];
    char* next = sealed.copies;
    for (std::size_t i = 0; i < count; ++i) {
        char* entry = environ[i];
        if (in_block(entry)) {
            const std::size_t size = std::strlen(entry) + 1;
            std::memcpy(next, entry, size);
            entry = next;
            next += size;
        }
        sealed.entries[i] = entry;
    }
    sealed.entries[count] = nullptr;
    environ = sealed.entries;
    ::explicit_bzero(reinterpret_cast<void*>(start), end - start);
    return true;
}

std::optional<std::int64_t> environment_integer(const char* name, std::int64_t least,
                                                std::int64_t most) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    const std::string_view text(value);
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < least || n > most) {
        return std::nullopt;
    }
    return n;
}

}  // namespace vellumora
