// One running program per session: a later launch of the real program hands its arguments over
// on a private session bus and ends, without needing a display of its own.

#include "host/gtk/single_instance.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "support/session_bus.hpp"
#include "support/spawn.hpp"
#include "support/temp_home.hpp"

namespace vellumora::gtk {
namespace {

// A non-empty environment variable wins over the path compiled in under the same name. With
// neither, the result is empty, which SetUp turns into a skip.
std::string program_path() {
    if (const char* p = std::getenv("VELLUMORA_BIN_PATH"); p && *p) return p;
#ifdef VELLUMORA_BIN_PATH
    return VELLUMORA_BIN_PATH;
#else
    return {};
#endif
}

// A run of the program in `cwd` without a display; its standard error goes to `err_file`.
struct Launch {
    // Must be positive before wait_for_exit is called: to waitpid -1 means any child, and to kill
    // it means every process the user may signal. The tests assert this right after start.
    pid_t pid = -1;
    // Empty until wait_for_exit has reaped the process. A normal exit stores its code and a fatal
    // signal stores its number negated, so exit(1) gives 1 and SIGKILL gives -9.
    std::optional<int> status;
};

Launch start(const std::vector<std::string>& args, const std::filesystem::path& cwd,
             const std::filesystem::path& err_file) {
    Launch launch;
    launch.pid = testing::spawn_program(
        args, cwd, testing::environment({"DISPLAY", "WAYLAND_DISPLAY"}), err_file, false);
    return launch;
}

// Runs the default main context (where the running side answers) until the launch ends.
bool wait_for_exit(Launch& launch, std::chrono::seconds deadline = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        int st = 0;
        // WNOHANG keeps this from blocking: the running side lives in this same process, and a
        // blocked loop could not answer the launch being waited for.
        if (::waitpid(launch.pid, &st, WNOHANG) == launch.pid) {
            launch.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
            return true;
        }
        // Sleeps only when nothing was dispatched, so queued bus messages are handled back to back
        // while an idle wait does not spin.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(launch.pid, SIGKILL);
    ::waitpid(launch.pid, nullptr, 0);
    // The launch has been killed and reaped by now, so no child outlives the test; its status
    // stays empty.
    return false;
}

class SingleInstanceTest : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        VELLUMORA_REQUIRE_SESSION_BUS();
        program = program_path();
        if (program.empty()) GTEST_SKIP() << "VELLUMORA_BIN_PATH is not set";
        // A folder of its own for the launch, so a relative argument resolved against the test's
        // own working directory would give a different path.
        cwd = dir->path() / "work";
        std::filesystem::create_directories(cwd);
    }

    std::string program;
    std::filesystem::path cwd;
};

TEST_F(SingleInstanceTest, LaterLaunchHandsItsLinksAndFilesToTheRunningOne) {
    // The test process itself takes the name here, which makes the spawned program the later
    // launch.
    auto running = SingleInstance::acquire(kInstanceBusName, {"first"});
    ASSERT_EQ(running->role(), SingleInstance::Role::Primary) << running->problem();

    const auto err = dir->path() / "second.err";
    Launch second = start(
        {program, "vellumora://auth-callback?code=1", "clips/Talk.MP4", "--hidden"}, cwd, err);
    ASSERT_GT(second.pid, 0);
    ASSERT_TRUE(wait_for_exit(second)) << testing::read_file(err);
    EXPECT_EQ(second.status, 0) << testing::read_file(err);

    // The launch arrived before anyone listened; it waited and is delivered now.
    std::vector<std::vector<std::string>> received;
    // The size is checked with no turn of the main context in between, so the waiting launch has
    // to be delivered inside this call.
    running->on_launch([&](std::vector<std::string> args) { received.push_back(std::move(args)); });
    ASSERT_EQ(received.size(), 1u);
    // Only the relative file changes, joined to the launch's folder; the program path, the link
    // and the option come through as typed and in order.
    EXPECT_EQ(received[0],
              (std::vector<std::string>{program, "vellumora://auth-callback?code=1",
                                        (cwd / "clips/Talk.MP4").string(), "--hidden"}));
}

TEST_F(SingleInstanceTest, TheNameIsFreeAgainOnceTheRunningOneEnds) {
    auto first = SingleInstance::acquire(kInstanceBusName, {"first"});
    ASSERT_EQ(first->role(), SingleInstance::Role::Primary) << first->problem();
    // No main context runs between this and the next acquire, so destroying the object must itself
    // give up the name.
    first.reset();
    auto next = SingleInstance::acquire(kInstanceBusName, {"next"});
    EXPECT_EQ(next->role(), SingleInstance::Role::Primary) << next->problem();
}

// Whoever holds the name without taking launches (a hung or foreign owner) must not lead to a
// second program working on the same data: the launch fails instead of starting.
TEST_F(SingleInstanceTest, ALaunchThatCannotBeHandedOverDoesNotStartASecondProgram) {
    GError* error = nullptr;
    // A private connection rather than the process's shared one: a bus name belongs to one
    // connection and stays taken for as long as that stays open.
    GDBusConnection* holder = g_dbus_connection_new_for_address_sync(
        testing::SessionBus::get().address().c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(holder, nullptr) << (error ? error->message : "");
    // The call consumes the floating parameter tuple, so only the reply needs an unref.
    GVariant* reply = g_dbus_connection_call_sync(
        holder, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", std::string(kInstanceBusName).c_str(), 4u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(reply, nullptr) << (error ? error->message : "");
    g_variant_unref(reply);

    const auto err = dir->path() / "second.err";
    Launch second = start({program, "vellumora://x"}, cwd, err);
    ASSERT_GT(second.pid, 0);
    ASSERT_TRUE(wait_for_exit(second));
    EXPECT_EQ(second.status, 1);
    // Exit code 1 alone could come from another failure; the message ties it to the refused
    // handover.
    EXPECT_NE(testing::read_file(err).find("did not take the launch"), std::string::npos)
        << testing::read_file(err);
    // Closing gives the name back to the bus, so a later test in this process can acquire it.
    g_dbus_connection_close_sync(holder, nullptr, nullptr);
    g_object_unref(holder);
}

TEST(LaunchArguments, LinksAndFilesAreTakenFromTheCommandLine) {
    const std::vector<std::string> args{"vellumora://not-the-program-path",
                                        "vellumora://auth-callback?code=a",
                                        "relative/Clip.mkv",
                                        "/abs/Song.flac",
                                        "--hidden",
                                        "-",
                                        "vellumora:",
                                        "vellumorax://other",
                                        "https://example.invalid/x",
                                        "vellumora://second"};
    EXPECT_EQ(deep_links_in(args), (std::vector<std::string>{"vellumora://auth-callback?code=a",
                                                             "vellumora:", "vellumora://second"}));
    // Positions are kept, so each result can be compared with the argument at the same index.
    const auto absolute = absolute_args(args, "/home/u/work");
    EXPECT_EQ(absolute[0], args[0]);
    EXPECT_EQ(absolute[1], args[1]);
    EXPECT_EQ(absolute[2], "/home/u/work/relative/Clip.mkv");
    EXPECT_EQ(absolute[3], "/abs/Song.flac");
    EXPECT_EQ(absolute[4], "--hidden");
    EXPECT_EQ(absolute[5], "-");
    EXPECT_EQ(absolute[6], "vellumora:");
    EXPECT_EQ(absolute[9], "vellumora://second");
}

}  // namespace
}  // namespace vellumora::gtk
