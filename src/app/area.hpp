#pragma once
// One entry of the areas table: what an area adds to the program (its commands, its state
// objects, its background work) and how its work ends. The composition root (host/) holds the
// table; each area implements its steps in its own folder. The setup sequence registers every
// area's commands, then installs every area in table order and, when the host runs background
// work, starts every area in table order; the exit path stops every area in reverse order.
//
// All steps run on the main thread, one at a time. An install registers state objects (which
// stay registered for the life of the process) and may do the main-thread work of the start; a
// start launches work that runs beside the program, and may rely on the state of every area,
// since all of them are installed first; a stop ends that work and returns when it has ended. A
// stop runs whether or not its area was installed or started, so it must tolerate both.
//
// An entry also declares its seams: the state objects it registers for other areas (`provides`)
// and those it looks up, its commands included (`needs`): other areas' seams and states and the
// platform services the host registers. Setup refuses to go on, naming the area and the seam,
// when a provided seam is missing after its install or a needed one is missing after every
// install, so code that looks a needed seam up may use the aborting get.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "app/app.hpp"
#include "core/result.hpp"

namespace vellumora {

class CommandRegistry;

// What the setup sequence hands each area's install and start.
struct AreaContext {
    App& app;
    std::filesystem::path data;     // the data folder, created
    std::vector<std::string> args;  // the command line, the program first
    // Blocking work of the start that a short run waits for before it stops the areas.
    std::shared_ptr<WorkGroup> startup;
    // The development tree's resources folder, the last place to look for data installed with
    // the program; none when the build has no development tree.
    std::optional<std::filesystem::path> dev_resources;
    // The host answers one call and ends (vellumora-cli): background work that only pays off in
    // a run that stays up (the automatic backup) is left to the windowed program.
    bool short_run = false;
};

// One seam of an entry: the type registered in the state registry and a readable name for
// messages. An optional one may be missing by design: a needed seam whose users cope without
// it, or a provided one registered only by the area's start (where background work runs).
struct Seam {
    const std::type_info* type = nullptr;
    std::string_view name;
    bool optional = false;
};
template <class T>
constexpr Seam seam(std::string_view name) {
    return Seam{&typeid(T), name, false};
}
template <class T>
constexpr Seam optional_seam(std::string_view name) {
    return Seam{&typeid(T), name, true};
}

struct Area {
    std::string_view name;
    // Each may be null: the area has no commands, no state, no background work.
    void (*register_commands)(CommandRegistry& registry) = nullptr;
    Result<void> (*install)(AreaContext& ctx) = nullptr;
    Result<void> (*start)(AreaContext& ctx) = nullptr;
    void (*stop)(App& app) = nullptr;
    std::span<const Seam> provides = {};
    std::span<const Seam> needs = {};
};

// Registers the commands of every area, in table order, each as registered by its entry (which
// must outlive the registry).
void register_area_commands(std::span<const Area> areas, CommandRegistry& registry);
// Installs every area in table order, checking after each install that the area's provided seams
// (all but the optional ones) are registered and after the last that every needed seam (all but
// the optional ones) is; then, with `start_work`, starts every area in table order. The first
// step that fails ends the walk and its error is returned unchanged. A missing seam fails with
// `area "{area}" provides {name} ({type}), but its install did not register it` or
// `area "{area}" needs {name} ({type}), which is not registered`; the type as
// demangled_type_name gives it. Each install and start runs as its area's code (AreaScope).
[[nodiscard]] Result<void> set_up_areas(std::span<const Area> areas, AreaContext& ctx,
                                        bool start_work);
// Stops every area, last entry first.
void stop_areas(std::span<const Area> areas, App& app);

}  // namespace vellumora
