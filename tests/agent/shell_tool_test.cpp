/*
 * Runs real shell commands through the bash tool and compares the text or error it returns, and
 * the files and processes it leaves behind, with what a caller may rely on. The fixture's helpers
 * build options that point at a temporary folder and pass the command on as an approved call
 * unless a test says otherwise. Tests of contained calls either pass approved as false or hand in
 * a sandbox whose probe reports a failure. Environment variables and the current folder belong to
 * the whole process, so tests that change them do so before the call that must see the change.
 */
#include "agent/shell_tool.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/executor.hpp"
#include "agent/shell_refusals.hpp"
#include "core/sandbox.hpp"
#include "support/processes.hpp"
#include "support/temp_home.hpp"
#include "support/tool_states.hpp"
#include "support/wait.hpp"

namespace vellumora::agent {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Calls as the learner approved them, which run wherever the sandbox can be made or not; the
// contained ones have tests of their own below.
class ShellTool : public ::testing::Test {
  protected:
    // The working folder kBashFolderName ends up below dir, which is why tests can prepare it
    // before a call and look for written files after it.
    ShellToolOptions options() const {
        ShellToolOptions o;
        o.temp_folder = dir.path();
        return o;
    }
    // The null in ShellCall means no sandbox object is supplied by the test. The result comes back
    // unwrapped, so tests that expect a failure use this helper and not ok().
    Result<std::string> run(const std::string& command, ShellToolOptions o,
                            const std::function<bool()>& cancelled = {}, bool approved = true) {
        return run_bash_tool(CommandArgs{command}, o, ShellCall{approved, nullptr, cancelled});
    }
    // A failed call is recorded without ending the test, and the empty string returned then makes
    // the caller's comparison fail too, unless it expects empty text.
    std::string ok(const std::string& command) {
        auto r = run(command, options());
        EXPECT_TRUE(r) << (r ? "" : r.error().text());
        return r.value_or("");
    }
    TempDir dir;
};

TEST_F(ShellTool, OutputIsShapedFromBothStreamsAndTheStatus) {
    // Standard error follows standard output behind a "[stderr]" label, but is left out when it
    // holds only white space. The status line starts on a new line without doubling one already
    // there: "hi\n" gains just "[exit status 4]". The byte 0xff is not valid UTF-8 and comes back
    // as U+FFFD, three bytes long. That literal is split because "\xBDb" would be read as one hex
    // escape.
    struct Case {
        const char* command;
        std::string expected;
    } cases[] = {
        {"printf 'hi\\n'", "hi\n"},
        {"echo word >&2", "\n[stderr]: word\n"},
        {"printf out; printf ' \\n\\t' >&2", "out"},
        {"exit 3", "[exit status 3]"},
        {"echo hi; exit 4", "hi\n[exit status 4]"},
        {"printf 'a\\xffb'",
         "a\xEF\xBF\xBD"
         "b"},
        {"pwd", (dir.path() / kBashFolderName).string() + "\n"},
        {"read line; echo \"[$line]\"", "[]\n"},  // standard input is empty
    };
    for (const auto& c : cases) EXPECT_EQ(ok(c.command), c.expected) << c.command;
}

TEST_F(ShellTool, OutputIsCutToFourThousandCharactersBeforeTheStatus) {
    // Two-byte characters, so a byte count would cut at 2000.
    const std::string text = ok("for i in $(seq 5000); do printf 'é'; done; echo tail >&2; exit 1");
    // Of 5000 characters 4000 stay, which is 8000 bytes. The "tail" on standard error falls past
    // the cut and vanishes, while the status is added after cutting and so is never lost.
    std::string expected;
    for (int i = 0; i < 4000; ++i) expected += "é";
    EXPECT_EQ(text, expected + "\n[exit status 1]");
}

// The dropped variables are searched for by value, so a secret passed on under another name would
// be caught as well. LC_TIME stays and LC_API_KEY goes, so the LC_ prefix alone must not let a
// name through.
TEST_F(ShellTool, EnvironmentHoldsOnlyTheNamesACommandNeeds) {
    testing::ScopedEnv token("FOO_TOKEN", "t0ken");
    testing::ScopedEnv plain("PLAIN_SETTING", "pl4in");
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/r7n");
    testing::ScopedEnv term("TERM", "xterm-256color");
    testing::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    testing::ScopedEnv tz("TZ", "Europe/Oslo");
    testing::ScopedEnv lc("LC_TIME", "C");
    testing::ScopedEnv lc_secret("LC_API_KEY", "lck3y");
    auto o = options();
    o.hidden_names = {"TZ"};  // loaded from a ".env" file
    auto r = run("env", o);
    ASSERT_TRUE(r) << r.error().text();
    for (const char* gone : {"t0ken", "pl4in", "r7n", "Europe/Oslo", "lck3y"}) {
        EXPECT_EQ(r->find(gone), std::string::npos) << gone;
    }
    for (const char* kept : {"TERM=xterm-256color", "WAYLAND_DISPLAY=wayland-0", "LC_TIME=C"}) {
        EXPECT_NE(r->find(kept), std::string::npos) << kept;
    }
    // getenv gives null for an unset name, and appending that to a string would be undefined
    // behaviour.
    const char* path = std::getenv("PATH");
    EXPECT_NE(r->find(std::string("PATH=") + (path ? path : "")), std::string::npos);
}

// A background child keeps the pipes open; the limit must still end the call and everything it
// started, also what left the group for a session of its own.
TEST_F(ShellTool, TimeLimitKillsTheWholeTree) {
    auto o = options();
    o.time_limit = std::chrono::seconds(2);
    // The mark serves as the sleep's duration, at least 1000 s, and as the text by which the
    // processes are found again.
    const std::string mark = "1000." + testing::unique_marker("");
    // Three sleeps cover three cases: one in a session of its own with its output sent away, one
    // in the background that holds the pipes, and one in the foreground that keeps the shell
    // waiting.
    auto r = run("setsid sh -c 'exec sleep " + mark + "' >/dev/null 2>&1 & sleep " + mark +
                     " & sleep " + mark,
                 o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "bash error: timed out after 2 s");
    EXPECT_TRUE(testing::wait_until_none(mark, std::chrono::seconds(10)));
}

TEST_F(ShellTool, CancelledTurnKillsTheWholeTree) {
    const std::string mark = "1000." + testing::unique_marker("");
    std::atomic<bool> cancel{false};
    // Cancelling waits for the sleep to appear, so the test ends a running command and not one
    // that has yet to start.
    std::thread later([&] {
        (void)testing::wait_for_process(mark);
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    auto r = run("sleep " + mark + " & sleep " + mark, options(), [&] { return cancel.load(); });
    // The join must come before the assertions: a failing ASSERT returns at once, and destroying a
    // thread that is still joinable ends the whole program.
    later.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "bash error: cancelled");
    // The sleeps last over 1000 s, so returning within 30 s can only come from the cancel.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(testing::wait_until_none(mark, std::chrono::seconds(10)));
}

// Reading has to go on after the kept text is full, or the child would block on a full pipe and
// the call would hang. No status line follows, since the last command exits with 0.
TEST_F(ShellTool, EndlessOutputIsCappedPerStream) {
    // 50 MiB on each stream; the child is never blocked, and the text is still the 4000 cut.
    auto r =
        run("head -c 52428800 /dev/zero | tr '\\0' a; head -c 52428800 /dev/zero >&2", options());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, std::string(4000, 'a'));
}

TEST_F(ShellTool, RefusedWorkingFolderRunsNothing) {
    TempDir elsewhere;
    // The working folder's name is taken by a link leading elsewhere. Had the tool followed it,
    // "ran" would appear in the other folder.
    fs::create_symlink(elsewhere.path(), dir.path() / kBashFolderName);
    auto r = run("touch ran", options());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("bash error: ")) << r.error().text();
    EXPECT_FALSE(fs::exists(elsewhere.path() / "ran"));
}

TEST_F(ShellTool, WorkingFolderIsMadePrivate) {
    // The folder exists beforehand with open permissions, so setting the mode only on creation
    // would not pass. The separate chmod is needed because the umask limits the mode
    // create_directory gives.
    fs::create_directory(dir.path() / kBashFolderName);
    ::chmod((dir.path() / kBashFolderName).c_str(), 0777);
    ok("true");
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / kBashFolderName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ShellTool, ExecutorRunsItAfterReadingTheArguments) {
    // execute_tool takes no ShellToolOptions, so the temporary folder is steered through the
    // environment here.
    testing::ScopedEnv tmp("TMPDIR", dir.path().string());
    App app{std::make_shared<Runtime>(1, 1), std::make_shared<HeadlessMainLoop>(), nullptr};
    testing::ToolStates states(app, dir.path());
    auto context = states.context();
    context.approved = true;
    auto r = execute_tool("bash", Json{{"command", "printf hi"}}, context);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, "hi");
    // A number is not turned into a string: the call fails while its arguments are read, hence the
    // text without the "bash error: " prefix.
    auto bad = execute_tool("bash", Json{{"command", 5}}, context);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().text().starts_with("missing command (")) << bad.error().text();
}

TEST_F(ShellTool, ABashInTheProgramsFolderIsNeverRun) {
    const fs::path started_in = dir.path() / "started-in";
    fs::create_directories(started_in / "bin");
    for (const auto& p : {started_in / "bash", started_in / "bin" / "bash"}) {
        testing::write_file(p, "#!/bin/sh\necho planted\n");
        // Without the execute bit a path search would pass over the planted files, and the test
        // would prove nothing.
        fs::permissions(p, fs::perms(0755));
    }
    const char* path = std::getenv("PATH");
    // Three entries lead to the planted files: ".", the relative "bin", and the empty one between
    // the two colons, which also stands for the current folder.
    testing::ScopedEnv planted("PATH", ".:bin::" + std::string(path ? path : ""));
    const fs::path old_cwd = fs::current_path();
    fs::current_path(started_in);
    auto r = run("echo real", options());
    // The old folder is restored before the ASSERT, which may leave the function and would
    // otherwise strand later tests in this one.
    fs::current_path(old_cwd);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, "real\n");
}

// A call nobody approved runs contained: without the display, and a write the read-only home
// refused ends its text with the sentence that says so and what would let it write; a call the
// sandbox refused nothing has none.
TEST_F(ShellTool, AContainedCallSaysWhyAWriteFailed) {
    VELLUMORA_REQUIRE_SANDBOX();
    // Both names contain DISPLAY, so the grep in the command counts either one, and its "0" shows
    // that neither got in.
    testing::ScopedEnv display("DISPLAY", ":7");
    testing::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-7");
    auto r =
        run("env | grep -c DISPLAY; echo made > made.txt; echo x > ~/x.txt", options(), {}, false);
    ASSERT_TRUE(r) << r.error().text();
    // The first newline ends grep's "0" and the second sets off the label. The write to made.txt
    // prints nothing, and the failed write to the home, being last, gives status 1.
    EXPECT_TRUE(r->starts_with("0\n\n[stderr]: ")) << *r;
    EXPECT_NE(r->find("Read-only file system"), std::string::npos) << *r;
    EXPECT_TRUE(r->ends_with("[exit status 1]\n" + refusal_sentence(SandboxRefusal::Write))) << *r;
    EXPECT_EQ(testing::read_file(dir.path() / kBashFolderName / "made.txt"), "made\n");
    auto quiet = run("echo fine", options(), {}, false);
    ASSERT_TRUE(quiet) << quiet.error().text();
    EXPECT_EQ(*quiet, "fine\n");
}

// Where the sandbox cannot be made, a call nobody approved runs nothing and says why; one the
// learner approved still runs.
TEST_F(ShellTool, WithoutTheSandboxOnlyApprovedCallsRun) {
    int probes = 0;
    // A filled optional is the reason the sandbox cannot be made; the counter shows how often that
    // question is really asked.
    ShellSandbox sandbox([&] {
        ++probes;
        return std::optional<std::string>("the sandbox could not be made: namespaces: refused");
    });
    auto r = run_bash_tool(CommandArgs{"touch ran"}, options(), ShellCall{false, &sandbox, {}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), kSandboxFailedCode);
    // The reason's leading "the sandbox could not be made: " is taken off before it is put into
    // the note, so the message does not say the same thing twice.
    EXPECT_EQ(r.error().text(),
              "bash error: " + std::string(kNoSandboxNote) + " What failed: namespaces: refused.");
    EXPECT_FALSE(fs::exists(dir.path() / kBashFolderName / "ran"));
    auto approved =
        run_bash_tool(CommandArgs{"touch ran"}, options(), ShellCall{true, &sandbox, {}});
    ASSERT_TRUE(approved) << approved.error().text();
    EXPECT_TRUE(fs::exists(dir.path() / kBashFolderName / "ran"));
    EXPECT_EQ(sandbox.unavailable(), "the sandbox could not be made: namespaces: refused");
    // Two calls and unavailable() share one probe, so the answer is kept after the first time.
    EXPECT_EQ(probes, 1);
}

TEST_F(ShellTool, MissingShellIsABashError) {
    auto o = options();
    o.program = "no-such-shell-anywhere";
    auto r = run("true", o);
    ASSERT_FALSE(r);
    // The text is the system's message for ENOENT, so a failed start is reported as an error and
    // not as an exit status of the command.
    EXPECT_EQ(r.error().text(), "bash error: No such file or directory");
}

}  // namespace
}  // namespace vellumora::agent
