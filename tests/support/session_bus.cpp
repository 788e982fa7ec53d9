/*
 * Runs a D-Bus session bus for the test process and, on request, a GNOME keyring on it. The first
 * SessionBus::get() starts the bus and points this process's environment at it, which has_owner()
 * and daemons started later rely on. Failures are kept as text in bus_error or keyring_error
 * instead of being thrown. The process ids of both daemons go into one list that an exit handler
 * works through.
 */
#include "support/session_bus.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "support/spawn.hpp"

extern char** environ;

namespace vellumora::testing {
namespace {

std::vector<pid_t>& started_pids() {
    static std::vector<pid_t> pids;
    return pids;
}

void end_started_daemons() {
    // Signalling the whole list before waiting lets the daemons shut down side by side; the second
    // loop then reaps them.
    for (pid_t pid : started_pids()) kill(pid, SIGTERM);
    for (pid_t pid : started_pids()) waitpid(pid, nullptr, 0);
}

bool program_exists(const char* name) {
    const char* path = std::getenv("PATH");
    std::string p = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // Walks PATH one colon-separated folder at a time and skips empty entries: "/usr/bin::/bin"
    // tries two folders.
    while (start <= p.size()) {
        const auto end = p.find(':', start);
        const std::string dir =
            p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// Starts `argv` with `env` added to this process's environment; `input` is written to its
// standard input, which is then closed; its standard output goes to `out_fd` when >= 0.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& input, int out_fd) {
    int in_pipe[2];
    if (pipe(in_pipe) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    // The child must not keep a copy of the write end, or its standard input would never reach end
    // of file.
    posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string s = *e;
        bool replaced = false;
        for (const auto& add : env) {
            // Names are compared with their "=", so adding "HOME=/x" replaces "HOME=/root" but
            // leaves "HOMEPAGE=..." alone. Dropping the inherited entry matters because a lookup
            // in the child would normally find the first of two duplicates.
            if (s.substr(0, s.find('=') + 1) == add.substr(0, add.find('=') + 1)) replaced = true;
        }
        if (!replaced) env_strings.push_back(s);
    }
    env_strings.insert(env_strings.end(), env.begin(), env.end());
    auto envp = c_strings(env_strings);
    std::vector<std::string> args = argv;
    auto argp = c_strings(args);
    pid_t pid = -1;
    // posix_spawnp returns an error number directly instead of setting errno, and pid means
    // something only when that number is 0.
    const int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    if (rc != 0) {
        close(in_pipe[1]);
        return -1;
    }
    if (!input.empty()) {
        ssize_t written = write(in_pipe[1], input.data(), input.size());
        (void)written;
    }
    close(in_pipe[1]);
    return pid;
}

}  // namespace

SessionBus& SessionBus::get() {
    static SessionBus bus;
    return bus;
}

SessionBus::SessionBus() {
    if (!program_exists("dbus-daemon")) {
        bus_error = "dbus-daemon is not installed";
        return;
    }
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vellumora-bus-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        bus_error = "cannot create a temporary folder for the bus";
        return;
    }
    root = tmpl;
    const std::string config = root + "/bus.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the daemon reads it.
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>session</type>\n  <listen>unix:dir="
        << root
        << "</listen>\n  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n    <allow send_destination=\"*\" "
           "eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
    int out[2];
    if (pipe(out) != 0) {
        bus_error = "pipe failed";
        return;
    }
    // --nofork keeps the daemon our child, so its process id is the one we end at exit.
    pid_t pid = spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"},
                      {}, "", out[1]);
    // With our copy of the write end closed, the read below gets end of file if the daemon dies
    // without printing; otherwise it would block forever.
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        bus_error = "dbus-daemon could not be started";
        return;
    }
    // This first call to started_pids() constructs the list before the handler is registered. Exit
    // work runs in reverse order, so the handler still finds the list alive. The keyring joins the
    // same list later and needs no handler of its own.
    started_pids().push_back(pid);
    std::atexit(end_started_daemons);
    // Reads up to the newline and not to end of file, because the running daemon keeps its
    // standard output open.
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.empty()) {
        bus_error = "dbus-daemon printed no address";
        return;
    }
    bus_address = line;
    // Must happen before GIO first connects to the session bus in this process, since that is when
    // it looks up the address.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);
    unsetenv("DISPLAY");
}

bool SessionBus::has_owner(const std::string& name) const {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // Waits at most 2000 ms for the reply. A failed call gives false just like an unowned name, so
    // false does not prove that the bus answered.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // GVariant writes a gboolean, which is an int, so a C++ bool here would be too small.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

bool SessionBus::wait_for_name(const std::string& name, int deadline_ms) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (has_owner(name)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check catches a name that appeared during the final sleep, and makes a deadline of
    // 0 ask once. A slow has_owner() call can carry the wait past deadline_ms.
    return has_owner(name);
}

const std::string& SessionBus::keyring() {
    static std::mutex lock;
    std::scoped_lock guard(lock);
    if (keyring_tried) return keyring_error;
    // Set before the attempt, so a failure is remembered and returned again without a retry. The
    // lock is held throughout, so a second caller waits for the first one's outcome.
    keyring_tried = true;
    if (!bus_error.empty()) return keyring_error = bus_error;
    if (!program_exists("gnome-keyring-daemon"))
        return keyring_error = "gnome-keyring-daemon is not installed";
    const std::string home = root + "/keyring-home";
    const std::string runtime = root + "/keyring-run";
    std::filesystem::create_directories(home + "/.local/share/keyrings");
    std::filesystem::create_directories(runtime);
    // create_directories follows the umask, for instance 0755 under 022, while XDG_RUNTIME_DIR is
    // required to be open to its owner alone.
    chmod(runtime.c_str(), 0700);
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                      {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share",
                       "XDG_RUNTIME_DIR=" + runtime, "DBUS_SESSION_BUS_ADDRESS=" + bus_address},
                      kKeyringPassword, devnull);
    if (devnull >= 0) close(devnull);
    if (pid < 0) return keyring_error = "gnome-keyring-daemon could not be started";
    started_pids().push_back(pid);
    // A successful spawn does not mean the service is ready; owning the bus name does. After a
    // timeout the daemon stays in the list and is still ended at exit.
    if (!wait_for_name("org.freedesktop.secrets"))
        return keyring_error = "the keyring did not appear on the bus";
    return keyring_error;
}

}  // namespace vellumora::testing
