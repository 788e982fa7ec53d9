#pragma once
// The table of 15 dangerous shell-command shapes that the tool-call guard looks for in a command
// of the agent's built-in shell tool, and the scan of a command against it. A match never blocks
// anything by itself: it makes the guard ask the user, with the first match's description as the
// reason, and a match of severity above 0 makes the call's risk label "destructive".
//
// Beside the table, the scan judges the command's words (shell_words.hpp) for spellings of a
// table shape that its pattern misses, each tried only when that pattern did not match:
//   home_folder_wipe  (1) "Recursively deletes your home directory or a folder inside it": rm
//                     with a recursive option however written ("-r -f", "-fR", "--recursive")
//                     and an operand that is the home folder or inside it ("~", $HOME, ${HOME}
//                     or its absolute path);
//   home_find_delete  (1) "Deletes files under your home directory through find": find from such
//                     a folder with -delete, or -exec (-execdir, -ok, -okdir) rm.
// The home folder is read at each scan.
//
// The patterns are compiled once, on first use, and then only read; any thread may scan at once.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/command_text.hpp"

namespace vellumora::agent {

struct ThreatPattern {
    std::string_view name;
    std::string_view description;  // shown to the user
    std::string_view regex;
    std::uint8_t severity = 0;  // 0, 1 or 2; higher is more dangerous
};

// The table, in its fixed order.
[[nodiscard]] std::span<const ThreatPattern> threat_table();

struct ThreatScan {
    // The matching patterns, highest severity first (a stable sort: equal severities keep the
    // table's order).
    std::vector<const ThreatPattern*> matches;
    // A pattern could not be decided within its search budget (or the text could not be read):
    // the command must be treated as not inspected.
    bool undecided = false;
};

// The patterns of the table that match anywhere in `command`, and the word rules above. Text that
// is not valid UTF-8 is scanned with each bad sequence read as U+FFFD.
[[nodiscard]] ThreatScan scan_threats(const CommandText& command);
[[nodiscard]] ThreatScan scan_threats(std::string_view command);

// No match: none. One: its description. n > 1: "{description} (and {n-1} other flagged
// pattern{s})" with the first match's description, "s" left out when n - 1 is 1.
[[nodiscard]] std::optional<std::string> threat_summary(const ThreatScan& scan);
[[nodiscard]] std::optional<std::string> threat_summary(std::string_view command);

}  // namespace vellumora::agent
