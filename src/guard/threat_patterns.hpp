#pragma once
// The table of 15 dangerous shell-command shapes that the tool-call guard looks for in a command
// of the agent's built-in shell tool, and the scan of a command against it. A match never blocks
// anything by itself: it makes the guard ask the user, with the first match's description as the
// reason, and a match of severity above 0 makes the call's risk label "destructive".
//
// Beside the table, the scan judges the command's words (shell_reading.hpp) for what its
// patterns miss: the table's shapes in other spellings, and the same deeds done by other
// programs. Each rule is tried only when no pattern of its family matched; the home folder's
// rules ask when an operand is at or inside the home (written in any way, or led there by a
// link made earlier):
//   home_folder_wipe     (1) "Recursively deletes your home directory or a folder inside it":
//                        rm with a recursive option however written ("-r -f", "-fR",
//                        "--recursive"), also run by busybox, toybox, xargs, sudo, ...;
//   home_find_delete     (1) "Deletes files under your home directory through find": find from
//                        such a folder with -delete, or -exec (-execdir, -ok, -okdir) a program
//                        that deletes;
//   home_file_delete     (0) "Deletes files in your home directory": rm without a recursive
//                        option, unlink, rmdir, shred's kin that delete, trash-put, gio remove
//                        and trash, git rm and clean, rsync --delete..., or such a program run
//                        by xargs in a line that touches the home;
//   home_file_overwrite  (0) "Empties or overwrites files in your home directory": truncate,
//                        shred, dd of=, and a file there that exists written from its start by
//                        ">", tee, or cp, mv, install or ln -f onto it;
//   home_file_move       (0) "Moves files out of your home directory": mv (and gio move) from
//                        the home to a place outside it or one the guard cannot fix, tar
//                        --remove-files, zip -m, 7z -sdel, rsync --remove-source-files;
//   inline_code_delete   (1) "Runs inline code that deletes or moves files, which may be in your
//                        home directory": inline code (inline_code.hpp) calling its language's
//                        delete, move or truncate functions, in a line that touches the home or
//                        with a path the guard cannot fix;
//   scheduled_job        (0) "Installs a scheduled job that will keep running after this turn":
//                        at, batch, crontab with a table, systemd-run, systemctl enable (link,
//                        preset, edit, ...) with any options, loginctl enable-linger,
//                        launchctl load, update-rc.d, rc-update add, chkconfig on, a detached
//                        tmux or screen session, daemonize;
//   built_command        (0) "Builds a command from a variable and runs it, so what runs is not
//                        visible here": a program word only the running shell can fix ("$P",
//                        "$(printf ...)", a glob, a brace list);
//   inline_code_indirect (0) "Runs inline code that builds what it calls at run time or starts
//                        other programs, so what runs is not visible here": eval, exec,
//                        __import__ or require of a built name, getattr, system, subprocess,
//                        child_process, ... in inline code, and any PowerShell code;
//   piped_code_execution (0) "Runs code that it reads from another command, so what runs is not
//                        visible here": a shell or an interpreter reading its program through a
//                        pipe or from a substitution ("bash <(...)", "source <(...)"), and su or
//                        sudo's shell fed by a pipe.
// The rules for single files (home_file_delete, home_file_overwrite, home_file_move) ask with
// their severity at 0: the path rule names the file, and one file changed is no reason for the
// destructive card, whose standing permission is withheld.
// The home folder is read at each scan.
//
// The patterns are compiled once, on first use, and then only read; any thread may scan at once.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "guard/shell_reading.hpp"

namespace vellumora::guard {

struct ThreatPattern {
    std::string_view name;
    std::string_view description;  // shown to the user
    std::string_view regex;
    std::uint8_t severity = 0;  // 0, 1 or 2; higher is more dangerous
    std::string_view asks;      // a command it makes the guard ask about
    std::string_view runs;      // a near miss that runs
};

// The table, in its fixed order.
[[nodiscard]] std::span<const ThreatPattern> threat_table();
// The word rules, in the order they are tried (their `regex` is empty).
[[nodiscard]] std::span<const ThreatPattern> word_threat_table();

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
[[nodiscard]] ThreatScan scan_threats(const CommandReading& command);
[[nodiscard]] ThreatScan scan_threats(std::string_view command);

// No match: none. One: its description. n > 1: "{description} (and {n-1} other flagged
// pattern{s})" with the first match's description, "s" left out when n - 1 is 1.
[[nodiscard]] std::optional<std::string> threat_summary(const ThreatScan& scan);
[[nodiscard]] std::optional<std::string> threat_summary(std::string_view command);

}  // namespace vellumora::guard
