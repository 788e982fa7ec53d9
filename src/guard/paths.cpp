/*
 * Reads paths in two ways: as text, where segments are split and joined without touching the disk,
 * and through the file system, where links are followed and an error becomes an empty result. The
 * text side rests on lexically_normal, since the containment checks compare characters only and
 * expect its output. linked_tool_target joins both sides: it writes the given path and the opened
 * one relative to the working or home folder and reports a target when the two forms differ.
 */
#include "guard/paths.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/paths.hpp"

namespace vellumora::guard {
namespace {

namespace fs = std::filesystem;

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::size_t home_variable_length(std::string_view s) {
    if (s.starts_with("${HOME}")) return 7;
    // The character after the name decides: "$HOME/x" gives 5, while "$HOMEDIR" gives 0 because a
    // shell reads the longer name there.
    if (s.starts_with("$HOME") && (s.size() == 5 || !is_name_char(s[5]))) return 5;
    return 0;
}

std::string shell_working_folder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; joined as it is, it would put the folder directly under the
    // root.
    const std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    return lexically_normal(base + "/" + std::string(kShellWorkFolderName));
}

std::string guard_home() {
    std::string home = lexically_normal(home_dir());
    // With "/" as home, each absolute path would count as inside it, so callers get an empty
    // string and test for that.
    if (!home.starts_with('/') || home == "/") home.clear();
    return home;
}

std::string expand_home(std::string_view path, std::string_view home) {
    if (home.empty()) return std::string(path);
    if (path == "~" || path.starts_with("~/")) {
        return std::string(home) + std::string(path.substr(1));
    }
    if (const auto length = home_variable_length(path); length > 0) {
        return std::string(home) + std::string(path.substr(length));
    }
    return std::string(path);
}

std::string lexically_normal(std::string_view path) {
    std::vector<std::string_view> kept;
    std::string_view rest = path;
    for (;;) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (segment == "..") {
            // With nothing kept, ".." is dropped: "a/../../b" gives "b".
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    const bool absolute = path.starts_with('/');
    std::string joined;
    for (const auto segment : kept) {
        if (!joined.empty() || absolute) joined += '/';
        joined += segment;
    }
    // "/.." keeps no segment and gives "/", while "a/.." gives an empty string.
    if (joined.empty() && absolute) joined.push_back('/');
    return joined;
}

bool plain_relative(std::string_view relative) {
    if (relative.empty() || relative.starts_with('/')) return false;
    for (std::size_t start = 0;;) {
        const auto slash = relative.find('/', start);
        const auto segment =
            relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::string in_folder(std::string_view folder, std::string_view relative) {
    // The slower way also settles "..": "../x" in "/a/b" gives "/a/x", which lies outside the
    // folder.
    if (!folder.starts_with('/') || !plain_relative(relative)) {
        return lexically_normal(std::string(folder) + "/" + std::string(relative));
    }
    std::string out;
    out.reserve(folder.size() + 1 + relative.size());
    out += folder;
    if (folder != "/") out += '/';
    out += relative;
    return out;
}

std::string rooted(std::string_view path) {
    std::string normal = lexically_normal(path);
    if (!normal.starts_with('/')) normal.insert(0, 1, '/');
    return normal;
}

bool at_or_inside(std::string_view path, std::string_view folder) {
    if (folder.empty()) return false;
    if (folder == "/") return path.starts_with('/');
    // The "/" after the prefix keeps "/data2" from counting as inside "/data".
    return path == folder ||
           (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

std::string shown_path(std::string_view path, std::string_view home) {
    if (!home.empty() && at_or_inside(path, home)) {
        return "~" + std::string(path.substr(home.size()));
    }
    return std::string(path);
}

std::optional<fs::path> resolve_links(fs::path p) {
    std::error_code ec;
    for (int hops = 0; hops < 40; ++hops) {
        // canonical needs the whole path to exist, so the steps below deal with a missing file or
        // a dangling link.
        if (auto whole = fs::canonical(p, ec); !ec) return whole;
        const auto st = fs::symlink_status(p, ec);
        if (ec || !fs::is_symlink(st)) break;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) return std::nullopt;
        // A relative target counts from the link's own folder: "/a/l" leading to "../b/f" becomes
        // "/a/../b/f".
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    auto resolved = fs::weakly_canonical(p, ec);
    if (ec) return std::nullopt;
    return resolved;
}

std::optional<fs::path> resolve_tool_path(std::string_view path) {
    std::error_code ec;
    fs::path p(path);
    if (p.empty()) return std::nullopt;
    if (p.is_relative()) {
        const fs::path cwd = fs::current_path(ec);
        if (ec) return std::nullopt;
        p = cwd / p;
    }
    return resolve_links(p);
}

std::optional<LinkedTarget> linked_tool_target(std::string_view path) {
    const auto opened = resolve_tool_path(path);
    if (!opened) return std::nullopt;
    std::error_code ec;
    const fs::path given =
        fs::path(path).is_relative() ? fs::current_path(ec) / fs::path(path) : fs::path(path);
    if (ec) return std::nullopt;
    const std::string written = lexically_normal(given.string());
    const std::string home = guard_home();
    const std::string work = shell_working_folder();
    // A path in one of these folders, written from the folder on: a link that leads to the home
    // or the working folder itself changes nothing the learner would see.
    const auto relative_form = [](std::string_view p, std::string_view folder,
                                  std::string_view name) -> std::optional<std::string> {
        if (folder.empty() || !at_or_inside(p, folder)) return std::nullopt;
        return std::string(name) + std::string(p.substr(folder.size()));
    };
    const auto form = [&](std::string_view p, const std::string& h, const std::string& w) {
        // The working folder is tried first because it may itself lie inside the home, where "~"
        // would match too.
        if (auto in_work = relative_form(p, w, "{work}")) return *in_work;
        if (auto in_home = relative_form(p, h, "~")) return *in_home;
        return std::string(p);
    };
    const auto real = [](const std::string& folder) {
        if (folder.empty()) return folder;
        std::error_code e;
        // The target is already resolved, so the folders must be too; otherwise a home reached
        // through a link would make each path in it look redirected.
        const auto r = fs::weakly_canonical(folder, e);
        return e ? folder : lexically_normal(r.string());
    };
    const std::string target = lexically_normal(opened->string());
    if (form(written, home, work) == form(target, real(home), real(work))) return std::nullopt;
    return LinkedTarget{shown_path(target, real(home)), at_or_inside(written, work)};
}

}  // namespace vellumora::guard
