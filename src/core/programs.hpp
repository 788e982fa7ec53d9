#pragma once
// Where the outside programs that several areas run are found: espeak-ng, and any program named
// by a command word (a connector's command, a command a skill runs) on a search path.
//
// Blocking (a candidate may be started to see that it runs, or looked at on disk); safe from any
// thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellumora {

// The espeak-ng program: "espeak-ng" beside the running executable when that file exists (it is
// not run); else the first of "/opt/homebrew/bin/espeak-ng", "/usr/local/bin/espeak-ng" and
// "espeak-ng" on the search path that can be started with "--version" and waited for, whatever
// its exit status. The path as it was tried; none when nothing runs.
[[nodiscard]] std::optional<std::string> find_espeak_ng();

// A search path's text ("/usr/bin:/bin") cleaned up: each entry between ":" trimmed of white
// space at both ends, empty and relative entries ("." or "bin") dropped, an entry equal byte for
// byte to an earlier one dropped, the rest joined with ":" in their order. Pure; never fails.
[[nodiscard]] std::string merge_path_entries(std::string_view path_text);

// The program a command word names, looked up on `path_text` (the text of a PATH variable). A
// name holding "/" is a path and is found only when it is absolute; any other name is tried in
// each entry of the path in turn (entries split at ":", empty and relative ones skipped, so a
// bare name is never found in the current folder). A hit is a regular
// file (links followed) with at least one execute bit; anything else is passed over. None for an
// empty name or when nothing is found.
[[nodiscard]] std::optional<std::filesystem::path> find_in_path(std::string_view name,
                                                                std::string_view path_text);

}  // namespace vellumora
