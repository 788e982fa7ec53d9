#include "support/declared_needs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <typeindex>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/state_registry.hpp"
#include "app/state_trace.hpp"

namespace vellumora::testing {
namespace {

constexpr const std::type_info* kKernelStates[] = {&typeid(AppState)};

struct Recorder {
    std::mutex lock;
    std::set<std::string, std::less<>> watched;  // the program's area names
    // What each area registered in its own install or start.
    std::map<std::string, std::set<std::type_index>, std::less<>> registered;
    // Judged when taken, so that an area may ask whether its own state is there yet before it
    // registers it.
    struct Lookup {
        std::string area;
        std::type_index type;
        std::string text;
    };
    std::vector<Lookup> undeclared;
    std::set<std::string> undeclared_seen;
    // Every lookup of a watched area, declared or not, as "{area} {type}", for the list of
    // declared needs nothing looks up (VELLUMORA_LOOKUP_LOG).
    std::set<std::pair<std::string, const std::type_info*>> looked_up;
    bool log = false;
};

Recorder& recorder() {
    static Recorder r;
    return r;
}

bool declares(std::span<const Seam> seams, const std::type_info& type) {
    for (const auto& seam : seams) {
        if (*seam.type == type) return true;
    }
    return false;
}

std::string undeclared_text(const Area& area, const std::type_info& type) {
    return fmt::format("area \"{}\" looks up {}, which its entry neither needs nor provides",
                       area.name, demangled_type_name(type));
}

void observe(StateAccess access, const std::type_info& type) {
    const Area* area = current_area();
    if (area == nullptr) return;
    Recorder& r = recorder();
    if (access == StateAccess::Register) {
        std::scoped_lock guard(r.lock);
        if (r.watched.contains(area->name)) r.registered[std::string(area->name)].insert(type);
        return;
    }
    std::scoped_lock guard(r.lock);
    if (!r.watched.contains(area->name)) return;
    if (r.log) r.looked_up.emplace(std::string(area->name), &type);
    if (declares(area->needs, type) || declares(area->provides, type)) return;
    for (const auto* kernel : kKernelStates) {
        if (*kernel == type) return;
    }
    std::string text = undeclared_text(*area, type);
    if (r.undeclared_seen.insert(text).second) {
        r.undeclared.push_back({std::string(area->name), std::type_index(type), std::move(text)});
    }
}

class UndeclaredLookupListener : public ::testing::EmptyTestEventListener {
    // Runs after the fixture is gone, so the lookups of its host's exit path count too.
    void OnTestEnd(const ::testing::TestInfo&) override {
        for (const auto& text : take_undeclared_lookups()) {
            ADD_FAILURE() << text << " (declare it in the entry's needs in host/areas.cpp)";
        }
    }
    // Appends this run's lookups to the log in one write, so parallel test programs can share it.
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        const char* path = std::getenv("VELLUMORA_LOOKUP_LOG");
        if (path == nullptr) return;
        Recorder& r = recorder();
        std::string text;
        {
            std::scoped_lock guard(r.lock);
            for (const auto& [area, type] : r.looked_up) {
                text += area + " " + demangled_type_name(*type) + "\n";
            }
        }
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return;
        [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
        ::close(fd);
    }
};

}  // namespace

std::span<const std::type_info* const> kernel_states() { return kKernelStates; }

bool may_look_up(const Area& area, const std::type_info& type) {
    if (declares(area.needs, type) || declares(area.provides, type)) return true;
    for (const auto* kernel : kKernelStates) {
        if (*kernel == type) return true;
    }
    Recorder& r = recorder();
    std::scoped_lock guard(r.lock);
    auto it = r.registered.find(area.name);
    return it != r.registered.end() && it->second.contains(type);
}

void watch_declared_needs(std::span<const Area> table) {
    {
        Recorder& r = recorder();
        std::scoped_lock guard(r.lock);
        for (const auto& area : table) r.watched.emplace(area.name);
        r.log = std::getenv("VELLUMORA_LOOKUP_LOG") != nullptr;
    }
    set_state_observer(observe);
    // Appended last, so it runs before the result printer at a test's end.
    ::testing::UnitTest::GetInstance()->listeners().Append(new UndeclaredLookupListener);
}

std::vector<std::string> take_undeclared_lookups() {
    Recorder& r = recorder();
    std::scoped_lock guard(r.lock);
    r.undeclared_seen.clear();
    std::vector<std::string> out;
    for (auto& lookup : std::exchange(r.undeclared, {})) {
        auto own = r.registered.find(lookup.area);
        if (own != r.registered.end() && own->second.contains(lookup.type)) continue;
        out.push_back(std::move(lookup.text));
    }
    return out;
}

std::vector<std::string> undeclared_command_states(const CommandRegistry& registry) {
    std::vector<std::string> out;
    for (const auto& command : registry.commands()) {
        if (command.area == nullptr) continue;
        for (const auto* type : command.states) {
            if (may_look_up(*command.area, *type)) continue;
            out.push_back(
                fmt::format("{}: {}", command.name, undeclared_text(*command.area, *type)));
        }
    }
    return out;
}

}  // namespace vellumora::testing
