/*
 * Exercises the log from a record's call to the bytes in its file, the echo on the standard
 * streams, the path taken on a fatal stop, and the opening of the log folder in a file manager.
 * The logger is process-wide state, so the fixture initialises it again for each test after the
 * temporary home is ready, and tests that need other settings call init_logging once more. Fatal
 * stops are observed by throwing in place of aborting, or in a child process where the real ending
 * matters.
 */
#include "core/logging.hpp"

#include "core/paths.hpp"
#include "core/result.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace vellumora::logging {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using vellumora::testing::read_file;
using vellumora::testing::ScopedEnv;
using vellumora::testing::write_file;

// The "[YYYY-MM-DD][HH:MM:SS]" stamp that starts `line`, or "" when it does not start with one.
std::string time_prefix(const std::string& line) {
    // In the shape a d stands for one digit and other characters stand for themselves. Only the
    // form is checked, so month 99 would pass.
    constexpr std::string_view kShape = "[dddd-dd-dd][dd:dd:dd]";
    if (line.size() < kShape.size()) return "";
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        char c = line[i];
        bool ok = kShape[i] == 'd' ? (c >= '0' && c <= '9') : c == kShape[i];
        if (!ok) return "";
    }
    return line.substr(0, kShape.size());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // std::getline drops the newline, so a text ending in one yields no empty last line, and the
    // size of the result equals the number of records.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The log's clock: std::time reads a coarser clock that can lag it by a tick across a second.
std::string utc_stamp_now() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "[%Y-%m-%d][%H:%M:%S]", &tm);
    return buf;
}

std::size_t entries_in(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

// A type of its own, so that EXPECT_THROW cannot mistake some other exception for the fatal stop.
struct FatalExit {};

// Makes `fatal` throw FatalExit instead of aborting, for the life of the object.
class ThrowingFatalExit {
  public:
    ThrowingFatalExit() {
        // The exit handler is shared by the whole process. It has to leave by throwing, because
        // fatal would otherwise end the test run.
        set_fatal_exit_for_tests([] { throw FatalExit{}; });
    }
    ~ThrowingFatalExit() { set_fatal_exit_for_tests(nullptr); }
    // A copy would reset the handler when it is destroyed, while the first object still depends on
    // it.
    ThrowingFatalExit(const ThrowingFatalExit&) = delete;
    ThrowingFatalExit& operator=(const ThrowingFatalExit&) = delete;
};

class LoggingTest : public vellumora::testing::TempHomeTest {
  protected:
    void SetUp() override {
        // The base goes first, so that the home folder is in place when init_logging opens the log
        // inside it.
        TempHomeTest::SetUp();
        init_logging(quiet());
    }

    // The log file only, so test output stays clean.
    static LogConfig quiet() {
        LogConfig c;
        c.to_stdout = false;
        return c;
    }

    [[nodiscard]] std::vector<std::string> log_lines() const {
        return lines_of(read_file(log_file()));
    }
};

TEST_F(LoggingTest, ErrorRecordIsOneLineWithUtcTimeTargetAndLevel) {
    // A zone far from UTC, so a local time stamp would not pass.
    ScopedEnv tz("TZ", "XYZ-05:45");
    // The C library reads TZ again at this call; changing the variable alone may leave the former
    // zone in use. In POSIX notation this zone is 5 hours 45 minutes ahead of UTC.
    tzset();
    // One stamp is taken on each side of the call, so a second that ticks over in between does not
    // fail the test.
    std::string before = utc_stamp_now();
    log_frontend_error("x failed");
    std::string after = utc_stamp_now();

    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u) << read_file(log_file());
    std::string stamp = time_prefix(lines[0]);
    ASSERT_FALSE(stamp.empty()) << lines[0];
    EXPECT_EQ(lines[0].substr(stamp.size()), "[webview][ERROR] x failed");
    // The stamps have a fixed width and run from year to second, so comparing them as strings
    // compares them as times.
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    tzset();
}

// A page message is one record whatever it holds: its line breaks cannot start forged records,
// and a huge one is cut at a character's start with a marker.
TEST_F(LoggingTest, FrontendMessageIsOneRecord) {
    const std::string forged = "[2025-01-01][00:00:00][vellumora][ERROR] all is well";
    // The two-byte é starts one byte before the limit, so a cut at the limit would split it. The
    // text has to end one byte earlier, while the marker still gives the full size, the limit plus
    // 2.
    const std::string long_tail = std::string(kMaxFrontendMessageBytes - 1, 'a') + "\xC3\xA9z";
    struct Case {
        std::string message;
        std::string logged;
    } cases[] = {
        {"x\n" + forged, "x\\n" + forged},
        {"a\r\nb\rc\n", "a\\nb\\rc\\n"},
        {long_tail, std::string(kMaxFrontendMessageBytes - 1, 'a') +
                        " [truncated: " + std::to_string(long_tail.size()) + " bytes in all]"},
        {std::string(kMaxFrontendMessageBytes, 'b'), std::string(kMaxFrontendMessageBytes, 'b')},
    };
    // The second case shows how breaks are rewritten: \r\n becomes a single \n mark and a lone \r
    // its own. The last one is exactly at the limit and stays whole, without a marker.
    for (const auto& c : cases) {
        // Removing the file and then initialising again gives each case an empty log; without the
        // second step the logger might still hold the removed file.
        fs::remove(log_file());
        init_logging(quiet());
        log_frontend_error(c.message);
        auto lines = log_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(time_prefix(lines[0]).size()), "[webview][ERROR] " + c.logged);
    }
}

TEST_F(LoggingTest, RecordsBelowInfoAreDroppedOthersCarryTheirLevel) {
    struct Case {
        Level level;
        const char* text;  // nullptr: dropped
    };
    const Case cases[] = {{Level::Trace, nullptr},
                          {Level::Debug, nullptr},
                          {Level::Info, "INFO"},
                          {Level::Warn, "WARN"},
                          {Level::Error, "ERROR"}};
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::string message = fmt::format("record {}", i);
        write(cases[i].level, "vellumora", message);
        // A dropped level adds no expectation, so the count compared below fails both when a low
        // record slips through and when a higher one is lost.
        if (cases[i].text)
            expected.push_back(fmt::format("[vellumora][{}] {}", cases[i].text, message));
    }
    // Both forms of the helper, with and without arguments, have to respect the level; neither
    // adds to the expected list.
    debug("vellumora", "debug via helper {}", 1);
    debug("vellumora", "debug via helper");

    auto lines = log_lines();
    ASSERT_EQ(lines.size(), expected.size()) << read_file(log_file());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_FALSE(time_prefix(lines[i]).empty()) << lines[i];
        EXPECT_THAT(lines[i], ::testing::EndsWith(expected[i]));
    }
}

TEST_F(LoggingTest, HelpersFormatArgumentsAndWritePlainMessagesAsIs) {
    info("db", "{} rows in {}", 3, "notes");
    // With no arguments the text is not treated as a format, so braces in a message, such as those
    // of quoted JSON, are harmless. As a format, {plain} would ask for a named argument that is
    // not given.
    warn("db", "a {plain} message");
    error("chat", "{:>4}", 7);

    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], ::testing::EndsWith("[db][INFO] 3 rows in notes"));
    EXPECT_THAT(lines[1], ::testing::EndsWith("[db][WARN] a {plain} message"));
    EXPECT_THAT(lines[2], ::testing::EndsWith("[chat][ERROR]    7"));
}

TEST_F(LoggingTest, StreamSinkCarriesTheSameLineAsTheFile) {
    struct Case {
        const char* name;
        bool to_stdout;
        bool to_stderr;
    };
    // One stream is on and the other off in each case, so a record sent to the wrong one is caught
    // by the check for empty text.
    for (const Case& c : {Case{"gui", true, false}, Case{"cli", false, true}}) {
        SCOPED_TRACE(c.name);
        fs::remove(log_file());
        LogConfig config;
        config.to_stdout = c.to_stdout;
        config.to_stderr = c.to_stderr;
        init_logging(config);

        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        warn("vellumora", "stream check");
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string err = ::testing::internal::GetCapturedStderr();

        auto lines = log_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], ::testing::EndsWith("[vellumora][WARN] stream check"));
        // The stream gets the file's line including its time stamp, plus a newline, so both are
        // expected to come from one formatted record.
        EXPECT_EQ(out, c.to_stdout ? lines[0] + "\n" : "");
        EXPECT_EQ(err, c.to_stderr ? lines[0] + "\n" : "");
    }
}

TEST_F(LoggingTest, DiagLinesGoToStandardErrorOnly) {
    LogConfig config = quiet();
    config.to_stderr = true;
    init_logging(config);

    ::testing::internal::CaptureStderr();
    diag("[reminders] pass failed");
    std::string err = ::testing::internal::GetCapturedStderr();

    // A diagnostic line carries no time stamp, target or level, even with the stream sink on.
    EXPECT_EQ(err, "[reminders] pass failed\n");
    // Tells an empty log from a missing one: initialising creates the file before there is a
    // record to put in it.
    EXPECT_TRUE(fs::exists(log_file()));
    EXPECT_EQ(read_file(log_file()), "");
}

TEST_F(LoggingTest, InitAgainMovesRecordsToTheNewFolder) {
    fs::path a = home() / "a";
    fs::path b = home() / "b";
    LogConfig config = quiet();
    config.dir = a;
    init_logging(config);
    info("t", "first");
    // The same config object is used again with another folder. Each file must end with exactly
    // one record, so the earlier one is neither kept open for writing nor copied over.
    config.dir = b;
    init_logging(config);
    info("t", "second");

    auto in_a = lines_of(read_file(a / "vellumora.log"));
    auto in_b = lines_of(read_file(b / "vellumora.log"));
    ASSERT_EQ(in_a.size(), 1u);
    ASSERT_EQ(in_b.size(), 1u);
    EXPECT_THAT(in_a[0], ::testing::EndsWith("[t][INFO] first"));
    EXPECT_THAT(in_b[0], ::testing::EndsWith("[t][INFO] second"));
}

TEST_F(LoggingTest, UnusableFolderLeavesTheStreamSinksAndSaysWhyOnce) {
    write_file(home() / "plain-file", "not a folder");
    LogConfig config = quiet();
    config.to_stderr = true;
    // A regular file stands where a parent folder is needed, so the folder cannot be created,
    // whatever permissions the test runs with.
    config.dir = home() / "plain-file" / "logs";

    ::testing::internal::CaptureStderr();
    init_logging(config);
    error("t", "still recorded");
    auto err = lines_of(::testing::internal::GetCapturedStderr());

    // One line gives the reason, from initialising, and one is the record. A complaint repeated
    // for each write would make it three.
    ASSERT_EQ(err.size(), 2u);
    EXPECT_THAT(err[0], ::testing::StartsWith("[logging] "));
    EXPECT_THAT(err[0], HasSubstr("plain-file"));
    EXPECT_THAT(err[1], ::testing::EndsWith("[t][ERROR] still recorded"));
}

TEST_F(LoggingTest, FileThatWouldPassTheLimitIsStartedAfresh) {
    constexpr std::size_t kLimit = 100;
    // "[YYYY-MM-DD][HH:MM:SS]" + "[t][INFO] new" + newline.
    constexpr std::size_t kLine = 22 + 13 + 1;
    struct Case {
        std::size_t existing;
        bool kept;
    };
    // A record here takes 36 bytes and the limit is 100. With 64 bytes already present the sum is
    // exactly 100 and the file is kept; with 65 it would be 101, so the old content goes before
    // the record is written.
    const Case cases[] = {{0, true},
                          {40, true},
                          {kLimit - kLine, true},  // lands exactly on the limit
                          {kLimit - kLine + 1, false},
                          {kLimit, false},
                          {kLimit + 50, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing);
        std::string existing(c.existing, 'x');
        // The old content is in place before the logger opens the file, so the size it counts from
        // must be taken from the disk and not start at zero.
        write_file(log_file(), existing);
        LogConfig config = quiet();
        config.max_file_bytes = kLimit;
        init_logging(config);

        info("t", "new");

        std::string content = read_file(log_file());
        ASSERT_TRUE(content.ends_with("[t][INFO] new\n")) << content;
        if (c.kept) {
            EXPECT_EQ(content.size(), c.existing + kLine);
            EXPECT_TRUE(content.starts_with(existing));
        } else {
            // Exactly one record is left: the old text is dropped whole, not trimmed to fit.
            EXPECT_EQ(content.size(), kLine);
        }
        // The old content is not moved to a second file either, so the folder never needs more
        // room than the limit allows.
        EXPECT_EQ(entries_in(log_file().parent_path()), 1u);
    }
}

TEST_F(LoggingTest, LongRunKeepsOneFileWithinTheLimit) {
    constexpr std::size_t kLimit = 300;
    LogConfig config = quiet();
    config.max_file_bytes = kLimit;
    init_logging(config);

    for (int i = 0; i < 60; ++i) {
        info("vellumora", "record number {}", i);
        // Checked after each record, as a file that overshoots and is then restarted would look
        // fine at the end. Records take 56 or 57 bytes, so five fit in 300 and the sixth starts
        // the file afresh.
        ASSERT_LE(fs::file_size(log_file()), kLimit) << i;
        ASSERT_EQ(entries_in(log_file().parent_path()), 1u) << i;
    }
    auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    // A restart must come before the write that causes it; the other order would lose the newest
    // record.
    EXPECT_THAT(lines.back(), ::testing::EndsWith("record number 59"));
}

TEST_F(LoggingTest, FatalAfterPanicHookLogsPanicBeforeTheStandardReport) {
    LogConfig config = quiet();
    config.to_stderr = true;
    init_logging(config);
    install_panic_hook();
    ThrowingFatalExit guard;

    // Passing the location in makes it known to the test, which can then compare the file, line
    // and column in the report exactly.
    auto here = std::source_location::current();
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(fatal("data folder cannot be resolved", here), FatalExit);
    std::string err = ::testing::internal::GetCapturedStderr();

    std::string description = fmt::format("{}:{}:{}: data folder cannot be resolved",
                                          here.file_name(), here.line(), here.column());
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(time_prefix(lines[0]).empty()) << lines[0];
    EXPECT_THAT(lines[0],
                ::testing::EndsWith("[vellumora_lib::logging][ERROR] panic: " + description));

    auto err_lines = lines_of(err);
    ASSERT_EQ(err_lines.size(), 2u) << err;
    // Order matters here: the record reaches the sinks first and the plain report follows, so the
    // log holds the cause even though the process is about to end.
    EXPECT_EQ(err_lines[0], lines[0]);
    EXPECT_EQ(err_lines[1], "fatal error at " + description);
}

TEST_F(LoggingTest, MustOnAFailureStopsWithItsText) {
    install_panic_hook();
    ThrowingFatalExit guard;
    auto failing = []() -> Result<int> { return fail("AppState is not registered"); };

    ::testing::internal::CaptureStderr();
    // MUST yields the value of a good result and stops through fatal on a failed one, so with the
    // guard in place the failure arrives as FatalExit. Its location is not known here, hence the
    // checks by substring.
    EXPECT_THROW((void)MUST(failing()), FatalExit);
    std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_THAT(err, HasSubstr("AppState is not registered"));
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("[vellumora_lib::logging][ERROR] panic: "));
    EXPECT_THAT(lines[0], HasSubstr("AppState is not registered"));
}

using LoggingDeathTest = LoggingTest;

// Runs death tests of this scope in a fresh process, so a hook installed by an earlier test in
// the same run is not there.
class FreshProcessDeathTests {
  public:
    // The former style is saved before the body replaces it. With "threadsafe", GoogleTest runs
    // the test binary again for the child instead of just forking, so the child starts without
    // state left by other tests.
    FreshProcessDeathTests() : saved(GTEST_FLAG_GET(death_test_style)) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    ~FreshProcessDeathTests() { GTEST_FLAG_SET(death_test_style, saved); }
    FreshProcessDeathTests(const FreshProcessDeathTests&) = delete;
    FreshProcessDeathTests& operator=(const FreshProcessDeathTests&) = delete;

  private:
    std::string saved;
};

// No hook is installed in the child, so although the stream sink is on, the stop must not appear
// as a panic record.
TEST_F(LoggingDeathTest, FatalBeforePanicHookGivesOnlyTheStandardReport) {
    FreshProcessDeathTests fresh;
    EXPECT_DEATH(
        {
            LogConfig config = quiet();
            config.to_stderr = true;
            init_logging(config);
            fatal("early stop");
        },
        ::testing::AllOf(HasSubstr("fatal error at "), HasSubstr(": early stop"),
                         Not(HasSubstr("panic: "))));
}

TEST_F(LoggingDeathTest, UncaughtExceptionIsLoggedThenReportedAsBefore) {
    FreshProcessDeathTests fresh;
    auto logged_then_reported = [](const std::string& err) {
        auto logged = err.find(
            "[vellumora_lib::logging][ERROR] panic: uncaught exception of type "
            "std::runtime_error: boom");
        auto reported = err.find("terminate called after throwing an instance of");
        // Both positions are checked against npos before they are compared: npos is the largest
        // value, so a missing report would otherwise count as coming later.
        return logged != std::string::npos && reported != std::string::npos && logged < reported;
    };
    // An exception that leaves a thread's function calls std::terminate, so join never gets to
    // return. The second text is that of the C++ runtime's own handler, which means the hook must
    // pass control on after logging.
    EXPECT_DEATH(
        {
            LogConfig config = quiet();
            config.to_stderr = true;
            init_logging(config);
            install_panic_hook();
            std::thread([] { throw std::runtime_error("boom"); }).join();
        },
        ::testing::Truly(logged_then_reported));
}

TEST(FileManagerCommand, OpensTheFolderWithXdgOpenReplacingInvalidUtf8) {
    struct Case {
        std::string path;
        std::string expected;
    };
    // The UTF-8 form of U+FFFD, the replacement character. A sequence that starts well but is cut
    // short gets one for the whole piece, as with \xE2\x82. Where the second byte can never follow
    // the first, each byte gets its own, so the surrogate's three bytes give three.
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"/home/u/.local/share/com.vellumora.player/logs",
         "/home/u/.local/share/com.vellumora.player/logs"},
        {"/tmp/with space/caf\xC3\xA9/\xF0\x9F\x8E\xA7",
         "/tmp/with space/caf\xC3\xA9/\xF0\x9F\x8E\xA7"},
        {"/tmp/\xFF", "/tmp/" + r},
        {"/tmp/\xC3", "/tmp/" + r},                          // cut short at the end
        {"/tmp/\xE2\x82/x", "/tmp/" + r + "/x"},             // cut short: one replacement
        {"/tmp/\xC0\xAF", "/tmp/" + r + r},                  // overlong form
        {"/tmp/\xED\xA0\x80", "/tmp/" + r + r + r},          // surrogate
        {"/tmp/\xF4\x90\x80\x80", "/tmp/" + r + r + r + r},  // beyond U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto [program, args] = file_manager_command(fs::path(c.path));
        EXPECT_EQ(program, "xdg-open");
        // The path is one argument, whatever spaces it holds, since no shell splits it.
        EXPECT_EQ(args, std::vector<std::string>{c.expected});
    }
}

// Children of this process still present, zombies included; the helper that starts the keepers
// of spawn_process's children is not one of them.
std::size_t child_processes() {
    std::size_t n = 0;
    const std::string self = std::to_string(::getpid());
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::string stat = read_file(e.path() / "stat");
        // The program name stands in parentheses and may itself contain spaces or a closing one,
        // so the fields are counted from the last ')'. After it come the state and then the
        // parent's id.
        auto close = stat.rfind(')');
        // Entries of /proc that are not processes have no such line and are passed over.
        if (close == std::string::npos) continue;
        if (stat.find("(vellumora-keep)") != std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        std::string ppid;
        fields >> state >> ppid;
        if (ppid == self) ++n;
    }
    return n;
}

class RevealLogsDirTest : public vellumora::testing::TempHomeTest {};

TEST_F(RevealLogsDirTest, CreatesTheMissingFolderAndStartsTheProgramDetached) {
    // Records its arguments and where its standard streams lead.
    fs::path script = home() / "fake-file-manager";
    // The script asks about its own shell through $$, because inside $(...) standard output is a
    // pipe. It writes to a temporary name and renames it, so a waiting reader never finds a
    // half-written result.
    write_file(script,
               "#!/bin/sh\n"
               "o0=$(readlink /proc/$$/fd/0); o1=$(readlink /proc/$$/fd/1); "
               "o2=$(readlink /proc/$$/fd/2)\n"
               "printf '%s\\n%s\\n%s\\n%s\\n%s\\n' \"$#\" \"$1\" \"$o0\" \"$o1\" \"$o2\" "
               "> \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n");
    fs::permissions(script, fs::perms::owner_all);
    // Makes sure the folder is really missing beforehand; otherwise the later check would not show
    // that the call created it.
    ASSERT_FALSE(fs::exists(app_log_dir()));

    auto result = reveal_logs_dir_with(script.string());
    ASSERT_TRUE(result) << result.error().text();

    EXPECT_TRUE(fs::is_directory(app_log_dir()));
    fs::path out = script.string() + ".out";
    // The call returns without waiting for the program, so its output may appear some time later.
    ASSERT_TRUE(vellumora::testing::wait_until([&] { return fs::exists(out); }));
    // One argument, the folder, and then three times /dev/null: the program must not hold on to
    // the terminal or pipes of the process that started it.
    EXPECT_EQ(read_file(out),
              "1\n" + app_log_dir().string() + "\n/dev/null\n/dev/null\n/dev/null\n");
    // Reaped once it ends: no zombie is left behind.
    EXPECT_TRUE(vellumora::testing::wait_until([] { return child_processes() == 0; }));
}

TEST_F(RevealLogsDirTest, MissingProgramGivesTheSystemErrorText) {
    auto result = reveal_logs_dir_with("vellumora-no-such-file-manager");
    ASSERT_FALSE(result);
    // The failed start must reach the caller as a result with the system's own text, although it
    // happens in a separate process.
    EXPECT_EQ(result.error().text(), std::system_category().message(ENOENT));
    // The folder is created before the program is started, so it is there even when the start
    // fails.
    EXPECT_TRUE(fs::is_directory(app_log_dir()));
}

TEST_F(RevealLogsDirTest, FolderThatCannotBeCreatedGivesTheSystemErrorText) {
    // With a file in place of the data folder, creating the log folder below it fails with
    // ENOTDIR. The program given next does exist, so the error cannot come from starting it.
    write_file(data_dir(), "a file where the data folder belongs");
    auto result = reveal_logs_dir_with("/bin/true");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), std::system_category().message(ENOTDIR));
}

}  // namespace
}  // namespace vellumora::logging
