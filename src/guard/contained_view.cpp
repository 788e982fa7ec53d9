/*
 * Decides whether a path is to be hidden and why: application data in the home, a key file, or
 * system state closed to other users. home_layout gathers the home, the moved XDG folders and the
 * usual folders; the later checks take that layout instead of reading the environment again.
 * contained_hides asks them in turn: the path's place below the home, key files, links in the
 * home, and last, for root, permission bits. Paths must be absolute, normal and resolved the same
 * way as the layout, because they are compared component by component without following links.
 */
#include "guard/contained_view.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/unique_fd.hpp"

namespace vellumora::guard {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPrivateKeyReadBytes = 64 * 1024;

fs::path normal(const fs::path& p) {
    fs::path out = p.lexically_normal();
    // lexically_normal keeps a trailing slash as an empty last component, and "/a/b/" would then
    // not hold "/a/b" in within. The root has no relative part and stays as it is.
    if (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
    return out;
}

fs::path resolved_or_normal(const fs::path& p, bool resolve) {
    if (!resolve) return normal(p);
    std::error_code ec;
    // Follows links in the part of the path that exists and accepts a missing rest, so a folder
    // not yet created still resolves.
    fs::path out = fs::weakly_canonical(p, ec);
    return ec ? normal(p) : normal(out);
}

// True when `inner` is `outer` or lies below it (both normal and absolute).
bool within(const fs::path& inner, const fs::path& outer) {
    auto o = outer.begin();
    auto i = inner.begin();
    // Whole components are compared, so "/srv/ab" is not below "/srv/a". An empty outer would hold
    // every path, which is why below_home and owner_only test for an empty home first.
    for (; o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

std::string relative_text(const fs::path& inner, const fs::path& outer) {
    // lexically_relative would give "." here, but callers expect empty text for the folder itself.
    if (inner == outer) return {};
    return inner.lexically_relative(outer).string();
}

// The value of one user-dirs.dirs line `NAME="..."` for `name`, if that is the line's.
std::optional<std::string> user_dir_value(std::string_view line, std::string_view name) {
    if (!line.starts_with(name) || line.substr(name.size(), 2) != "=\"") return std::nullopt;
    line.remove_prefix(name.size() + 2);
    // The last quote ends the value, so anything after it on the line is dropped; escapes inside
    // are left as written.
    const auto end = line.rfind('"');
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(0, end));
}

}  // namespace

std::vector<fs::path> usual_folders(const fs::path& home, std::string_view user_dirs) {
    std::vector<fs::path> out;
    const auto add = [&](const fs::path& p) {
        const fs::path n = normal(p);
        // Drops the home itself, which a value of "$HOME/" comes to, as well as folders outside it
        // and repeats.
        if (n != home && within(n, home) && std::find(out.begin(), out.end(), n) == out.end()) {
            out.push_back(n);
        }
    };
    for (const auto name : kUsualFolders) add(home / name);
    while (!user_dirs.empty()) {
        const auto end = user_dirs.find('\n');
        const std::string_view line = user_dirs.substr(0, end);
        // A last line without a line feed has been taken whole, so emptying the rest ends the
        // loop.
        user_dirs = end == std::string_view::npos ? std::string_view() : user_dirs.substr(end + 1);
        for (const std::string_view name :
             {"XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR", "XDG_DESKTOP_DIR"}) {
            const auto value = user_dir_value(line, name);
            if (!value) continue;
            if (value->starts_with("$HOME/")) {
                add(home / value->substr(6));
            } else if (value->starts_with('/')) {
                add(*value);
            }
        }
    }
    return out;
}

HomeLayout home_layout(bool resolve) {
    HomeLayout layout;
    const std::string home = home_dir();
    if (home.empty() || home.front() != '/') return layout;
    layout.home = resolved_or_normal(home, resolve);
    // With "/" as the home every path would count as inside it. An empty home makes below_home and
    // key_file_at find nothing.
    if (layout.home == "/") {
        layout.home.clear();
        return layout;
    }
    fs::path config = layout.home / ".config";
    for (std::size_t i = 0; i < std::size(kXdgFolders); ++i) {
        const char* value = std::getenv(kXdgFolders[i].variable);
        // Relative values are ignored, as the XDG base directory rules ask.
        if (value == nullptr || *value != '/') continue;
        fs::path folder = resolved_or_normal(value, resolve);
        std::string_view below = kXdgFolders[i].below_home;
        // The table's entries end in a slash, which has to go before the comparison with a normal
        // path.
        below.remove_suffix(1);
        // A folder at its default place is already covered by the home, and "/" would claim every
        // path.
        if (folder == "/" || folder == layout.home / below) continue;
        if (i == 0) config = folder;
        layout.xdg[i] = std::move(folder);
    }
    std::string user_dirs;
    // If the file cannot be read, only the fixed names of kUsualFolders remain.
    if (auto text = read_regular_file(config / "user-dirs.dirs", 64 * 1024)) user_dirs = *text;
    layout.usual = usual_folders(layout.home, user_dirs);
    if (resolve) {
        // usual_folders compares with the home by name, so links are followed only afterwards; a
        // folder linked out of the home stays listed under its real place.
        for (auto& u : layout.usual) u = resolved_or_normal(u, true);
    }
    return layout;
}

std::optional<std::string> below_home(const HomeLayout& layout, const fs::path& path) {
    if (layout.home.empty()) return std::nullopt;
    // A moved folder may lie in the home (~/conf): what is below it stands for the default.
    for (std::size_t i = 0; i < layout.xdg.size(); ++i) {
        // With a folder moved to "/srv/c" whose default is ".config/", "/srv/c/app" gives
        // ".config/app" and "/srv/c" itself ".config". The first moved folder that holds the path
        // decides.
        if (layout.xdg[i].empty() || !within(path, layout.xdg[i])) continue;
        std::string below(kXdgFolders[i].below_home);
        const std::string rest = relative_text(path, layout.xdg[i]);
        if (rest.empty()) {
            below.pop_back();
        } else {
            below += rest;
        }
        return below;
    }
    if (!within(path, layout.home)) return std::nullopt;
    return relative_text(path, layout.home);
}

bool file_holds_private_key_line(const fs::path& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer. The type is then checked
    // on the open descriptor, so it is the type of the very file that is read.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string text(kPrivateKeyReadBytes, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        // An error ends the reading as the end of the file does; what was read so far is still
        // searched.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return holds_private_key_line(text);
}

const KeyFileKind* key_file_at(const HomeLayout& layout, const fs::path& path) {
    if (layout.home.empty() || !path.has_parent_path()) return nullptr;
    const fs::path folder = path.parent_path();
    // Only files directly in the home or in a usual folder count, not those in folders below them.
    if (folder != layout.home &&
        std::find(layout.usual.begin(), layout.usual.end(), folder) == layout.usual.end()) {
        return nullptr;
    }
    const KeyFileKind* kind = key_file_kind(path.filename().string());
    // The name is judged first, so a file is opened only when its kind depends on its content.
    if (kind == nullptr || (kind->needs_private_key_line && !file_holds_private_key_line(path))) {
        return nullptr;
    }
    return kind;
}

bool owner_only(const fs::path& path, const fs::path& home) {
    for (const std::string_view base : kSystemStateFolders) {
        const fs::path folder(base);
        if (!within(path, folder)) continue;
        // Every entry from the base down to the path, but the home and the folders on the way
        // to it (/home itself stands only for the homes in it).
        fs::path at = folder;
        auto part = path.begin();
        // Skips the base's own components: for base "/var/lib" and path "/var/lib/a/b" the loop
        // looks at "/var/lib", "/var/lib/a" and "/var/lib/a/b".
        for (auto b = folder.begin(); b != folder.end(); ++b) ++part;
        bool first = true;
        while (true) {
            const bool on_the_way = !home.empty() && within(home, at);
            const bool in_home = !home.empty() && within(at, home);
            if (in_home) return false;
            if (!on_the_way && !(first && base == "/home")) {
                struct stat st {};
                // An entry that cannot be examined, such as a missing one, ends the walk with
                // false.
                if (::lstat(at.c_str(), &st) != 0) return false;
                // An empty file (a lock) tells nothing; a link is judged where it leads.
                if (S_ISREG(st.st_mode) && (st.st_mode & S_IROTH) == 0 && st.st_size > 0) {
                    return true;
                }
                // Others need both read and search permission: 0755 lets the walk go on, while
                // 0750 and 0711 settle the answer for everything below.
                if (S_ISDIR(st.st_mode) &&
                    ((st.st_mode & S_IROTH) == 0 || (st.st_mode & S_IXOTH) == 0)) {
                    return true;
                }
            }
            first = false;
            if (part == path.end()) return false;
            at /= *part++;
        }
    }
    return false;
}

std::optional<ContainedHides> contained_hides(const HomeLayout& layout, const fs::path& path,
                                              bool root) {
    if (const auto below = below_home(layout, path)) {
        if (home_view(*below) == HomeView::Hidden) return ContainedHides::ApplicationData;
        if (key_file_at(layout, path) != nullptr) return ContainedHides::KeyFile;
        for (const auto& link : home_dot_links(layout)) {
            if (!within(path, link.target)) continue;
            // The path is judged again under the link's name: with ".x" leading to "dots/x" in the
            // home, "dots/x/k" is looked up as ".x/k".
            const std::string rest = relative_text(path, link.target);
            if (home_view(rest.empty() ? link.entry : link.entry + "/" + rest) ==
                HomeView::Hidden) {
                return ContainedHides::ApplicationData;
            }
        }
    }
    if (root && owner_only(path, layout.home)) return ContainedHides::OwnerOnly;
    return std::nullopt;
}

std::vector<DotLink> home_dot_links(const HomeLayout& layout) {
    std::vector<DotLink> out;
    if (layout.home.empty()) return out;
    std::error_code ec;
    for (fs::directory_iterator it(layout.home, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A separate error code, so that one unreadable or broken entry is skipped without ending
        // the listing.
        std::error_code link_ec;
        if (!name.starts_with('.') || !it->is_symlink(link_ec)) continue;
        fs::path target = fs::weakly_canonical(it->path(), link_ec);
        if (link_ec) continue;
        target = normal(target);
        // A link to the home itself is left out, or every path in the home would be judged as
        // lying below that dot entry.
        if (within(target, layout.home) && target != layout.home) {
            out.push_back({name, std::move(target)});
        }
    }
    return out;
}

}  // namespace vellumora::guard
