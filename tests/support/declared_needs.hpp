#pragma once
// Holds what each area of the program looks up against what its entry of the areas table
// declares. Installed by the test program's entry: every lookup made while an area's code runs
// (its install, its start, a command it registered, the blocking work such a command waits for)
// must be of a seam the entry needs or provides, a state the area registered itself, or one of
// the kernel's own states. A lookup that is none of these fails the test that made it, naming
// the area and the type.
//
// Not seen: lookups from work that runs beside the program (loops, workers, tasks a command
// hands on without waiting), which carry no area; stops; command bodies that tests call
// directly rather than through a dispatcher; and the vellumora-cli processes tests start.
//
// With VELLUMORA_LOOKUP_LOG naming a file, the test program appends to it, at its end, a line
// "{area} {type}" for each state a watched area looked up: the runs of a whole suite together
// show which declared needs nothing looks up.

#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "app/area.hpp"
#include "app/command_registry.hpp"

namespace vellumora::testing {

// The states the setup sequence registers before the first area, for every area to use: the
// database handle. (The window-bound facilities and desktop services it registers are seams that
// entries declare.)
[[nodiscard]] std::span<const std::type_info* const> kernel_states();

// Whether `area` may look up `type` without a further declaration.
[[nodiscard]] bool may_look_up(const Area& area, const std::type_info& type);

// Installs the recorder for the areas of `table` (areas of other names, test tables' own, are
// not held to anything) and the listener that fails a test on its undeclared lookups. Once, at
// the start of the test program.
void watch_declared_needs(std::span<const Area> table);

// "area \"{area}\" looks up {type}, which its entry neither needs nor provides"; each distinct
// one once, in the order first seen since the last take. Empties the list.
[[nodiscard]] std::vector<std::string> take_undeclared_lookups();

// The same for the state parameters of the commands in `registry` that an area registered.
[[nodiscard]] std::vector<std::string> undeclared_command_states(const CommandRegistry& registry);

}  // namespace vellumora::testing
