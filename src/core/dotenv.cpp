#include "core/dotenv.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/process.hpp"
#include "core/text.hpp"

namespace vellumora {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool valid_key(std::string_view key) {
    auto alpha = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    if (key.empty() || !alpha(key.front())) return false;
    for (char c : key.substr(1)) {
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '.') return false;
    }
    return true;
}

// What may follow a closing quote: blanks, then nothing or a comment.
bool only_comment(std::string_view rest) {
    rest = trim_blanks(rest);
    return rest.empty() || rest.front() == '#';
}

std::optional<std::string> parse_value(std::string_view raw) {
    std::string_view v = trim_blanks(raw);
    if (!v.empty() && v.front() == '\'') {
        auto close = v.find('\'', 1);
        if (close == std::string_view::npos || !only_comment(v.substr(close + 1))) return {};
        return std::string(v.substr(1, close - 1));
    }
    if (!v.empty() && v.front() == '"') {
        std::string out;
        for (std::size_t i = 1; i < v.size(); ++i) {
            char c = v[i];
            if (c == '"') {
                if (!only_comment(v.substr(i + 1))) return {};
                return out;
            }
            if (c == '\\' && i + 1 < v.size()) {
                char next = v[++i];
                switch (next) {
                    case 'n':
                        out += '\n';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case '"':
                    case '\\':
                    case '$':
                        out += next;
                        break;
                    default:
                        out += '\\';
                        out += next;
                }
                continue;
            }
            out += c;
        }
        return {};  // unterminated
    }
    // Unquoted: a "#" starts a comment only after a blank, so "a#b" keeps its "#".
    for (std::size_t i = 1; i < raw.size(); ++i) {
        if (raw[i] == '#' && is_blank(raw[i - 1])) {
            raw = raw.substr(0, i);
            break;
        }
    }
    return std::string(trim_blanks(raw));
}

std::optional<std::pair<std::string, std::string>> parse_line(std::string_view line) {
    constexpr std::string_view kExport = "export";
    if (line.starts_with(kExport) && line.size() > kExport.size() &&
        is_blank(line[kExport.size()])) {
        line = trim_blanks(line.substr(kExport.size()));
    }
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    std::string_view key = trim_blanks(line.substr(0, eq));
    if (!valid_key(key)) return {};
    auto value = parse_value(line.substr(eq + 1));
    if (!value) return {};
    return std::pair{std::string(key), std::move(*value)};
}

// The content of a regular file; none for anything else. Opened without blocking, so a FIFO
// named ".env" cannot stall the start.
std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return {};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return read_fd_all(fd.get());
}

void apply_env_file(const std::filesystem::path& path, std::vector<std::string>& names) {
    auto text = read_regular_file(path);
    if (!text) return;
    for (const auto& [key, value] : parse_env_text(*text).entries) {
        ::setenv(key.c_str(), value.c_str(), 0);
        if (std::find(names.begin(), names.end(), key) == names.end()) names.push_back(key);
    }
}

// Like the environment it describes, this belongs to the process, not to one App: it is
// written at start, before any thread exists, and only read afterwards.
struct LoadedNames {
    std::mutex lock;
    std::vector<std::string> names;
};
LoadedNames loaded;

}  // namespace

EnvFileText parse_env_text(std::string_view text) {
    EnvFileText result;
    std::size_t number = 0;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_blanks(line);
        if (line.empty() || line.front() == '#') continue;
        auto entry = parse_line(line);
        if (!entry) {
            result.malformed = true;
            result.malformed_line = number;
            break;
        }
        result.entries.push_back(std::move(*entry));
    }
    return result;
}

std::vector<std::string> load_env_files(const std::filesystem::path& cwd) {
    std::vector<std::string> names;
    apply_env_file(cwd / "src" / ".env", names);

    std::error_code ec;
    std::filesystem::path dir = std::filesystem::absolute(cwd, ec);
    if (ec) dir = cwd;
    for (;;) {
        auto candidate = dir / ".env";
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                apply_env_file(candidate, names);
                break;
            }
        } else if (errno != ENOENT) {
            break;
        }
        auto parent = dir.parent_path();
        if (parent.empty() || parent == dir) break;
        dir = std::move(parent);
    }
    std::scoped_lock guard(loaded.lock);
    loaded.names = names;
    return names;
}

std::vector<std::string> loaded_env_names() {
    std::scoped_lock guard(loaded.lock);
    return loaded.names;
}

bool env_files_enabled() {
#ifdef VELLUMORA_DEVELOPMENT
    return true;
#else
    const char* dev = std::getenv("VELLUMORA_DEV");
    return dev != nullptr && std::string_view(dev) == "1";
#endif
}

std::vector<std::string> load_env_files_if_enabled(const std::filesystem::path& cwd) {
    if (!env_files_enabled()) return {};
    return load_env_files(cwd);
}

}  // namespace vellumora
