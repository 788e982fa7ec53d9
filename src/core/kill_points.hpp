#pragma once
// Seeded points where the tests kill a process part-way through a change, to show that the next
// start finds the change whole or not at all. In development and test builds, kill_point(name)
// ends the process at once with SIGKILL when the environment variable VELLUMORA_KILL_AT holds
// that name; in release builds it does nothing. Safe from any thread.

#include <string_view>

namespace vellumora {

void kill_point(std::string_view name);
// The same for a point reached on behalf of one file or item: VELLUMORA_KILL_AT holds
// "{name}:{subject}" ("temporary-written:servers.json").
void kill_point(std::string_view name, std::string_view subject);

// Whether the comma-separated list in VELLUMORA_FAULTS holds `name` (development and test builds
// only; always false in release builds): how a test has the program take a path that this
// machine would not, such as a file system without a rename feature.
[[nodiscard]] bool fault_enabled(std::string_view name);

}  // namespace vellumora
