#pragma once
// The keepers under which spawn_process (core/process) starts every child, so that nothing the
// program started outlives it.
//
// The program starts one helper from its own file, which a start-up constructor of this module
// (core/startup_order) turns into the helper before anything else of the program runs. For each
// child the program sends the helper a request over a socket: the child's strings, and the
// descriptors in, out, err, control (a pipe's read end whose write end only the program holds),
// report (a pipe's write end) and, when asked, the folder to start in. The helper forks a keeper
// for it, a copy of the small single-threaded helper, which starts the child and stays the
// subreaper of everything below it (a descendant that leaves its process group or session with
// setsid is still its own). When the control pipe closes (kill(), the time limit, or the
// program's end), the keeper kills the whole tree, round by round.
//
// A keeper can be killed from outside before its tree has ended (a command that kills its own
// parent): what it kept then becomes the helper's, which is the subreaper of last resort above
// the keepers and kills every process it adopts, and whatever that process started in turn. A
// keeper whose helper ends kills its own tree. The helper's requests hold the children's
// environments, secrets among them, so its memory is kept private like the program's.
//
// A child with a sandbox plan (core/sandbox) is started by its keeper in namespaces of its own,
// below an init of the keeper's code that dies with the keeper: there nothing can reach the
// keeper or the helper, and a tree whose keeper and helper were killed together still ends.
//
// Reports: kStarted once (the child's pid, or -1 with the errno and, for a sandbox that could
// not be made, the step that failed), then kEnded with the child's raw wait status.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/sandbox.hpp"
#include "core/unique_fd.hpp"

namespace vellumora::keeper {

inline constexpr std::size_t kStepBytes = 512;

// One report of a keeper on its report pipe, written whole (below PIPE_BUF, so atomic).
struct Report {
    std::int32_t kind = 0;
    // kStarted: the child's pid, -1 when it did not start; kEnded: the raw wait status.
    std::int32_t value = 0;
    // kStarted: the errno when the child did not start.
    std::int32_t error = 0;
    // kStarted: the step of the sandbox that could not be made, followed by the place it could
    // not make when it has one ("hidden /home/u/.kube"); "" when the program itself did not
    // start. A longer text is cut.
    char step[kStepBytes] = {};
};
inline constexpr std::int32_t kStarted = 1;
inline constexpr std::int32_t kEnded = 2;

// One child for a keeper to start. The descriptors stay the caller's: the helper has its own
// copies once start_under_keeper returned.
struct Request {
    std::vector<const char*> argv;        // the program's name first
    std::vector<const char*> envp;        // "NAME=value"
    std::vector<const char*> candidates;  // the files to try, in order
    bool new_group = false;               // the child leads a process group of its own
    const SandboxPlan* sandbox = nullptr;
    int in = -1;  // what becomes the child's 0, 1 and 2
    int out = -1;
    int err = -1;
    int control = -1;  // the pipe's read end whose closing ends the tree
    int report = -1;   // the report pipe's write end
    int cwd = -1;      // the folder to start in; -1: the helper's
};

// Hands the request to the helper, started at the first request and again when it went away.
// The system's error text when it cannot. Any thread may call it.
[[nodiscard]] Result<void> start_under_keeper(const Request& request);

// Reads exactly `size` bytes, retrying interrupted reads; false at an early end or an error.
[[nodiscard]] bool read_exactly(int fd, char* data, std::size_t size);

// /dev/null opened with `flags` for one standard stream of a child, above the standard
// descriptors and close-on-exec (the child gets it through dup2, which clears that flag on the
// copy). The system's error text when it cannot be opened.
[[nodiscard]] Result<UniqueFd> open_null(int flags);

// A child started straight from the calling process (vfork, then exec), worked out beforehand:
// the child may only make system calls, since it runs on the parent's memory until it execs.
// Its signal dispositions and mask are reset and every descriptor above 2 is closed.
struct LaunchPlan {
    std::vector<char*> argv;  // null-terminated
    char** envp = nullptr;
    // The paths to try in turn (a name without a slash: each folder of PATH).
    std::vector<const char*> candidate_ptrs;
    int sources[3] = {-1, -1, -1};  // what becomes the child's 0, 1 and 2
    int cwd_fd = -1;                // the folder to start in, -1 for the parent's
    bool new_group = false;
    bool new_session = false;
    bool die_with_parent = false;
    pid_t parent = -1;  // with die_with_parent: the caller's pid
    // Written by the child when it could not start the program: the errno.
    volatile int error = 0;
};

// Starts the plan's child with every signal held back in this thread meanwhile, so no handler of
// the program runs on the child's borrowed memory. The child's pid, or -1 with errno; a program
// that did not start leaves plan.error set and a child that has exited with 127.
[[nodiscard]] pid_t launch(LaunchPlan* plan);

}  // namespace vellumora::keeper
