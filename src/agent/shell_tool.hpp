#pragma once
// The agent's "bash" tool: one command line run by bash in the agent's working folder, its
// output returned cut to 4000 characters.
//
// The child gets standard input /dev/null, a time limit after which its whole tree is killed
// (also when the turn is cancelled or dropped), at most 1 MiB of each output stream kept, and of
// the program's environment only PATH, HOME, USER, LOGNAME, LANG, the LC_ names, TZ, TMPDIR,
// DISPLAY, WAYLAND_DISPLAY and TERM, less the names the ".env" files loaded. A bare program name
// is looked for in the absolute folders of PATH only (find_in_path). The working folder is made
// private to the user and refused when it is a link or belongs to someone else. The guard and the
// user's permission come first; this runs what they let through.
//
// Where it runs (agent/shell_sandbox): a call the learner did not approve on its card runs
// contained, without DISPLAY and WAYLAND_DISPLAY; when its output shows that the sandbox refused
// it something (agent/shell_refusals), the text ends with the sentence of each kind of refusal,
// each on a line of its own, and a failed call that named a place the sandbox hid ends with the
// sentence that says so. Where the sandbox cannot be made, such a call runs nothing: it fails
// with kSandboxFailedCode, "bash error: " and no_sandbox_note (the turn loop asks the learner
// instead, see ShellSandbox). A call the learner approved runs with the network and a writable
// file system in a PID namespace of its own; where that cannot be made it runs without one, as a
// warning in the log says.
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

#include <mutex>

#include "agent/shell_sandbox.hpp"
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

inline constexpr std::string_view kNoSandboxNote =
    "Shell commands ask every time here: the sandbox that contains a command run without asking "
    "cannot be made on this system.";

// What failed of the sandbox, from the text `why` of ShellSandbox::unavailable: its step and the
// place it could not make, with the system's error ("hidden /home/ada/.kube: Operation not
// permitted"); `why` itself when it is no such failure.
[[nodiscard]] std::string_view sandbox_fault(std::string_view why);
// kNoSandboxNote followed by " What failed: " and the sandbox_fault of `why`, with a full stop.
[[nodiscard]] std::string no_sandbox_note(std::string_view why);

// Whether contained commands can run here: asked once, then known for the life of the program.
// A state of the agent area. Safe from any thread.
class ShellSandbox {
  public:
    // Runs a contained command; none when it ran, else why not (the system's error).
    using Probe = std::function<std::optional<std::string>()>;
    explicit ShellSandbox(Probe probe) : probe(std::move(probe)) {}

    // None when a contained command can run; else the system's error. The first question runs
    // the probe (and logs its failure); later ones answer at once.
    [[nodiscard]] std::optional<std::string> unavailable();
    // A contained call found the sandbox failing (logged): from now on it is unavailable.
    void failed(const std::string& why);
    // The walk of the system's folders that contained calls of this program share (as root).
    [[nodiscard]] PermissionWalk& walk() { return permissions; }

  private:
    PermissionWalk permissions;
    Probe probe;
    std::once_flag probed;
    std::mutex lock;  // guards `why`
    std::optional<std::string> why;
};

// A contained `true` in the working folder of `options`: none when it ran, else the sandbox's
// error text. The probe of the program's ShellSandbox.
[[nodiscard]] std::optional<std::string> probe_shell_sandbox(const ShellToolOptions& options);

// One call as the turn hands it over.
struct ShellCall {
    // The learner allowed this very call on its approval card.
    bool approved = false;
    // May be null: a contained call then just tries.
    ShellSandbox* sandbox = nullptr;
    // Asked while it runs; may be empty.
    std::function<bool()> cancelled;
};

// Runs the command. Failures begin "bash error: ": no bash, a refused working folder, "timed out
// after {n} s", "cancelled", or (with kSandboxFailedCode) no_sandbox_note.
[[nodiscard]] Result<std::string> run_bash_tool(const CommandArgs& args,
                                                const ShellToolOptions& options,
                                                const ShellCall& call);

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
