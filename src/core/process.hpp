#pragma once
// Child processes started from an argument vector, never through a shell, and the list of
// running ffmpeg processes that the application stops together at teardown.
//
// A child's standard input is /dev/null unless the caller asks for a pipe, so no child ever
// reads the terminal the program was started from. It inherits the program's environment
// without the variables that hold secrets (core/environment) unless the caller gives it an exact
// one; every other descriptor of the program is closed in the child, and signal dispositions and
// the signal mask are reset to the defaults.
//
// Every child, and every process it starts, dies with the program (within moments, however the
// program ends, kill -9 and crashes included), so nothing the program started keeps running or
// writing after it. Each child is started under a keeper of its own (core/child_keeper), which
// kills the whole tree when told to: by kill(), at the time limit, or because the program ended.
// A child's descendants that are still running when the child has ended and been waited for
// live on until the program ends (or kill_child_tree ends them), unless the child runs in a
// contained sandbox (core/sandbox), whose processes end with it. Only spawn_detached's children,
// handed to the desktop, outlive the program.
//
// A child started with a time limit leads a process group of its own and is killed, with every
// process it started, once the limit has passed; a watchdog thread of this module does that. A
// long-lived child (a server spoken to over its pipes) can lead a group of its own without a
// limit too.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/sandbox.hpp"
#include "core/unique_fd.hpp"

namespace vellumora {

// Reads fd until end of file (a read error also ends it; interrupted reads are retried).
[[nodiscard]] std::string read_fd_all(int fd);

// Where a child's standard output or standard error goes.
enum class StreamMode {
    Null,  // /dev/null
    Pipe,  // a pipe whose read end the parent holds (close-on-exec)
    Fd,    // a descriptor the caller opened (a log file, say); the caller keeps it
};

struct SpawnOptions {
    StreamMode stdout_mode = StreamMode::Null;
    StreamMode stderr_mode = StreamMode::Pipe;
    // With StreamMode::Fd: the descriptor the child's stream is written to.
    int stdout_fd = -1;
    int stderr_fd = -1;
    // Standard input: /dev/null, or a pipe the parent writes with write_input_read_output, or
    // through its write end taken with take_stdin.
    bool stdin_pipe = false;
    // "NAME=value" entries added to (or replacing those of) the inherited environment; they are
    // passed as given, also when they hold a secret.
    std::vector<std::string> extra_env{};
    // The child's whole environment, "NAME=value" entries; when set, nothing of the parent's
    // environment is passed on and extra_env is not used.
    std::optional<std::vector<std::string>> exact_env{};
    // The child leads a process group of its own, also without a time limit (a time limit
    // always gives one).
    bool own_group = false;
    // An open folder the child starts in (fchdir before the program runs, so the folder that
    // was checked is the one used, whatever its name points at by then); -1: the parent's.
    int cwd_fd = -1;
    // At most this many bytes of each piped output stream are kept by read_output_all; the rest
    // is read and dropped, so a child that prints without end never blocks on a full pipe.
    std::size_t max_captured_bytes = static_cast<std::size_t>(-1);
    // Namespaces of its own for the child (core/sandbox); needs cwd_fd, the plan's working
    // folder. The pid is then the sandbox init's, whose end is the child's.
    std::optional<SandboxPlan> sandbox{};
};

// How long a child may run: with a limit the child leads a new process group, and the child with
// every process it started is killed once it has run this long without being waited for
// (ChildProcess::timed_out then says so). None: no limit.
using TimeLimit = std::optional<std::chrono::milliseconds>;

// The longest one ffmpeg or ffprobe run may take before it is stopped. A hostile or damaged file
// (or a pipe handed over as one) can keep either program busy forever; no media operation of the
// program comes near these.
inline constexpr std::chrono::milliseconds kFfmpegTimeLimit = std::chrono::minutes(60);
inline constexpr std::chrono::milliseconds kFfprobeTimeLimit = std::chrono::seconds(60);

// The error code of a run stopped at its time limit.
inline constexpr std::string_view kTimedOutCode = "TimedOut";
// "{program's file name} did not finish within {n} seconds and was stopped" (milliseconds for a
// limit that is not whole seconds), with code kTimedOutCode.
[[nodiscard]] Error timed_out_error(const std::string& program, std::chrono::milliseconds limit);

namespace detail {
// What the child's owner, the watchdog and kill_child_tree share: the program's end of the pipe
// whose closing tells the child's keeper to kill the whole tree. No process is ever signalled
// by its id, so a reused id is never hit.
struct ChildLink {
    std::mutex lock;
    UniqueFd control;  // closed (-1) once the tree was told to end
    std::atomic<bool> fired{false};
    std::chrono::steady_clock::time_point deadline;
    // Closes `control` (under `lock`); true when it was still open.
    bool end_tree();
};
}  // namespace detail

// Both output streams of a child, read together.
struct ChildOutput {
    std::string out;
    std::string err;
    // True when read_output_all gave up because it was told to stop or the time limit passed
    // (the child's group was killed), rather than because both streams ended.
    bool stopped = false;
};

// How often read_output_all asks its stop test, and how long it still reads once it killed the
// child (a process that left the group may hold a pipe open for ever).
inline constexpr std::chrono::milliseconds kOutputStopCheck{100};
inline constexpr std::chrono::milliseconds kOutputDrainAfterKill{1000};

// A started child process. Move-only; not safe for concurrent use by several threads (guard it
// with a lock, as FfmpegSlot does). When destroyed while the child has not been waited for, the
// child is killed and waited for, so no zombie is left; the parent's pipe ends are closed.
//
// Exit statuses: the child's exit code (0 to 255) when it exited, or minus the signal number
// when a signal ended it (-9 after kill()).
class ChildProcess {
  public:
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The process id; -1 for a moved-from object.
    [[nodiscard]] pid_t pid() const { return child_pid; }

    // The parent's read ends, -1 when the stream is not a pipe, was taken or has been read.
    [[nodiscard]] int stdout_fd() const { return out.get(); }
    [[nodiscard]] int stderr_fd() const { return err.get(); }
    // Hands the read end to the caller, who can then read it without holding any lock that
    // guards this object.
    [[nodiscard]] UniqueFd take_stdout() { return std::move(out); }
    [[nodiscard]] UniqueFd take_stderr() { return std::move(err); }
    // The write end of a stdin pipe, for a caller that keeps talking to the child; closing it
    // is the child's end of input. -1 when there is none or it was taken.
    [[nodiscard]] UniqueFd take_stdin() { return std::move(in); }

    // Read the pipe until end of file, then close it; "" when the stream is not a pipe. Reading
    // one pipe while the child fills the other can block both sides: when both are pipes, use
    // read_output_all.
    [[nodiscard]] std::string read_stdout_all();
    [[nodiscard]] std::string read_stderr_all();
    // Reads both pipes together until both reach end of file, each kept to the spawn's
    // max_captured_bytes.
    [[nodiscard]] ChildOutput read_output_all();
    // The same, but when `stop` answers true (asked every kOutputStopCheck) or the time limit
    // has passed, the child (its group when it leads one) is killed and reading ends once the
    // pipes close or kOutputDrainAfterKill has passed; `stopped` then says so.
    [[nodiscard]] ChildOutput read_output_all(const std::function<bool()>& stop);
    // With a stdin pipe: writes `input` to the child (retrying interrupted writes; a child that
    // stops reading ends the writing) and closes it, reading both output pipes meanwhile, so no
    // side waits for the other; then reads them to their end.
    [[nodiscard]] ChildOutput write_input_read_output(std::string_view input);

    // Blocks until the child ends and returns its exit status (see above). Once the child has
    // been waited for, later calls return the same status.
    [[nodiscard]] Result<int> wait();
    // The exit status if the child has ended, none while it is still running.
    [[nodiscard]] Result<std::optional<int>> try_wait();
    // Kills the child (SIGKILL) and every process it started that still runs, also those that
    // left its process group; after wait(), only those. Does not wait.
    void kill();
    // True when the child leads a process group of its own (its id is the group's).
    [[nodiscard]] bool leads_group() const { return group_leader; }
    // True when the time limit passed and the watchdog killed the child.
    [[nodiscard]] bool timed_out() const { return link && link->fired; }

  private:
    friend Result<ChildProcess> spawn_process(const std::string&, const std::vector<std::string>&,
                                              const SpawnOptions&, TimeLimit);
    ChildProcess() = default;
    // Records the status the keeper reported (a raw wait status).
    void reap(int raw);
    // Reads the keeper's report of the child's end; blocking or not.
    [[nodiscard]] Result<bool> read_report(bool block);
    // Kills and waits for a child that has not been waited for; hands a tree that still runs
    // after its child ended to the list of such trees.
    void finish();

    pid_t child_pid = -1;
    std::optional<int> status;
    UniqueFd out;
    UniqueFd err;
    UniqueFd in;      // the write end of a stdin pipe
    UniqueFd report;  // the keeper's reports: the child's start, then its end
    std::shared_ptr<detail::ChildLink> link;
    bool timed = false;  // started with a time limit (the watchdog knows the link)
    bool group_leader = false;
    std::size_t capture_limit = static_cast<std::size_t>(-1);
};

// The files a program is tried as, in order: the program itself when it holds a "/"; otherwise
// the program in each absolute folder of `path_text` (the text of a PATH variable, split at ":";
// "/bin:/usr/bin" when it is empty). Empty and relative entries are skipped, so a bare name never
// starts a file of the working folder. Pure.
[[nodiscard]] std::vector<std::string> program_candidates(const std::string& program,
                                                          std::string_view path_text);

// Starts program with args (args exclude the program itself; the child sees program as its
// argv[0]). A program without a slash is looked up on PATH (program_candidates). A program that
// cannot be started yields an Error whose text is the system's error text, e.g. "No such file or
// directory". Any thread may call it.
[[nodiscard]] Result<ChildProcess> spawn_process(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 const SpawnOptions& options,
                                                 TimeLimit time_limit = std::nullopt);

// Ends the child `pid` that spawn_process started and has not been waited for, with every
// process it started: true when there was such a child. Any thread may call it.
bool kill_child_tree(pid_t pid);

// Starts a fire-and-forget child (all three standard streams on /dev/null) and reaps it on a
// background thread when it ends, so it never lingers as a zombie. It is not tied to the
// program's life: what it opens stays open. Errors as spawn_process.
[[nodiscard]] Result<void> spawn_detached(const std::string& program,
                                          const std::vector<std::string>& args);

// One running ffmpeg process, shared between the list and the caller that started it. The
// caller takes the child out when done, leaving the slot empty. Hold `lock` only for short
// steps (take the stderr pipe out, take the child out), never while reading or waiting, or
// kill_all blocks until the process ends on its own.
struct FfmpegSlot {
    std::mutex lock;
    std::optional<ChildProcess> child;
};

// The ffmpeg processes started by the media commands, so that every one still running can be
// stopped together. All members may be called from any thread.
class FfmpegProcesses {
  public:
    FfmpegProcesses() = default;
    FfmpegProcesses(const FfmpegProcesses&) = delete;
    FfmpegProcesses& operator=(const FfmpegProcesses&) = delete;
    // Calls kill_all.
    ~FfmpegProcesses();

    void append(std::shared_ptr<FfmpegSlot> slot);
    // Forgets the slots whose child has been taken out.
    void drop_empty();
    // Empties every slot that still holds a child, kills that child and waits for it; slots
    // already emptied by their caller are left alone. The list is left empty.
    void kill_all();
    [[nodiscard]] std::size_t size() const;

  private:
    mutable std::mutex lock;
    std::vector<std::shared_ptr<FfmpegSlot>> slots;
};

// Starts ffmpeg (standard output discarded, standard error a pipe for the caller, standard input
// /dev/null, the time limit kFfmpegTimeLimit) and registers its slot in `processes`. On failure the
// text is "ffmpeg failed to start: " followed by the system's error text, and nothing is
// registered.
[[nodiscard]] Result<std::shared_ptr<FfmpegSlot>> spawn_ffmpeg(
    FfmpegProcesses& processes, const std::string& ffmpeg_path,
    const std::vector<std::string>& args);

}  // namespace vellumora
