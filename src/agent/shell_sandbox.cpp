#include "agent/shell_sandbox.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/paths.hpp"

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
    return places;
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

    for (const auto& p : places.program) {
        if (!covers_what_stays(p)) add_unique(plan.hidden, p);
    }
    if (has_home) {
        for (std::string_view place : kHiddenHomePlaces) {
            const fs::path p = places.home / place;
            if (!covers_what_stays(p)) add_unique(plan.hidden, p);
        }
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
