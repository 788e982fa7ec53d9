/*
 * Works out what a contained shell call may see of the file system. shell_places gathers the facts
 * from disk and environment: resolved folders, listings, link targets, mounts and, for root, the
 * owner-only entries found by PermissionWalk. contained_plan then turns those facts into scratch,
 * kept, hidden and masked folders without reading the disk itself, and hiding_place later tells
 * which entry of a plan covers a path. PermissionWalk keeps its last result under a lock and walks
 * again when the kept paths or a stamped folder differ.
 */
#include "agent/shell_sandbox.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/unique_fd.hpp"
#include "guard/contained_view.hpp"
#include "guard/protected_places.hpp"

namespace vellumora::agent {
namespace {

namespace fs = std::filesystem;

// Paths are compared as text: every path of the plan is absolute and lexically normal, without
// a closing "/".

// True when `inner` is `outer` or lies below it.
bool inside(std::string_view inner, std::string_view outer) {
    // The root needs its own case because it already ends in "/". Elsewhere the next character
    // must be a slash, so "/home/adam" is not inside "/home/ada".
    if (outer == "/") return inner.starts_with('/');
    return inner.starts_with(outer) && (inner.size() == outer.size() || inner[outer.size()] == '/');
}

std::string joined(std::string_view folder, std::string_view rest) {
    std::string out(folder);
    if (rest.empty()) return out;
    if (!out.ends_with('/')) out += '/';
    out += rest;
    return out;
}

// What of `inner` lies below `outer` (which holds it), without the "/" between.
std::string_view below(std::string_view inner, std::string_view outer) {
    // Call it only when inside(inner, outer) holds, as the cut goes by length alone:
    // "/home/ada/.ssh" below "/home/ada" is ".ssh", and a path below itself is empty.
    if (inner.size() == outer.size()) return {};
    return inner.substr(outer == "/" ? 1 : outer.size() + 1);
}

// Counts the root as one part, so "/run" has depth 2 and "/run/user/1000" depth 4.
std::size_t depth(const fs::path& p) {
    return static_cast<std::size_t>(std::distance(p.begin(), p.end()));
}

// `p` lexically normal, without a closing "/".
fs::path normal(const fs::path& p) {
    fs::path out = p.lexically_normal();
    // lexically_normal keeps a closing slash as an empty file name, so "/home/ada/" loses it here.
    // "/" has no relative path and stays as it is.
    if (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
    return out;
}

// An absolute path with its links resolved as far as it exists; empty for a relative one.
fs::path resolved(const fs::path& p) {
    if (p.empty() || !p.is_absolute()) return {};
    std::error_code ec;
    fs::path out = fs::weakly_canonical(p, ec);
    // Where the links cannot be resolved, the path is still used, normalised as text alone.
    if (ec) return normal(p);
    return normal(out);
}

std::optional<fs::path> variable_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    // A relative value comes back empty from resolved and is treated like an unset variable.
    fs::path p = resolved(value);
    if (p.empty()) return std::nullopt;
    return p;
}

bool is_pattern(std::string_view name) { return name.find_first_of("*?[") != std::string::npos; }

// The absolute forms of a place of the home (its path below the home): below the home and below
// the folder an XDG variable moved it to.
template <typename F>
void home_forms(const ShellPlaces& places, std::string_view path, F&& add) {
    // Needs a home: an empty one would turn ".ssh" into "/.ssh". With the config folder moved to
    // /data/cfg, ".config/gh" is added as "/home/ada/.config/gh" and as "/data/cfg/gh", since
    // either may exist.
    add(joined(places.home.string(), path));
    for (const auto& x : guard::kXdgFolders) {
        const auto moved = places.xdg.find(x.below_home);
        if (moved != places.xdg.end() && path.starts_with(x.below_home)) {
            add(joined(moved->second.string(), path.substr(x.below_home.size())));
        }
    }
}

// The entries of `folder`; with `details`, the targets of the links that the plan follows (a dot
// entry's, a key file's) and whether a key file that needs one holds a private key line.
std::vector<ListedEntry> list_folder(const fs::path& folder, bool details) {
    std::vector<ListedEntry> out;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that is missing or cannot be opened gives the same empty list as an empty folder.
    if (dir == nullptr) return out;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        ListedEntry entry;
        entry.name = std::string(name);
        unsigned char type = e->d_type;
        // Some file systems do not fill in d_type. The entry is then looked at without following
        // it, so that a link is still known as a link; whatever is neither folder nor link counts
        // as a file.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
            }
        }
        entry.folder = type == DT_DIR;
        entry.link = type == DT_LNK;
        if (details) {
            const guard::KeyFileKind* kind = guard::key_file_kind(name);
            if (entry.link && (name.starts_with('.') || kind != nullptr)) {
                std::error_code ec;
                const fs::path target = fs::weakly_canonical(folder / entry.name, ec);
                if (!ec) entry.target = normal(target);
            }
            // Opens the file only for kinds whose name alone does not settle the matter. A link is
            // not a folder here, so its target is what gets read.
            if (kind != nullptr && kind->needs_private_key_line && !entry.folder) {
                entry.private_key = guard::file_holds_private_key_line(folder / entry.name);
            }
        }
        out.push_back(std::move(entry));
    }
    ::closedir(dir);
    return out;
}

// One field of a mountinfo line, its octal escapes ("\040" for a blank) undone.
std::string unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three octal digits must follow the backslash; otherwise it is copied as it stands.
        // "\040" gives 0*64 + 4*8 + 0 = 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto d = field.substr(i + 1, 3);
            if (std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>((d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The mounts by where they show a folder and by their file system, so that a path's own mount
// is found by its folders and its other views among the mounts of its file system alone.
class MountIndex {
  public:
    // Keeps a reference to the list, not a copy, so the list must outlive the index and stay
    // unchanged while it is used.
    explicit MountIndex(const std::vector<MountView>& mounts) : mounts(mounts) {
        for (std::size_t i = 0; i < mounts.size(); ++i) {
            by_point[mounts[i].point] = i;  // the last of a point is the one on top
            by_device[mounts[i].device].push_back(i);
        }
    }

    // Gives the other paths at which the mounts show `path` or something below it. It finds the
    // mount the path lies on, turns the path into one within that file system, and maps it back
    // through each other mount of the same device. `path` must be absolute.
    std::vector<std::string> views(std::string_view path) const {
        std::vector<std::string> out;
        const MountView* at = nullptr;
        // Climbs from the path towards "/", so the first mount point met is the deepest one and
        // thus the one the path is really on.
        for (std::string_view folder = path; !folder.empty();) {
            if (const auto it = by_point.find(folder); it != by_point.end()) {
                at = &mounts[it->second];
                break;
            }
            if (folder == "/") break;
            const auto slash = folder.rfind('/');
            folder = slash == 0 ? std::string_view("/") : folder.substr(0, slash);
        }
        if (at == nullptr) return out;
        // Where `path` lies in the mount's file system.
        const std::string in_fs = joined(at->root, below(path, at->point));
        const auto same = by_device.find(at->device);
        for (const std::size_t i : same->second) {
            const MountView& m = mounts[i];
            if (&m == at) continue;
            std::string view;
            if (inside(in_fs, m.root)) {
                view = joined(m.point, below(in_fs, m.root));
            } else if (inside(m.root, in_fs)) {
                // This mount shows only a part of what lies below the path, so its whole mount
                // point is a view: a folder within ".ssh" bound at "/srv/keys" gives "/srv/keys".
                view = m.point;
            } else {
                continue;
            }
            if (view != path && std::find(out.begin(), out.end(), view) == out.end()) {
                out.push_back(std::move(view));
            }
        }
        return out;
    }

  private:
    const std::vector<MountView>& mounts;
    std::map<std::string, std::size_t, std::less<>> by_point;
    std::unordered_map<std::string, std::vector<std::size_t>> by_device;
};

// Whether others may not read an entry (or search a folder): only a regular file with something
// in it (an empty lock file tells nothing) or a folder is taken; a link is judged where it leads.
bool owner_only_entry(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return (st.st_mode & S_IROTH) == 0 && st.st_size > 0;
    // A folder needs both bits to count as open to others: 0755 is open, while 0711 (no listing)
    // and 0744 (no entering) are owner-only.
    if (S_ISDIR(st.st_mode)) return (st.st_mode & S_IROTH) == 0 || (st.st_mode & S_IXOTH) == 0;
    return false;
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

Error walk_failed(std::string_view where, std::string_view why) {
    return Error(std::string(kSandboxFailedCode),
                 fmt::format("{}walk {}: {}", kSandboxFailedText, where, why));
}

}  // namespace

// Takes no lock itself; hidden calls it with the lock held. It compares existence, identity and
// both times of each stamped folder. The change time is needed because a new mode on a folder
// leaves its modification time alone.
bool PermissionWalk::unchanged() const {
    for (const Stamp& s : stamps) {
        struct stat st {};
        const bool exists = ::stat(s.folder.c_str(), &st) == 0;
        if (exists != s.exists) return false;
        if (exists && (st.st_dev != s.device || st.st_ino != s.inode ||
                       !same_time(st.st_mtim, s.modified) || !same_time(st.st_ctim, s.changed))) {
            return false;
        }
    }
    return true;
}

// Walks down from each base and gives the entries others may not read, stopping at the first
// owner-only folder on each branch, since hiding that covers what is below. Paths in `stay` and
// below them are never given, nor is a folder that holds one.
Result<std::vector<std::string>> PermissionWalk::hidden(const std::vector<fs::path>& stay,
                                                        std::span<const std::string_view> bases) {
    std::scoped_lock guard(lock);
    if (made && stay == stay_then && unchanged()) return found;
    std::vector<std::string> keep;
    for (const auto& p : stay) {
        // An empty path must not get in: inside() finds every absolute path inside "", so one
        // empty entry would keep everything and nothing would be found.
        if (!p.empty()) keep.push_back(p.string());
    }
    // Two directions are needed: in_stay asks whether a path lies in a kept one and can be skipped
    // whole, holds_stay whether it contains a kept one and has to be walked instead of hidden.
    const auto in_stay = [&](std::string_view p) {
        return std::any_of(keep.begin(), keep.end(),
                           [&](const std::string& s) { return inside(p, s); });
    };
    const auto holds_stay = [&](std::string_view p) {
        return std::any_of(keep.begin(), keep.end(),
                           [&](const std::string& s) { return inside(s, p); });
    };
    std::vector<Stamp> new_stamps;
    std::vector<std::string> new_found;
    const auto stamp = [&](const std::string& folder, const struct stat* st) {
        Stamp s;
        s.folder = folder;
        if (st != nullptr) {
            s.exists = true;
            s.device = st->st_dev;
            s.inode = st->st_ino;
            s.modified = st->st_mtim;
            s.changed = st->st_ctim;
        }
        new_stamps.push_back(std::move(s));
    };
    std::size_t seen = 0;
    std::vector<std::string> folders;  // still to look into
    for (const std::string_view base : bases) {
        const std::string path(base);
        if (in_stay(path)) continue;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            // Only a missing base is passed over. Any other error ends the walk, so that a place
            // which could not be checked is not taken for one with nothing to hide.
            if (errno != ENOENT && errno != ENOTDIR)
                return fail(walk_failed(path, std::strerror(errno)));
            // A missing base is stamped too, so that its appearing later makes the kept result
            // stale.
            stamp(path, nullptr);
            continue;
        }
        // Stamped before its entries are read, so that a change made during the walk can show as a
        // difference on the next call.
        stamp(path, &st);
        // /home is judged by the homes in it.
        if (base != "/home" && !holds_stay(path) && owner_only_entry(st)) {
            new_found.push_back(path);
            continue;
        }
        if (S_ISDIR(st.st_mode)) folders.push_back(path);
        while (!folders.empty()) {
            const std::string folder = std::move(folders.back());
            folders.pop_back();
            // O_NOFOLLOW keeps the walk from leaving its tree if a folder was replaced by a link
            // after it was listed; that shows as ELOOP or ENOTDIR and is passed over like a folder
            // that has gone.
            UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd) {
                if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) continue;
                return fail(walk_failed(folder, std::strerror(errno)));
            }
            struct stat folder_st {};
            if (::fstat(fd.get(), &folder_st) == 0 && folder != path) stamp(folder, &folder_st);
            // The stream takes over the descriptor here, and the closedir calls below close both.
            DIR* dir = ::fdopendir(fd.release());
            if (dir == nullptr) return fail(walk_failed(folder, std::strerror(errno)));
            while (const dirent* e = ::readdir(dir)) {
                const std::string_view name = e->d_name;
                if (name == "." || name == "..") continue;
                // One count runs over all bases and includes entries that are then skipped. Going
                // past the limit fails the whole walk; a partial list is never returned.
                if (++seen > kMaxWalkEntries) {
                    ::closedir(dir);
                    return fail(walk_failed(
                        std::string(base),
                        fmt::format("more than {} entries to look through", kMaxWalkEntries)));
                }
                std::string entry = joined(folder, name);
                if (in_stay(entry)) continue;
                struct stat est {};
                if (::fstatat(::dirfd(dir), e->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0) continue;
                // With "/srv/a/work" kept, an owner-only "/srv/a" is not hidden but walked, so its
                // other entries are still judged one by one.
                const bool on_the_way = holds_stay(entry);
                if (!on_the_way && owner_only_entry(est)) {
                    new_found.push_back(std::move(entry));
                } else if (S_ISDIR(est.st_mode)) {
                    // Links were not followed by fstatat, so a link to a folder is neither hidden
                    // nor walked here.
                    folders.push_back(std::move(entry));
                }
            }
            ::closedir(dir);
        }
    }
    // Stored only after a full walk. The failures above return earlier and leave the previous
    // result and its stamps in place.
    stay_then = stay;
    stamps = std::move(new_stamps);
    found = std::move(new_found);
    made = true;
    return found;
}

// The order matters: home and XDG folders come first because home_forms builds on them, and the
// detailed listings come before the pattern folders. A failed owner-only walk fails the whole
// call, so no plan is built on half the facts.
Result<ShellPlaces> shell_places(const fs::path& working, PermissionWalk* walk) {
    ShellPlaces places;
    places.working = resolved(working);
    places.home = resolved(home_dir());
    places.temp = variable_path("TMPDIR").value_or("/tmp");
    places.runtime = variable_path("XDG_RUNTIME_DIR");
    const bool has_home = !places.home.empty() && places.home != "/";
    for (const auto& x : guard::kXdgFolders) {
        auto p = variable_path(x.variable);
        if (!p || *p == "/") continue;
        std::string_view folder = x.below_home;
        folder.remove_suffix(1);
        // A variable that only repeats the default place adds nothing; leaving it out keeps
        // home_forms from giving the same path twice.
        if (has_home && *p == places.home / folder) continue;
        places.xdg.emplace(x.below_home, std::move(*p));
    }
    places.root = ::geteuid() == 0;
    if (has_home) {
        const auto config = places.xdg.find(".config/");
        const fs::path config_folder =
            config == places.xdg.end() ? places.home / ".config" : config->second;
        std::string user_dirs;
        // Without a readable file the text stays empty, and usual_folders is called with that.
        if (auto text = read_regular_file(config_folder / "user-dirs.dirs", 64 * 1024)) {
            user_dirs = std::move(*text);
        }
        places.usual = guard::usual_folders(places.home, user_dirs);
        places.listed[places.home.string()] = list_folder(places.home, true);
        for (const auto& u : places.usual) places.listed[u.string()] = list_folder(u, true);
        for (const auto& s : guard::shown_places()) {
            home_forms(places, guard::place_path(s.place), [&](std::string path) {
                struct stat st {};
                // Only shown places that are links themselves are recorded. Their targets lie
                // elsewhere, and contained_plan has to count those as shown too.
                if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return;
                std::error_code ec;
                const fs::path target = fs::weakly_canonical(path, ec);
                if (!ec) places.shown_links.emplace(std::move(path), normal(target));
            });
        }
    }
    // The folders of the rows' patterns that the home's listing does not hold already.
    for (const auto& row : guard::protected_places()) {
        if (!guard::hidden_from_contained(row.holds)) continue;
        const std::string_view path = guard::place_path(row.place);
        const auto base = guard::place_base(row.place);
        // Plain paths need no listing, as contained_plan hides them by name. A system pattern is
        // looked up only for root, the one case in which the plan uses it.
        if (!is_pattern(path) || base == guard::PlaceBase::Anywhere ||
            (base == guard::PlaceBase::System && !places.root) ||
            (base == guard::PlaceBase::Home && !has_home)) {
            continue;
        }
        const auto look = [&](const std::string& full) {
            const std::string folder = fs::path(full).parent_path().string();
            // A folder already listed must not be listed again: this plain listing would replace
            // the detailed one and lose its link targets and private key marks.
            if (!places.listed.contains(folder)) places.listed[folder] = list_folder(folder, false);
        };
        if (base == guard::PlaceBase::System) {
            look(std::string(path));
        } else {
            home_forms(places, path, look);
        }
    }
    // Root reads files whatever their mode, so what others may not read has to be found and hidden
    // by path. Without a walk handed in, a fresh one is used and its result is not kept.
    if (places.root) {
        std::vector<fs::path> stay = {places.home, places.working, places.temp};
        if (places.runtime) stay.push_back(*places.runtime);
        PermissionWalk fresh;
        places.owner_only = TRY((walk != nullptr ? *walk : fresh).hidden(stay));
    }
    if (auto table = read_regular_file("/proc/self/mountinfo", 1u << 20)) {
        places.mounts = read_mount_table(*table);
    }
    return places;
}

std::vector<MountView> read_mount_table(std::string_view text) {
    std::vector<MountView> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // id, parent id, major:minor, root, mount point, ...
        std::vector<std::string_view> fields;
        // Five fields are enough: "36 35 8:2 /@home /home rw" gives device "8:2", root "/@home"
        // and mount point "/home".
        while (fields.size() < 5 && !line.empty()) {
            const auto blank = line.find(' ');
            fields.push_back(line.substr(0, blank));
            line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        }
        // Drops short lines and mounts whose root is not a path, as with namespace files
        // ("net:[...]").
        if (fields.size() < 5 || !fields[3].starts_with('/') || !fields[4].starts_with('/')) {
            continue;
        }
        // Unescaped only after the split: a blank inside a path is written "\040", and undoing it
        // sooner would cut the path in two.
        out.push_back({std::string(fields[2]), normal(unescaped(fields[3])).string(),
                       normal(unescaped(fields[4])).string()});
    }
    return out;
}

std::vector<std::string> other_views(std::string_view path, const std::vector<MountView>& mounts) {
    return MountIndex(mounts).views(path);
}

// Builds the plan in steps that lean on each other: scratch folders, then the shown places, then a
// verdict for each root of application state, then single protected files where the roots leave
// them visible, and last the same places seen through other mounts.
SandboxPlan contained_plan(const ShellPlaces& places) {
    SandboxPlan plan;
    plan.mode = SandboxMode::Contained;
    plan.working_folder = places.working.string();
    const bool has_home = !places.home.empty() && places.home != "/";
    const std::string home = has_home ? places.home.string() : std::string();
    // Nothing that would cover the home or the working folder whole.
    const auto covers_what_stays = [&](std::string_view p) {
        return p == "/" || inside(plan.working_folder, p) || (has_home && inside(home, p));
    };

    // The working folder is bound in after them, so one of them may hold it.
    std::vector<fs::path> scratch = {"/run", "/tmp"};
    if (places.runtime) scratch.push_back(*places.runtime);
    scratch.push_back(places.temp);
    std::erase(scratch, fs::path("/"));
    // Sorted by depth so that an outer folder comes before one inside it, such as "/run" before
    // "/run/user/1000". The sort is stable, so folders of equal depth keep their order.
    std::stable_sort(scratch.begin(), scratch.end(),
                     [](const fs::path& a, const fs::path& b) { return depth(a) < depth(b); });
    for (const auto& p : scratch) {
        if (std::find(plan.scratch.begin(), plan.scratch.end(), p.string()) == plan.scratch.end()) {
            plan.scratch.push_back(p.string());
        }
    }
    if (has_home) {
        for (const auto& s : scratch) {
            // A home below a scratch folder, such as "/tmp/ada" below "/tmp", is listed as kept; a
            // home that is itself a scratch folder is not listed on that folder's account.
            if (s != places.home && inside(home, s.string())) {
                plan.kept.push_back(home);
                break;
            }
        }
    }

    std::set<std::string, std::less<>> hidden;
    const auto hide = [&](const std::string& p) {
        // Each hidden path passes through here, so none can cover the home or the working folder,
        // and a path found by several rules is listed once.
        if (!covers_what_stays(p) && hidden.insert(p).second) plan.hidden.push_back(p);
    };

    // What the home shows of its application state: the shown places where this run has them,
    // and what the shown links lead to.
    std::vector<std::string> shown;
    if (has_home) {
        for (const auto& s : guard::shown_places()) {
            home_forms(places, guard::place_path(s.place),
                       [&](std::string p) { shown.push_back(std::move(p)); });
        }
    }
    for (const auto& [path, target] : places.shown_links) shown.push_back(target.string());
    // In sorted order an outer place comes before the places inside it; the masks below need this
    // to skip the inner ones.
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());

    // The roots of the application state: the home's dot entries and the moved XDG folders, each
    // shown, masked or hidden whole; one in another root is that root's.
    enum class Root { Shown, Masked, Hidden };
    // The number is an index into plan.masked and means something only for Masked. It is an index
    // because the vector still grows while the roots are judged.
    std::map<std::string, std::pair<Root, std::size_t>, std::less<>> roots;
    std::vector<std::pair<std::string, fs::path>> candidates;  // a root and a link's target
    if (has_home) {
        if (const auto listed = places.listed.find(home); listed != places.listed.end()) {
            for (const auto& e : listed->second) {
                if (e.name.starts_with('.'))
                    candidates.emplace_back(joined(home, e.name), e.target);
            }
        }
        for (const auto& [below_home, folder] : places.xdg)
            candidates.emplace_back(folder.string(), fs::path());
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     candidates.end());
    // The set holds views into `candidates`, which must not change from here on. Roots that cover
    // the home or the working folder are left out, so a root inside one of those is judged for
    // itself.
    std::set<std::string_view, std::less<>> candidate_paths;
    for (const auto& c : candidates) {
        if (!covers_what_stays(c.first)) candidate_paths.insert(c.first);
    }
    const auto in_another = [&](std::string_view root) {
        // Looks at each folder above the root: a moved config folder at "/home/ada/.state/cfg"
        // belongs to the dot entry "/home/ada/.state" and gets no verdict of its own.
        for (auto slash = root.rfind('/'); slash != 0 && slash != std::string_view::npos;
             slash = root.rfind('/', slash - 1)) {
            if (candidate_paths.contains(root.substr(0, slash))) return true;
        }
        return false;
    };
    for (const auto& [root, target] : candidates) {
        if (in_another(root)) continue;
        if (covers_what_stays(root)) {
            roots.emplace(root, std::pair{Root::Shown, 0});
            continue;
        }
        // A root that is a shown place, or lies inside one, stays visible as a whole.
        if (std::any_of(shown.begin(), shown.end(),
                        [&](const std::string& s) { return inside(root, s); })) {
            roots.emplace(root, std::pair{Root::Shown, 0});
            continue;
        }
        SandboxPlan::Masked masked{root, {}};
        for (const auto& s : shown) {
            if (s == root || !inside(s, root)) continue;
            // A shown place inside another shows with it.
            if (std::any_of(masked.shown.begin(), masked.shown.end(),
                            [&](const std::string& outer) { return inside(s, outer); })) {
                continue;
            }
            masked.shown.push_back(s);
        }
        if (!masked.shown.empty()) {
            // The index is taken before the push_back, so it is the place the new mask is about to
            // fill.
            roots.emplace(root, std::pair{Root::Masked, plan.masked.size()});
            plan.masked.push_back(std::move(masked));
            continue;
        }
        roots.emplace(root, std::pair{Root::Hidden, 0});
        hide(root);
        // What a hidden link leads to in the home is hidden with it.
        if (!target.empty() && inside(target.string(), home) && target != places.home)
            hide(target.string());
    }

    // Whether a contained command still sees `path` past the roots.
    const auto seen = [&](std::string_view path) {
        // Climbs to the nearest judged root, which decides. If "~/.config" is masked and shows
        // only "~/.config/git", then "~/.config/gh" is already unseen, while
        // "~/.config/git/credentials" is seen and needs hiding of its own.
        for (std::string_view at = path; !at.empty() && at != "/";) {
            if (const auto it = roots.find(at); it != roots.end()) {
                const auto [kind, mask] = it->second;
                if (kind == Root::Shown) return true;
                if (kind == Root::Hidden) return false;
                const auto& shown_in = plan.masked[mask].shown;
                return std::any_of(shown_in.begin(), shown_in.end(),
                                   [&](const std::string& s) { return inside(path, s); });
            }
            const auto slash = at.rfind('/');
            if (slash == 0 || slash == std::string_view::npos) break;
            at = at.substr(0, slash);
        }
        // Below a dot entry the home does not hold, there is nothing to hide.
        return !has_home || !inside(path, home) || !below(path, home).starts_with('.');
    };
    const auto hide_seen = [&](const std::string& p) {
        if (seen(p)) hide(p);
    };

    // The rows of places hidden wherever they lie: where the home still shows them, and the
    // system's own when the program runs as root; a pattern's names as its folder holds them.
    for (const auto& row : guard::protected_places()) {
        if (!guard::hidden_from_contained(row.holds)) continue;
        const std::string_view path = guard::place_path(row.place);
        const auto base = guard::place_base(row.place);
        const auto add = [&](const std::string& full) {
            const fs::path p(full);
            const std::string name = p.filename().string();
            // Only the last part of a path may be a pattern; its folder is looked up in the
            // listings as plain text.
            if (!is_pattern(name)) {
                hide_seen(full);
                return;
            }
            const auto listed = places.listed.find(p.parent_path().string());
            if (listed == places.listed.end()) return;
            for (const auto& entry : listed->second) {
                // FNM_PERIOD keeps a wildcard from matching a leading dot, so "*.key" does not
                // take ".old.key".
                if (::fnmatch(name.c_str(), entry.name.c_str(), FNM_PERIOD) == 0) {
                    hide_seen(joined(p.parent_path().string(), entry.name));
                }
            }
        };
        if (base == guard::PlaceBase::Home && has_home) {
            home_forms(places, path, add);
        } else if (base == guard::PlaceBase::System && places.root) {
            add(std::string(path));
        }
    }

    // Key and vault files by their names, at the home's top and in the usual folders.
    if (has_home) {
        std::vector<std::string> folders = {home};
        for (const auto& u : places.usual) folders.push_back(u.string());
        for (const auto& folder : folders) {
            const auto listed = places.listed.find(folder);
            if (listed == places.listed.end()) continue;
            for (const auto& e : listed->second) {
                // The home's dot entries are roots of the application state, judged above.
                if (e.folder || (folder == home && e.name.starts_with('.'))) continue;
                const guard::KeyFileKind* kind = guard::key_file_kind(e.name);
                // A kind that needs a private key line is hidden only if the listing found one, so
                // a file that merely has such a name stays visible.
                if (kind == nullptr || (kind->needs_private_key_line && !e.private_key)) continue;
                hide_seen(joined(folder, e.name));
                if (!e.target.empty() && inside(e.target.string(), home))
                    hide_seen(e.target.string());
            }
        }
    }

    // These skip the check against the roots; hide still drops repeats and whatever would cover
    // the home or the working folder.
    for (const auto& p : places.owner_only) hide(p);

    // Each hidden place and mask again where another mount shows it, hidden there whole.
    const MountIndex mounts(places.mounts);
    // The count is fixed first because hide appends to the very list being read. The added views
    // need no search of their own, as each lookup already covers every mount of the device.
    const std::size_t direct = plan.hidden.size();
    for (std::size_t i = 0; i < direct; ++i) {
        for (auto& view : mounts.views(plan.hidden[i])) hide(view);
    }
    for (std::size_t i = 0; i < plan.masked.size(); ++i) {
        // A mask's other views are hidden whole, so its shown places can be reached only by their
        // usual path.
        for (auto& view : mounts.views(plan.masked[i].folder)) hide(view);
    }
    return plan;
}

// Sets only the mode and the working folder and names no hidden or masked places. A relative
// `working` gives an empty folder.
SandboxPlan own_processes_plan(const fs::path& working) {
    SandboxPlan plan;
    plan.mode = SandboxMode::OwnProcesses;
    plan.working_folder = resolved(working).string();
    return plan;
}

// Finds the entry of `plan` that keeps `path` from view, or none. The path is compared as text, so
// it must be absolute and normal like the plan's own.
std::optional<std::string> hiding_place(const SandboxPlan& plan, std::string_view path) {
    for (const auto& h : plan.hidden) {
        if (inside(path, h)) return h;
    }
    for (const auto& m : plan.masked) {
        // The masked folder itself is still there for the command; only what lies in it and is not
        // shown counts as hidden.
        if (path == m.folder || !inside(path, m.folder)) continue;
        if (std::any_of(m.shown.begin(), m.shown.end(),
                        [&](const std::string& s) { return inside(path, s); })) {
            continue;
        }
        const std::string_view rest = below(path, m.folder);
        // Names the entry directly below the mask, not the full path: with "~/.config" masked,
        // "~/.config/gh/hosts.yml" gives "~/.config/gh".
        return joined(m.folder, rest.substr(0, rest.find('/')));
    }
    return std::nullopt;
}

}  // namespace vellumora::agent
