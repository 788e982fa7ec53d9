/*
 * Starts real child processes, mostly short shell scripts, and checks how they are started, fed,
 * read, limited, killed and reaped. A test notes a pid while the process lives and later probes it
 * with signal 0, which a zombie still answers, so success there means the process was also waited
 * for. What a child does on its own schedule is reported through a pipe or a file in a temporary
 * folder and polled with wait_until. Where output is piped, it is read before wait(), because a
 * child stuck on a full pipe would never exit. The FfmpegProcesses tests share slots, each a lock
 * and an optional child; swapping the child out leaves the slot empty but still registered.
 */
#include "core/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vellumora {
namespace {

using testing::TempDir;
using testing::wait_until;

// True once the process is gone entirely (no longer even a zombie).
bool reaped(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Uses EXPECT because gtest's ASSERT macros return without a value and so only work in void
// functions. After a failed start the error text is recorded first, and value() is then still
// called on the failed result.
ChildProcess spawn_ok(const std::string& program, const std::vector<std::string>& args,
                      SpawnOptions options = {}, TimeLimit limit = std::nullopt) {
    auto child = spawn_process(program, args, options, limit);
    EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().text());
    return std::move(child).value();
}

// A program that cannot be executed is reported by spawn_process itself as an error, not as the
// exit status of a child that started and then gave up.
TEST(SpawnProcess, FailuresCarryTheSystemText) {
    TempDir dir;
    // The file exists and has a valid interpreter line, so the missing execute bit is the one
    // reason left for it to fail. Even root may not execute a file with no execute bit set.
    auto not_executable = dir.path() / "script";
    testing::write_file(not_executable, "#!/bin/sh\n");
    ::chmod(not_executable.c_str(), 0644);

    struct Case {
        std::string program;
        std::string text;
    } cases[] = {
        {"/nonexistent/ffmpeg", "No such file or directory"},
        {"vellumora-no-such-program", "No such file or directory"},  // searched on PATH
        {not_executable.string(), "Permission denied"},
    };
    for (const auto& c : cases) {
        auto child = spawn_process(c.program, {}, {});
        ASSERT_FALSE(child.has_value()) << c.program;
        EXPECT_EQ(child.error().text(), c.text) << c.program;
    }
}

TEST(ProgramCandidates, OnlyAbsoluteFoldersOfThePathAreSearched) {
    using V = std::vector<std::string>;
    // An empty PATH and one made of empty entries differ: "" falls back to /bin and /usr/bin,
    // while ":" holds two empty entries and yields nothing. "/a::/b" splits into "/a", "" and
    // "/b", and the middle one is dropped. " /usr/bin" begins with a space, so it is not absolute.
    // A program name with a slash in it skips PATH and is the single candidate, even when
    // relative.
    const struct {
        const char* program;
        const char* path;
        V candidates;
    } cases[] = {
        {"tool", "/usr/local/bin:/usr/bin", {"/usr/local/bin/tool", "/usr/bin/tool"}},
        {"tool", "", {"/bin/tool", "/usr/bin/tool"}},
        {"tool", ":/usr/bin", {"/usr/bin/tool"}},
        {"tool", "/usr/bin:", {"/usr/bin/tool"}},
        {"tool", "/a::/b", {"/a/tool", "/b/tool"}},
        {"tool", ".:bin:./x:/usr/bin", {"/usr/bin/tool"}},
        {"tool", ":", {}},
        {"tool", " /usr/bin", {}},
        {"./tool", "/usr/bin", {"./tool"}},
        {"/opt/tool", ":", {"/opt/tool"}},
        {"sub/tool", "/usr/bin", {"sub/tool"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(program_candidates(c.program, c.path), c.candidates)
            << c.program << " on \"" << c.path << "\"";
    }
}

// A bare name whose only match is in the folder the child starts in, reached through an empty
// entry of PATH, is not started.
TEST(SpawnProcess, ABareNameIsNotFoundInTheWorkingFolder) {
    TempDir dir;
    const auto planted = dir.path() / "vellumora-planted-tool";
    testing::write_file(planted, "#!/bin/sh\necho planted\n");
    ::chmod(planted.c_str(), 0755);
    // The start folder is passed as an open descriptor. It stays the caller's to close, which is
    // done before the first assertion that could leave the test.
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // The leading colon makes an empty entry, which the usual Unix search reads as the current
    // folder, here the one with the planted script.
    testing::ScopedEnv path("PATH", ":/nonexistent");
    SpawnOptions options{StreamMode::Pipe, StreamMode::Pipe};
    options.cwd_fd = folder;
    auto child = spawn_process("vellumora-planted-tool", {}, options);
    ::close(folder);
    // If the script did start, the failure message shows what it printed; the stream after the
    // assertion is evaluated only on failure.
    ASSERT_FALSE(child.has_value()) << child->read_output_all().out;
    EXPECT_EQ(child.error().text(), "No such file or directory");
}

TEST(SpawnProcess, ReadsBothStreamsAndExitStatus) {
    auto child = spawn_ok("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"},
                          {StreamMode::Pipe, StreamMode::Pipe});
    auto output = child.read_output_all();
    EXPECT_EQ(output.out, "out\n");
    EXPECT_EQ(output.err, "err\n");
    EXPECT_EQ(child.wait(), 3);
    EXPECT_EQ(child.wait(), 3);  // the status is kept once waited for
}

// A reader that drained standard output to its end before touching standard error would hang: the
// shell would block on the full error pipe and never close its output.
TEST(SpawnProcess, LargeOutputOnBothPipesDoesNotDeadlock) {
    // Each stream is far larger than a pipe's buffer, written alternately.
    auto child = spawn_ok("/bin/sh",
                          {"-c",
                           "for i in 1 2 3 4; do head -c 100000 /dev/zero; head -c 100000 "
                           "/dev/zero >&2; done"},
                          {StreamMode::Pipe, StreamMode::Pipe});
    auto output = child.read_output_all();
    // Four rounds of 100000 bytes per stream make 400000, so nothing may be lost on either side.
    EXPECT_EQ(output.out.size(), 400000u);
    EXPECT_EQ(output.err.size(), 400000u);
    EXPECT_EQ(child.wait(), 0);
}

// The options name standard output and then standard error; standard input is not set and still
// points to /dev/null. The script asks for $$, the outer shell's pid, because readlink runs inside
// a command substitution whose own output is a pipe.
TEST(SpawnProcess, StandardStreamsOfTheChild) {
    // The shell reports where its own stdin and stdout point.
    auto child =
        spawn_ok("/bin/sh",
                 {"-c", "i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1); echo $i $o >&2"},
                 {StreamMode::Null, StreamMode::Pipe});
    EXPECT_EQ(child.stdout_fd(), -1);
    EXPECT_EQ(child.read_stderr_all(), "/dev/null /dev/null\n");
    EXPECT_EQ(child.wait(), 0);
}

TEST(SpawnProcess, ChildNeverReadsTheParentsStandardInput) {
    // Our own stdin becomes a pipe that stays open: a child inheriting it would block.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // Keeps the real standard input so that it can be put back; descriptor 0 belongs to the whole
    // test program, not to this test.
    int saved_stdin = ::dup(0);
    ASSERT_GE(saved_stdin, 0);
    ASSERT_EQ(::dup2(p[0], 0), 0);

    auto child = spawn_ok("cat", {}, {StreamMode::Pipe, StreamMode::Null});
    // Polls rather than calling wait(), which would block for good if cat had inherited the pipe.
    // The inner value is filled once the child has ended.
    bool exited = wait_until([&] {
        auto s = child.try_wait();
        return s && s->has_value();
    });

    ::dup2(saved_stdin, 0);
    ::close(saved_stdin);
    ::close(p[0]);
    ::close(p[1]);
    // Asserted only after descriptor 0 is restored, since a failing ASSERT returns at once and
    // would leave later tests with the pipe as their input.
    ASSERT_TRUE(exited) << "cat was still waiting for input";
    EXPECT_EQ(child.read_stdout_all(), "");
    EXPECT_EQ(child.wait(), 0);
}

TEST(SpawnProcess, OtherDescriptorsAreNotInherited) {
    int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
    // Numbers 0 to 2 are the child's own standard streams and would exist in it anyway, so the
    // probe needs a higher one.
    ASSERT_GE(leaky, 3);
    auto path = "/proc/self/fd/" + std::to_string(leaky);
    // The shell looks at its own descriptor table: "test -e" gives 0 if the number is open there
    // and 1 if not.
    auto child = spawn_ok("/bin/sh", {"-c", "test -e " + path});
    EXPECT_EQ(child.wait(), 1);
    ::close(leaky);
}

TEST(SpawnProcess, KillReportsTheSignalAndDestructionReaps) {
    pid_t pid = -1;
    {
        auto child = spawn_ok("/bin/sleep", {"60"});
        pid = child.pid();
        // Two layers are checked: the outer value says the query worked, the inner one stays empty
        // while the child runs.
        auto running = child.try_wait();
        ASSERT_TRUE(running.has_value());
        EXPECT_FALSE(running->has_value());
        child.kill();
        // Death by a signal is reported as the negated signal number, so SIGKILL (9) gives -9 and
        // cannot be confused with an exit status.
        EXPECT_EQ(child.wait(), -SIGKILL);
        auto after = child.try_wait();
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(*after, std::optional<int>(-SIGKILL));
    }
    EXPECT_TRUE(reaped(pid));

    {
        auto child = spawn_ok("/bin/sleep", {"60"});
        pid = child.pid();
        // Ownership of the process moves along. The sleep must survive the move and end when the
        // new owner goes out of scope.
        auto moved = std::move(child);  // the moved-from object must not kill or wait
        EXPECT_EQ(child.pid(), -1);
        EXPECT_FALSE(reaped(pid));
    }
    // Checked without polling: the destructor has to kill and wait before it returns, or the sleep
    // would live on for a minute.
    EXPECT_TRUE(reaped(pid));
}

// A limited child leads a group of its own; at the limit the whole group goes, also what the
// child started and left running, and a child that ends in time is waited for as usual.
TEST(SpawnProcess, TimeLimitKillsTheChildsWholeGroup) {
    TempDir dir;
    const auto pid_file = dir.path() / "grandchild.pid";
    auto child =
        spawn_ok("/bin/sh", {"-c", "sleep 600 & echo $! > '" + pid_file.string() + "'; wait"},
                 SpawnOptions{StreamMode::Null, StreamMode::Pipe}, std::chrono::milliseconds(300));
    EXPECT_EQ(::getpgid(child.pid()), child.pid());
    // The shell creates the file empty before echo fills it, so existence is not enough; more than
    // one character means a digit and the newline.
    ASSERT_TRUE(wait_until([&] { return testing::read_file(pid_file).size() > 1; }));
    const pid_t grandchild = std::stoi(testing::read_file(pid_file));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(child.wait(), -SIGKILL);
    // The shell waits for a sleep of 600 seconds, so returning within 30 shows that the 300 ms
    // limit ended it. The bound is wide to allow for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_TRUE(child.timed_out());
    // The orphaned grandchild was killed with the group and reaped by whoever adopted it.
    EXPECT_TRUE(wait_until([&] { return reaped(grandchild); }));

    // The status is collected once by wait() alone and once by try_wait() first; either way wait()
    // gives 3 and the unused limit leaves timed_out() false.
    for (bool poll : {false, true}) {
        auto quick =
            spawn_ok("/bin/sh", {"-c", "exit 3"}, SpawnOptions{StreamMode::Null, StreamMode::Null},
                     std::chrono::milliseconds(60'000));
        if (poll) {
            ASSERT_TRUE(wait_until([&] {
                auto r = quick.try_wait();
                return r && r->has_value();
            }));
        }
        EXPECT_EQ(quick.wait(), 3);
        EXPECT_FALSE(quick.timed_out());
    }
}

// kill() and kill_child_tree reach what the child started also out of its process group and
// session; what the child left running when it ended lives on until kill() ends it.
TEST(SpawnProcess, KillEndsTheWholeTree) {
    TempDir dir;
    const auto pid_file = dir.path() / "detached.pid";
    // setsid moves the inner shell into a new session, out of reach of a signal to the child's
    // group. exec keeps its pid, so the number written is that of the sleep. The trailing "& "
    // lets a caller append "wait" to keep the outer shell alive.
    const std::string detached =
        "setsid sh -c 'echo $$ > " + pid_file.string() + "; exec sleep 600' >/dev/null 2>&1 & ";
    auto detached_pid = [&] {
        pid_t pid = 0;
        EXPECT_TRUE(wait_until([&] {
            const std::string text = testing::read_file(pid_file);
            if (text.empty() || text.back() != '\n') return false;
            pid = std::stoi(text);
            return true;
        }));
        // Removed so that the next block waits for its own pid instead of reading the previous
        // one.
        std::filesystem::remove(pid_file);
        return pid;
    };
    {
        auto child = spawn_ok("/bin/sh", {"-c", detached + "wait"});
        const pid_t pid = detached_pid();
        ASSERT_GT(pid, 0);
        EXPECT_NE(::getsid(pid), ::getsid(child.pid()));
        // Our parent is a live process, yet the call refuses it and returns false, so nothing
        // outside our own children is killed.
        EXPECT_FALSE(kill_child_tree(::getppid()));  // not a child of ours
        EXPECT_TRUE(kill_child_tree(child.pid()));
        EXPECT_EQ(child.wait(), -SIGKILL);
        EXPECT_TRUE(wait_until([&] { return reaped(pid); }));
        EXPECT_FALSE(kill_child_tree(child.pid()));  // waited for
    }
    {
        auto child = spawn_ok("/bin/sh", {"-c", detached});
        // The outer shell ends at once and is waited for, which leaves the sleep with another
        // parent. kill() must still find it, even though the child itself is gone.
        EXPECT_EQ(child.wait(), 0);
        const pid_t pid = detached_pid();
        ASSERT_GT(pid, 0);
        EXPECT_FALSE(reaped(pid));
        child.kill();
        EXPECT_TRUE(wait_until([&] { return reaped(pid); }));
    }
}

TEST(SpawnDetached, ChildIsReapedInTheBackground) {
    TempDir dir;
    auto pid_file = dir.path() / "pid";
    ASSERT_TRUE(spawn_detached("/bin/sh", {"-c", "echo $$ > " + pid_file.string()}).has_value());
    std::string text;
    ASSERT_TRUE(wait_until([&] {
        text = testing::read_file(pid_file);
        return !text.empty() && text.back() == '\n';
    }));
    pid_t pid = std::stoi(text);
    // The test never waits for this child, so its pid can vanish only if something else in the
    // process reaps it.
    EXPECT_TRUE(wait_until([&] { return reaped(pid); })) << "left as a zombie";

    auto missing = spawn_detached("/nonexistent/opener", {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "No such file or directory");
}

TEST(SpawnFfmpeg, MissingProgramRegistersNothing) {
    FfmpegProcesses processes;
    auto running = spawn_ffmpeg(processes, "/bin/sleep", {"60"});
    ASSERT_TRUE(running.has_value());
    // One live entry serves as the baseline: the count must be the same after the failed start,
    // neither grown nor cleared.
    ASSERT_EQ(processes.size(), 1u);

    auto missing = spawn_ffmpeg(processes, "/nonexistent/ffmpeg", {"-version"});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "ffmpeg failed to start: No such file or directory");
    EXPECT_EQ(processes.size(), 1u);
}

TEST(SpawnFfmpeg, RealFfmpegRunsWithReadableStandardError) {
    FfmpegProcesses processes;
    struct Case {
        std::vector<std::string> args;
        int status;
        // Only a fragment is compared, as the rest of ffmpeg's messages depends on its build.
        std::string err_contains;
    } cases[] = {
        {{"-hide_banner", "-f", "lavfi", "-i", "anullsrc", "-t", "0.1", "-f", "null", "-"},
         0,
         "Output #0, null"},
        {{"-hide_banner", "-i", "/nonexistent/input.wav", "-f", "null", "-"},
         1,
         "/nonexistent/input.wav: No such file or directory"},
    };
    for (const auto& c : cases) {
        auto slot = spawn_ffmpeg(processes, "ffmpeg", c.args);
        ASSERT_TRUE(slot.has_value()) << slot.error().text();
        // As a media command does: take the pipe out under the lock, read without it.
        UniqueFd err;
        {
            std::scoped_lock guard((*slot)->lock);
            ASSERT_TRUE((*slot)->child.has_value());
            EXPECT_EQ((*slot)->child->stdout_fd(), -1);
            err = (*slot)->child->take_stderr();
        }
        // Reads to end of file without the lock; holding it here would keep others from the slot
        // for as long as ffmpeg runs.
        std::string text = read_fd_all(err.get());
        std::optional<ChildProcess> child;
        {
            std::scoped_lock guard((*slot)->lock);
            // Takes ownership of the child and leaves the slot empty, so wait() below can block
            // without the lock.
            child.swap((*slot)->child);
        }
        ASSERT_TRUE(child.has_value());
        EXPECT_EQ(child->wait(), c.status) << text;
        EXPECT_NE(text.find(c.err_contains), std::string::npos) << text;
    }
    // Both slots are empty by now but still counted: starting the second process did not remove
    // the first slot, and drop_empty() does.
    EXPECT_EQ(processes.size(), 2u);
    processes.drop_empty();
    EXPECT_EQ(processes.size(), 0u);
}

TEST(FfmpegProcesses, KillAllStopsRunningChildrenAndLeavesTakenOnesAlone) {
    FfmpegProcesses processes;
    auto running = spawn_ffmpeg(processes, "/bin/sleep", {"60"});
    auto taken_slot = spawn_ffmpeg(processes, "/bin/sleep", {"60"});
    ASSERT_TRUE(running.has_value());
    ASSERT_TRUE(taken_slot.has_value());
    pid_t running_pid = (*running)->child->pid();

    // A reader blocked on the running child's stderr must see end of file once it is killed.
    UniqueFd err = (*running)->child->take_stderr();
    // A marker that reading cannot produce, so the empty text expected later proves the reader
    // came to its end.
    std::string read_text = "not finished";
    std::thread reader([&] { read_text = read_fd_all(err.get()); });

    std::optional<ChildProcess> taken;
    taken.swap((*taken_slot)->child);

    // The sleep writes nothing, so the reader can finish only when the killed child's end of the
    // pipe closes; otherwise join() would last the full minute.
    processes.kill_all();
    reader.join();

    EXPECT_EQ(read_text, "");
    EXPECT_FALSE((*running)->child.has_value());
    EXPECT_TRUE(reaped(running_pid));
    // The taken child's slot leaves the registry as well, although its process was not stopped.
    EXPECT_EQ(processes.size(), 0u);

    auto still = taken->try_wait();
    ASSERT_TRUE(still.has_value());
    EXPECT_FALSE(still->has_value()) << "a child already taken out was stopped";
    taken->kill();
    EXPECT_EQ(taken->wait(), -SIGKILL);
}

TEST(FfmpegProcesses, DestructionKillsWhatIsStillRunning) {
    pid_t pid = -1;
    std::shared_ptr<FfmpegSlot> slot;
    {
        FfmpegProcesses processes;
        auto started = spawn_ffmpeg(processes, "/bin/sleep", {"60"});
        ASSERT_TRUE(started.has_value());
        // A second owner keeps the slot alive past the registry, so the emptied child below is the
        // work of the registry's destructor and not of the slot's own end.
        slot = *started;
        pid = slot->child->pid();
    }
    EXPECT_FALSE(slot->child.has_value());
    EXPECT_TRUE(reaped(pid));
}

TEST(FfmpegProcesses, DropEmptyKeepsRunningAndBusySlots) {
    FfmpegProcesses processes;
    auto running = spawn_ffmpeg(processes, "/bin/sleep", {"60"});
    ASSERT_TRUE(running.has_value());
    auto empty = std::make_shared<FfmpegSlot>();
    auto busy = std::make_shared<FfmpegSlot>();
    processes.append(empty);
    processes.append(busy);
    {
        // A caller holding its slot while it starts the next process must not deadlock.
        std::scoped_lock guard(busy->lock);
        // The lock is held by this very thread, so waiting for it would never end; the busy slot
        // has to be skipped. Of three slots only the free, empty one goes, leaving two.
        processes.drop_empty();
    }
    EXPECT_EQ(processes.size(), 2u);
    // With the lock released the busy slot is just an empty one and goes too; the running child's
    // slot remains.
    processes.drop_empty();
    EXPECT_EQ(processes.size(), 1u);
}

// Input larger than a pipe holds, echoed on both outputs: writing and reading at once keeps
// either side from waiting for the other. A child that reads nothing ends the writing quietly.
TEST(ProcessInput, InputIsWrittenWhileBothOutputsAreRead) {
    // One mebibyte, 1048576 bytes, many times the 64 KiB a Linux pipe holds by default.
    const std::string input(1 << 20, 'q');
    SpawnOptions options;
    options.stdout_mode = StreamMode::Pipe;
    options.stdin_pipe = true;
    // These are laid over the inherited environment: the first adds a variable, the second
    // replaces the HOME already there.
    options.extra_env = {"VELLUMORA_PROBE=seen", "HOME=/elsewhere"};
    auto child = spawn_process("/bin/sh",
                               {"-c", "tee /dev/stderr; echo \"$VELLUMORA_PROBE $HOME\""}, options);
    ASSERT_TRUE(child) << child.error().text();
    // tee ends only at end of input, and the echo comes after it, so this call must also close the
    // child's input once everything is written.
    const auto out = child->write_input_read_output(input);
    EXPECT_EQ(child->wait().value(), 0);
    EXPECT_EQ(out.out, input + "seen /elsewhere\n");
    EXPECT_EQ(out.err, input);

    // This child exits without reading, so writing meets a pipe with no reader. Neither SIGPIPE
    // nor the write error may end the test program.
    auto deaf = spawn_process("/bin/true", {}, options);
    ASSERT_TRUE(deaf);
    const auto nothing = deaf->write_input_read_output(input);
    EXPECT_EQ(deaf->wait().value(), 0);
    EXPECT_TRUE(nothing.out.empty());
}

// A server-like child: its own group without a limit, a stdin pipe the caller keeps writing to,
// standard error on a descriptor of ours, and exactly the environment given. kill() ends the
// group, so what the child started goes with it.
TEST(ProcessInput, LongLivedChildKeepsItsPipeAndDiesWithItsGroup) {
    TempDir dir;
    const auto pid_file = dir.path() / "grandchild.pid";
    const auto err_file = dir.path() / "err.txt";
    UniqueFd err_fd(::open(err_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(err_fd);
    SpawnOptions options;
    options.stdout_mode = StreamMode::Pipe;
    options.stderr_mode = StreamMode::Fd;
    // Only the number is handed over; err_fd still owns the descriptor and closes it at the end of
    // the test.
    options.stderr_fd = err_fd.get();
    options.stdin_pipe = true;
    options.own_group = true;
    options.extra_env = {"IGNORED=1"};
    // Given together with extra_env, the exact list wins: the child sees ONLY, but neither IGNORED
    // nor our HOME.
    options.exact_env = std::vector<std::string>{"ONLY=this"};
    auto child = spawn_ok("/bin/sh",
                          {"-c", "sleep 600 & echo $! > '" + pid_file.string() +
                                     "'; env | sort; echo oops >&2; read line; echo \"got $line\"; "
                                     "read again; wait"},
                          options);
    EXPECT_EQ(::getpgid(child.pid()), child.pid());
    EXPECT_TRUE(child.leads_group());
    UniqueFd in = child.take_stdin();
    ASSERT_TRUE(in);
    ASSERT_EQ(::write(in.get(), "hello\n", 6), 6);
    // The pipe stays open: the child answers and waits for more.
    std::string out;
    char buf[256];
    // Output arrives in pieces, so they are gathered until the answer is complete. Reading to end
    // of file would hang, as the shell goes on to a second read. The environment was printed
    // before the answer and is therefore in the same text.
    while (out.find("got hello\n") == std::string::npos) {
        const ssize_t n = ::read(child.stdout_fd(), buf, sizeof buf);
        ASSERT_GT(n, 0);
        out.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_NE(out.find("ONLY=this\n"), std::string::npos);
    EXPECT_EQ(out.find("IGNORED"), std::string::npos);
    EXPECT_EQ(out.find("HOME="), std::string::npos);
    ASSERT_TRUE(wait_until([&] { return testing::read_file(pid_file).size() > 1; }));
    const pid_t grandchild = std::stoi(testing::read_file(pid_file));
    // Our end of the input pipe is still open, so the shell is blocked in its second read and has
    // not ended.
    EXPECT_FALSE(child.try_wait().value().has_value());

    child.kill();
    EXPECT_EQ(child.wait(), -SIGKILL);
    EXPECT_TRUE(wait_until([&] { return reaped(grandchild); }));
    EXPECT_EQ(testing::read_file(err_file), "oops\n");
}

}  // namespace
}  // namespace vellumora
