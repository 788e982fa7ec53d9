#include "agent/shell_sandbox.hpp"

#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "guard/protected_places.hpp"

namespace vellumora::agent {
namespace {

namespace fs = std::filesystem;

// True when `inner` is `outer` or lies below it (both lexically normal and absolute).
bool within(const fs::path& inner, const fs::path& outer) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the empty last piece of a path ending in "/"
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

std::size_t depth(const fs::path& p) {
    return static_cast<std::size_t>(std::distance(p.begin(), p.end()));
}

// An absolute path with its links resolved as far as it exists; empty for a relative one.
fs::path resolved(const fs::path& p) {
    if (p.empty() || !p.is_absolute()) return {};
    std::error_code ec;
    fs::path out = fs::weakly_canonical(p, ec);
    if (ec) return p.lexically_normal();
    return out;
}

std::optional<fs::path> variable_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    fs::path p = resolved(value);
    if (p.empty()) return std::nullopt;
    return p;
}

void add_unique(std::vector<std::string>& to, const fs::path& p) {
    const std::string text = p.string();
    if (std::find(to.begin(), to.end(), text) == to.end()) to.push_back(text);
}

// `p` lexically normal, without a closing "/".
fs::path normal(const fs::path& p) {
    fs::path out = p.lexically_normal();
    if (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
    return out;
}

bool is_pattern(std::string_view name) { return name.find_first_of("*?[") != std::string::npos; }

// The paths of the policy's hidden places for these places, each as a folder and the name in
// it, which may be a pattern: below the home and the folders the XDG variables moved, and the
// system's own when the program runs as root.
std::vector<std::pair<fs::path, std::string>> policy_paths(const ShellPlaces& places,
                                                           bool has_home) {
    std::vector<std::pair<fs::path, std::string>> out;
    const auto add = [&](const fs::path& p) {
        out.emplace_back(p.parent_path(), p.filename().string());
    };
    for (const auto& row : guard::protected_places()) {
        if (!guard::hidden_from_contained(row.holds)) continue;
        const std::string_view path = guard::place_path(row.place);
        switch (guard::place_base(row.place)) {
            case guard::PlaceBase::Home:
                if (!has_home) break;
                add(places.home / path);
                for (const auto& x : guard::kXdgFolders) {
                    const auto moved = places.xdg.find(x.below_home);
                    if (moved != places.xdg.end() && path.starts_with(x.below_home)) {
                        add(moved->second / path.substr(x.below_home.size()));
                    }
                }
                break;
            case guard::PlaceBase::System:
                if (places.root) add(fs::path(path));
                break;
            case guard::PlaceBase::Anywhere:
                break;
        }
    }
    return out;
}

// One field of a mountinfo line, its octal escapes ("\040" for a blank) undone.
std::string unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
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

}  // namespace

ShellPlaces shell_places(const fs::path& working) {
    ShellPlaces places;
    places.working = resolved(working);
    places.home = resolved(home_dir());
    places.temp = variable_path("TMPDIR").value_or("/tmp");
    places.runtime = variable_path("XDG_RUNTIME_DIR");
    const fs::path home(home_dir());
    for (const fs::path& p : {app_data_dir(), app_cache_dir(), home / ".config" / "vellumora",
                              home / ".cache" / "vellumora"}) {
        fs::path r = resolved(p);
        if (!r.empty()) places.program.push_back(std::move(r));
    }
    for (const auto& x : guard::kXdgFolders) {
        if (auto p = variable_path(x.variable)) places.xdg.emplace(x.below_home, std::move(*p));
    }
    places.root = ::geteuid() == 0;
    const bool has_home = !places.home.empty() && places.home != "/";
    for (const auto& [folder, name] : policy_paths(places, has_home)) {
        if (!is_pattern(name) || places.listed.contains(folder.string())) continue;
        auto& names = places.listed[folder.string()];
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            names.push_back(it->path().filename().string());
        }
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
        while (fields.size() < 5 && !line.empty()) {
            const auto blank = line.find(' ');
            fields.push_back(line.substr(0, blank));
            line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        }
        if (fields.size() < 5 || !fields[3].starts_with('/') || !fields[4].starts_with('/')) {
            continue;
        }
        out.push_back({std::string(fields[2]), unescaped(fields[3]), unescaped(fields[4])});
    }
    return out;
}

std::vector<fs::path> other_views(const fs::path& path, const std::vector<MountView>& mounts) {
    // The mount that shows `path`: the deepest whose point holds it, the last one of those.
    const MountView* at = nullptr;
    std::size_t at_depth = 0;
    for (const auto& m : mounts) {
        const fs::path point(m.point);
        if (!within(path, point)) continue;
        if (!at || depth(point) >= at_depth) {
            at = &m;
            at_depth = depth(point);
        }
    }
    std::vector<fs::path> out;
    if (!at) return out;
    // Where `path` lies in the mount's file system.
    const fs::path in_fs = normal(fs::path(at->root) / path.lexically_relative(at->point));
    for (const auto& m : mounts) {
        if (&m == at || m.device != at->device) continue;
        const fs::path root(m.root);
        fs::path view;
        if (within(in_fs, root)) {
            view = normal(fs::path(m.point) / in_fs.lexically_relative(root));
        } else if (within(root, in_fs)) {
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

SandboxPlan contained_plan(const ShellPlaces& places) {
    SandboxPlan plan;
    plan.mode = SandboxMode::Contained;
    plan.working_folder = places.working.string();
    const bool has_home = !places.home.empty() && places.home != "/";
    // Nothing that would cover the home or the working folder whole.
    auto covers_what_stays = [&](const fs::path& p) {
        return p == "/" || within(places.working, p) || (has_home && within(places.home, p));
    };

    // The working folder is bound in after them, so one of them may hold it.
    std::vector<fs::path> scratch = {"/run", "/tmp"};
    if (places.runtime) scratch.push_back(*places.runtime);
    scratch.push_back(places.temp);
    std::erase(scratch, fs::path("/"));
    std::stable_sort(scratch.begin(), scratch.end(),
                     [](const fs::path& a, const fs::path& b) { return depth(a) < depth(b); });
    for (const auto& p : scratch) add_unique(plan.scratch, p);

    if (has_home) {
        for (const auto& s : scratch) {
            if (s != places.home && within(places.home, s)) {
                add_unique(plan.kept, places.home);
                break;
            }
        }
    }

    std::set<std::string, std::less<>> hidden;
    const auto hide = [&](const fs::path& p) {
        if (!covers_what_stays(p) && hidden.insert(p.string()).second) {
            plan.hidden.push_back(p.string());
        }
    };
    for (const auto& p : places.program) hide(p);
    for (const auto& [folder, name] : policy_paths(places, has_home)) {
        if (!is_pattern(name)) {
            hide(folder / name);
            continue;
        }
        const auto listed = places.listed.find(folder.string());
        if (listed == places.listed.end()) continue;
        for (const auto& entry : listed->second) {
            if (::fnmatch(name.c_str(), entry.c_str(), FNM_PERIOD) == 0) hide(folder / entry);
        }
    }
    // Each hidden place again where another mount shows it.
    const std::size_t direct = plan.hidden.size();
    for (std::size_t i = 0; i < direct; ++i) {
        for (const auto& view : other_views(plan.hidden[i], places.mounts)) hide(view);
    }
    return plan;
}

SandboxPlan own_processes_plan(const fs::path& working) {
    SandboxPlan plan;
    plan.mode = SandboxMode::OwnProcesses;
    plan.working_folder = resolved(working).string();
    return plan;
}

}  // namespace vellumora::agent
