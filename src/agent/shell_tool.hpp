#pragma once
// The agent's "bash" tool: one command line run by bash in the agent's working folder, its
// output returned cut to 4000 characters.
//
// The child gets standard input /dev/null, a time limit after which its whole process group is
// killed (also when the turn is cancelled or dropped), at most 1 MiB of each output stream kept,
// and of the program's environment only PATH, HOME, USER, LOGNAME, LANG, the LC_ names, TZ,
// TMPDIR, DISPLAY, WAYLAND_DISPLAY and TERM, less the names the ".env" files loaded. A bare
// program name is looked for in the absolute folders of PATH only (find_in_path). The working
// folder is made private to the user and refused when it is a link or belongs to someone else. The
// guard and the user's permission come first; this runs what they let through.
//
// Blocking: waits for the child on the calling thread. Safe from any thread.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tool_args.hpp"
#include "core/result.hpp"
#include "guard/shell_reading.hpp"

namespace vellumora::agent {

inline constexpr std::chrono::milliseconds kBashTimeLimit = std::chrono::seconds(120);
inline constexpr std::size_t kBashStreamBytes = 1u << 20;
inline constexpr std::size_t kBashOutputChars = 4000;
inline constexpr std::string_view kBashFolderName = guard::kShellWorkFolderName;

struct ShellToolOptions {
    std::chrono::milliseconds time_limit = kBashTimeLimit;
    // Where the working folder goes; empty: $TMPDIR, else /tmp.
    std::filesystem::path temp_folder{};
    // Names the child is started without even when they are on the list it gets.
    std::vector<std::string> hidden_names{};
    std::string program = "bash";
};

// The options of a run in this program: the names the ".env" files loaded are hidden.
[[nodiscard]] ShellToolOptions default_shell_options();

// Runs the command; `cancelled` (may be empty) is asked while it runs. Failures begin
// "bash error: ": no bash, a refused working folder, "timed out after {n} s", "cancelled".
[[nodiscard]] Result<std::string> run_bash_tool(const CommandArgs& args,
                                                const ShellToolOptions& options,
                                                const std::function<bool()>& cancelled);

// The entries of `env` ("NAME=value") whose names are on the list above, without the names in
// `hidden` and without names ending "_KEY", "_TOKEN", "_SECRET" or "_PASSWORD".
[[nodiscard]] std::vector<std::string> shell_environment(char** env,
                                                         const std::vector<std::string>& hidden);

// What the model reads: standard output, then "\n[stderr]: " and standard error when that holds
// more than white space, cut to kBashOutputChars characters; a non-zero status (or the signal
// that ended the shell, as a negative number) then adds "[exit status N]" on a line of its own.
// Invalid UTF-8 becomes U+FFFD.
[[nodiscard]] std::string bash_output_text(std::string_view out, std::string_view err, int status);

}  // namespace vellumora::agent
