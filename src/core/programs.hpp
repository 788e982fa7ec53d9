#pragma once
// Where the outside programs that several areas run are found.
//
// Blocking (a candidate may be started to see that it runs); safe from any thread.

#include <optional>
#include <string>

namespace vellumora {

// The espeak-ng program: "espeak-ng" beside the running executable when that file exists (it is
// not run); else the first of "/opt/homebrew/bin/espeak-ng", "/usr/local/bin/espeak-ng" and
// "espeak-ng" on the search path that can be started with "--version" and waited for, whatever
// its exit status. The path as it was tried; none when nothing runs.
[[nodiscard]] std::optional<std::string> find_espeak_ng();

}  // namespace vellumora
