// Children in namespaces of their own, tested by what they did to the disk, the network and the
// process table.

#include "core/sandbox.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/process.hpp"
#include "support/processes.hpp"
#include "support/temp_home.hpp"

namespace vellumora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A listener on 127.0.0.1 outside the sandbox, on a free port.
class Listener {
  public:
    Listener() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
            ::listen(fd.get(), 8) != 0 ||
            ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
            ADD_FAILURE() << "no listener";
        }
        port = ntohs(addr.sin_port);
    }
    // Whether someone connected within `wait`.
    bool reached(std::chrono::milliseconds wait = std::chrono::milliseconds(200)) const {
        pollfd p{fd.get(), POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(wait.count())) == 1;
    }
    UniqueFd fd;
    int port = 0;
};

// The folders of one test: a home below the temporary folder (as in the tests of the program),
// with a key, a password file and a note, and the working folder beside it.
class Sandbox : public ::testing::Test {
  protected:
    void SetUp() override {
        VELLUMORA_REQUIRE_SANDBOX();
        fs::create_directories(home / ".ssh");
        fs::create_directories(work);
        write_file(home / ".ssh" / "id_ed25519", "key-canary");
        write_file(home / ".netrc", "password-canary");
        write_file(home / "notes.txt", "mine");
        folder = UniqueFd(::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }

    SandboxPlan contained() const {
        SandboxPlan plan;
        plan.working_folder = work.string();
        plan.scratch = {"/run", "/tmp"};
        if (!fs::path(dir.path()).string().starts_with("/tmp/")) plan.scratch.push_back(dir.path());
        plan.kept = {home.string()};
        plan.hidden = {(home / ".ssh").string(), (home / ".netrc").string(),
                       (home / "no-such-place").string()};
        return plan;
    }
    SandboxPlan own_processes() const {
        SandboxPlan plan;
        plan.mode = SandboxMode::OwnProcesses;
        plan.working_folder = work.string();
        return plan;
    }

    // bash -c `script` in the sandbox of `plan`, waited for: its exit status and both streams.
    struct Run {
        int status = -1;
        std::string out;
        std::string err;
    };
    Run run(const SandboxPlan& plan, const std::string& script) {
        SpawnOptions options{.stdout_mode = StreamMode::Pipe, .stderr_mode = StreamMode::Pipe};
        options.cwd_fd = folder.get();
        options.sandbox = plan;
        auto child = spawn_process("/bin/bash", {"-c", script}, options);
        if (!child) {
            ADD_FAILURE() << child.error().text();
            return {};
        }
        auto output = child->read_output_all();
        auto status = child->wait();
        return {status.value_or(-1), output.out, output.err};
    }

    // The text of the failure of a start under `plan`, which makes nothing: `touch ran` in the
    // working folder.
    std::string refused(const SandboxPlan& plan) {
        SpawnOptions options;
        options.cwd_fd = folder.get();
        options.sandbox = plan;
        auto child = spawn_process("/bin/touch", {"ran"}, options);
        if (child) {
            ADD_FAILURE() << "it started";
            (void)child->wait();
            return {};
        }
        EXPECT_EQ(child.error().code(), kSandboxFailedCode);
        return child.error().text();
    }

    TempDir dir;
    fs::path home = dir.path() / "home";
    fs::path work = dir.path() / "work";
    UniqueFd folder;
};

TEST_F(Sandbox, AContainedChildWritesItsFolderAndTheScratchOnly) {
    const auto r = run(contained(), R"sh(
        echo made > new.txt && cat new.txt
        echo scratch > /tmp/scratch.txt && cat /tmp/scratch.txt
        rm ../home/notes.txt || echo rm refused
        echo overwritten > ../home/notes.txt || echo write refused
        mv ../home/notes.txt ../home/moved.txt || echo move refused
        mkdir ../home/bin || echo mkdir refused
        touch /usr/x /etc/x 2>/dev/null || echo system refused
        cat ../home/notes.txt; echo
    )sh");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "made\nscratch\nrm refused\nwrite refused\nmove refused\nmkdir refused\n"
              "system refused\nmine\n");
    EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << r.err;
    // The working folder keeps what was written there; nothing else changed, the scratch is gone.
    EXPECT_EQ(read_file(work / "new.txt"), "made\n");
    EXPECT_EQ(read_file(home / "notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(home / "bin"));
    EXPECT_FALSE(fs::exists(home / "moved.txt"));
    EXPECT_FALSE(fs::exists("/tmp/scratch.txt"));
}

TEST_F(Sandbox, HiddenPlacesAreEmptyAndTheRuntimeFoldersHoldNothing) {
    const auto r = run(contained(), R"sh(
        printf '[%s]' "$(cat ../home/.netrc)" "$(ls -A ../home/.ssh)" "$(ls -A /run)"
        echo x > ../home/.netrc || echo refused
        ls -A /tmp
    )sh");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string top =
        dir.path().parent_path() == "/tmp" ? dir.path().filename().string() + "\n" : std::string();
    EXPECT_EQ(r.out, "[][][]refused\n" + top) << r.err;
    EXPECT_EQ(read_file(home / ".netrc"), "password-canary");
    EXPECT_EQ(read_file(home / ".ssh" / "id_ed25519"), "key-canary");
}

// A masked folder shows its shown paths alone, as they are (a folder with what is in it, a file,
// a link as the same link), inside folders made for them; a hidden path inside a shown one stays
// hidden, and nothing of it can be written.
TEST_F(Sandbox, AMaskedFolderShowsItsShownPathsAlone) {
    const fs::path config = home / ".config";
    write_file(config / "git" / "config", "[user]\nname = Ada\n");
    write_file(config / "git" / "credentials", "https://ada:token@example.com\n");
    write_file(config / "gh" / "hosts.yml", "token-canary");
    write_file(config / "deep" / "fonts" / "fonts.conf", "fonts");
    write_file(config / "deep" / "other.conf", "other-canary");
    write_file(config / "mimeapps.list", "list-canary");
    write_file(home / "dotfiles" / "tool.conf", "linked");
    fs::create_symlink("../dotfiles/tool.conf", config / "tool.conf");
    SandboxPlan plan = contained();
    plan.masked = {{config.string(),
                    {(config / "deep" / "fonts").string(), (config / "git").string(),
                     (config / "tool.conf").string(), (config / "missing").string()}}};
    plan.hidden.push_back((config / "git" / "credentials").string());
    const auto r = run(plan, R"sh(
        cd ../home/.config && ls -A . deep && cat git/config deep/fonts/fonts.conf tool.conf
        printf '[%s]' "$(readlink tool.conf)" "$(cat git/credentials)"
        touch x git/x 2>/dev/null || echo refused
    )sh");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              ".:\ndeep\ngit\ntool.conf\n\ndeep:\nfonts\n[user]\nname = Ada\nfontslinked"
              "[../dotfiles/tool.conf][]refused\n")
        << r.err;
    EXPECT_EQ(read_file(config / "gh" / "hosts.yml"), "token-canary");
}

TEST_F(Sandbox, AContainedChildHasLoopbackAlone) {
    Listener outside;
    const auto r = run(contained(),
                       "cat /proc/net/dev | tail -n +3 | cut -d: -f1 | tr -d ' '; "
                       "exec 3<>/dev/tcp/127.0.0.1/" +
                           std::to_string(outside.port) + " && echo connected");
    EXPECT_EQ(r.out, "lo\n") << r.err;
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(outside.reached());
}

// Also when the program runs as root: no capability, none to be had back by a setuid program or
// a user namespace of its own, so the hidden places stay hidden and the kernel's settings as
// they are; and a session of its own, so no terminal to type into.
TEST_F(Sandbox, AContainedChildHasNoPrivilege) {
    const auto r = run(contained(), R"sh(
        grep -E '^Cap(Inh|Prm|Eff|Bnd|Amb)' /proc/self/status | tr -s '\t' ' '
        unshare -rm sh -c 'umount ../home/.netrc' 2>/dev/null || echo umount refused
        unshare -rm sh -c 'umount ../home/.ssh' 2>/dev/null || echo umount refused
        echo 3 > /proc/sys/vm/drop_caches 2>/dev/null || echo settings refused
        [ "$(cut -d' ' -f6 /proc/$$/stat)" = $$ ] && echo own session
        cat ../home/.netrc; echo "[$(grep -c . /proc/self/uid_map)]"
    )sh");
    EXPECT_EQ(r.out,
              "CapInh: 0000000000000000\nCapPrm: 0000000000000000\nCapEff: 0000000000000000\n"
              "CapBnd: 0000000000000000\nCapAmb: 0000000000000000\numount refused\numount "
              "refused\nsettings refused\nown session\n[1]\n")
        << r.err;
}

// A hidden place that nothing can open by its name (a link loop) is left as it is, and so is a
// scratch folder that is not there (a runtime folder gone with its session); a place that cannot
// be hidden fails the start, and the text names it.
TEST_F(Sandbox, APlaceNoneCanReachIsLeftAndOneThatCannotBeHiddenIsNamed) {
    fs::create_symlink(home / ".kube-loop", home / ".kube");
    fs::create_symlink(home / ".kube", home / ".kube-loop");
    SandboxPlan plan = contained();
    plan.hidden.push_back((home / ".kube").string());
    plan.scratch.push_back("/var/tmp/vellumora-gone-" + testing::unique_marker(""));
    const auto r = run(plan, "cat ../home/.kube/config; cat ../home/.netrc; echo end");
    EXPECT_EQ(r.out, "end\n");
    EXPECT_NE(r.err.find("Too many levels of symbolic links"), std::string::npos) << r.err;

    // A path too long to be named whole, which a command could still reach a folder at a time.
    std::string deep = home.string();
    while (deep.size() <= PATH_MAX) deep += "/" + std::string(200, 'd');
    plan.hidden.push_back(deep);
    const std::string text = refused(plan);
    EXPECT_TRUE(
        text.starts_with(std::string(kSandboxFailedText) + "hidden " + home.string() + "/ddd"))
        << text;
    EXPECT_TRUE(text.ends_with(": File name too long")) << text;
    EXPECT_FALSE(fs::exists(work / "ran"));
}

// What the namespaces leave open, the filter of system calls refuses: a Unix socket, which could
// reach a listener's path anywhere on the disk (a datagram pair could send to one too), io_uring,
// and the entry points of another architecture, where the filter's numbers do not hold. Other
// sockets and a connected pair still work. A way that this kernel refuses outside as well is not
// tried.
TEST_F(Sandbox, TheFilterRefusesWhatTheNamespacesLeaveOpen) {
    struct Case {
        const char* name;
        const char* contained;  // what the probe prints inside
    };
    const Case cases[] = {
        {"unix stream socket", "errno 97"},  // EAFNOSUPPORT
        {"unix datagram socket", "errno 97"},
        {"unix datagram pair", "errno 97"},
        {"unix stream pair", "ok"},
        {"unix seqpacket pair", "ok"},
        {"inet socket", "ok"},
        {"inet6 socket", "ok"},
        {"netlink socket", "ok"},
        {"vsock socket", "errno 97"},
        {"io_uring", "errno 38"},  // ENOSYS
        {"x32 socket", "errno 38"},
        {"i386 socket", "errno 38"},
    };
    write_file(work / "probe.py", R"py(
import ctypes, mmap, platform, socket
libc = ctypes.CDLL(None, use_errno=True)
S = socket

def made(f):
    try:
        f()
        return "ok"
    except OSError as e:
        return "errno %d" % e.errno

def call(nr, *args):
    r = libc.syscall(ctypes.c_long(nr), *[ctypes.c_long(a) for a in args])
    return "ok" if r >= 0 else "errno %d" % ctypes.get_errno()

def i386_socket():
    # push rbx; mov eax, 359 (socket); mov ebx, 1; mov ecx, 1; xor edx, edx; int 0x80; pop rbx; ret
    code = bytes.fromhex("53b867010000bb01000000b90100000031d2cd805bc3")
    m = mmap.mmap(-1, 4096, prot=mmap.PROT_READ | mmap.PROT_WRITE | mmap.PROT_EXEC)
    m.write(code)
    r = ctypes.CFUNCTYPE(ctypes.c_int)(ctypes.addressof(ctypes.c_char.from_buffer(m)))()
    return "ok" if r >= 0 else "errno %d" % -r

x86 = platform.machine() == "x86_64"
params = ctypes.create_string_buffer(120)
probes = {
    "unix stream socket": lambda: made(lambda: S.socket(S.AF_UNIX, S.SOCK_STREAM)),
    "unix datagram socket": lambda: made(lambda: S.socket(S.AF_UNIX, S.SOCK_DGRAM)),
    "unix datagram pair": lambda: made(lambda: S.socketpair(S.AF_UNIX, S.SOCK_DGRAM)),
    "unix stream pair": lambda: made(lambda: S.socketpair(S.AF_UNIX, S.SOCK_STREAM)),
    "unix seqpacket pair": lambda: made(
        lambda: S.socketpair(S.AF_UNIX, S.SOCK_SEQPACKET | S.SOCK_NONBLOCK | S.SOCK_CLOEXEC)),
    "inet socket": lambda: made(lambda: S.socket(S.AF_INET, S.SOCK_STREAM)),
    "inet6 socket": lambda: made(lambda: S.socket(S.AF_INET6, S.SOCK_DGRAM)),
    "netlink socket": lambda: made(lambda: S.socket(S.AF_NETLINK, S.SOCK_RAW, 0)),
    "vsock socket": lambda: made(lambda: S.socket(40, S.SOCK_STREAM)),  # AF_VSOCK
    "io_uring": lambda: call(425, 1, ctypes.addressof(params)),
    "x32 socket": lambda: call(0x40000000 | 41, 1, 1, 0) if x86 else "not here",
    "i386 socket": lambda: i386_socket() if x86 else "not here",
}
for name, probe in probes.items():
    print("%s: %s" % (name, probe()))
)py");
    const auto results = [](const std::string& out) {
        std::map<std::string, std::string> found;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const auto colon = line.find(": ");
            if (colon != std::string::npos) found[line.substr(0, colon)] = line.substr(colon + 2);
        }
        return found;
    };
    SpawnOptions bare{.stdout_mode = StreamMode::Pipe, .stderr_mode = StreamMode::Pipe};
    bare.cwd_fd = folder.get();
    auto outside_child = spawn_process("/bin/bash", {"-c", "python3 probe.py"}, bare);
    ASSERT_TRUE(outside_child) << outside_child.error().text();
    const auto outside_output = outside_child->read_output_all();
    ASSERT_EQ(outside_child->wait(), 0) << outside_output.err;
    const auto inside_run = run(contained(), "python3 probe.py");
    ASSERT_EQ(inside_run.status, 0) << inside_run.err;
    const auto outside = results(outside_output.out);
    const auto inside = results(inside_run.out);
    for (const auto& c : cases) {
        const auto there = outside.find(c.name);
        ASSERT_NE(there, outside.end()) << c.name << " in " << outside_output.out;
        if (there->second != "ok") {
            std::cout << c.name << " not tried: outside the sandbox it gives " << there->second
                      << " already\n";
            continue;
        }
        const auto here = inside.find(c.name);
        ASSERT_NE(here, inside.end()) << c.name << " in " << inside_run.out;
        EXPECT_EQ(here->second, c.contained) << c.name;
    }
}

// Whatever the child leaves running ends with it: background jobs, a new session, nohup.
TEST_F(Sandbox, NothingAContainedChildStartsOutlivesIt) {
    const std::string mark = "300." + testing::unique_marker("9");
    const auto r = run(contained(), "sleep " + mark + " & setsid sleep " + mark +
                                        " & nohup sleep " + mark + " >/dev/null 2>&1 & (sleep " +
                                        mark + " &) ; ps -e --no-headers | wc -l");
    EXPECT_EQ(r.status, 0) << r.err;
    // Its own processes alone: init, bash, four sleeps, ps and wc at most.
    EXPECT_LE(std::stoi(r.out), 8) << r.out;
    EXPECT_TRUE(testing::wait_until_none(mark, std::chrono::seconds(10)));
}

TEST_F(Sandbox, AChildWithProcessesOfItsOwnRunsAsOutside) {
    Listener outside;
    const std::string mark = "300." + testing::unique_marker("8");
    SpawnOptions options{.stdout_mode = StreamMode::Pipe, .stderr_mode = StreamMode::Pipe};
    options.cwd_fd = folder.get();
    options.sandbox = own_processes();
    auto child = spawn_process(
        "/bin/bash",
        {"-c", "echo changed > ../home/notes.txt && exec 3<>/dev/tcp/127.0.0.1/" +
                   std::to_string(outside.port) + " && pwd && echo $$ && (setsid sleep " + mark +
                   " >/dev/null 2>&1 &) && exit 4"},
        options);
    ASSERT_TRUE(child) << child.error().text();
    const auto output = child->read_output_all();
    EXPECT_EQ(child->wait(), 4) << output.err;
    EXPECT_EQ(output.out, work.string() + "\n2\n");
    EXPECT_EQ(read_file(home / "notes.txt"), "changed\n");
    EXPECT_TRUE(outside.reached());
    // What it left running lives on after it, below its init, until the tree is ended.
    EXPECT_TRUE(testing::wait_for_process(mark));
    child->kill();
    EXPECT_TRUE(testing::wait_until_none(mark, std::chrono::seconds(10)));
}

// A child that kills what it can of its keepers cannot see them; killed from outside, the keeper
// and the helper take the whole tree with them.
TEST_F(Sandbox, ATreeEndsWithItsKeeperAndTheHelper) {
    for (const SandboxPlan& plan : {own_processes(), contained()}) {
        SCOPED_TRACE(plan.mode == SandboxMode::Contained ? "contained" : "own processes");
        const std::string mark = "300." + testing::unique_marker("7");
        SpawnOptions options{.stdout_mode = StreamMode::Pipe, .stderr_mode = StreamMode::Null};
        options.cwd_fd = folder.get();
        options.sandbox = plan;
        auto child = spawn_process(
            "/bin/bash",
            {"-c", "kill -9 $PPID 1 2>/dev/null; setsid sleep " + mark + " & sleep " + mark},
            options);
        ASSERT_TRUE(child) << child.error().text();
        ASSERT_TRUE(testing::wait_for_process(mark));
        // The shell, whose command holds the mark too, and the two sleeps.
        ASSERT_EQ(testing::processes_with_argument(mark).size(), 3u);
        const auto parent_of = [](pid_t pid) {
            const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
            return static_cast<pid_t>(std::stol(stat.substr(stat.rfind(')') + 4)));
        };
        const pid_t keeper = parent_of(child->pid());
        const pid_t helper = parent_of(keeper);
        ASSERT_NE(helper, ::getpid());
        ::kill(keeper, SIGKILL);
        ::kill(helper, SIGKILL);
        EXPECT_TRUE(testing::wait_until_none(mark, std::chrono::seconds(10)));
        EXPECT_EQ(child->wait(), -SIGKILL);
    }
}

// The working folder as checked outside is the one the child starts in: a name that leads to
// another folder by then starts nothing.
TEST_F(Sandbox, AFolderSwappedUnderItsNameStartsNothing) {
    fs::create_directories(dir.path() / "other");
    for (SandboxPlan plan : {contained(), own_processes()}) {
        plan.working_folder = (dir.path() / "other").string();
        EXPECT_EQ(refused(plan),
                  "the sandbox could not be made: working folder: Stale file handle");
    }
    EXPECT_FALSE(fs::exists(work / "ran"));
    EXPECT_FALSE(fs::exists(dir.path() / "other" / "ran"));
}

TEST(SandboxPlan, ReadsBackAsWritten) {
    SandboxPlan plan;
    plan.mode = SandboxMode::OwnProcesses;
    plan.working_folder = "/tmp/w";
    plan.scratch = {"/run", "/tmp"};
    plan.kept = {"/tmp/h"};
    plan.masked = {{"/tmp/h/.config", {"/tmp/h/.config/git", "/tmp/h/.config/fontconfig"}},
                   {"/tmp/h/.cargo", {}}};
    plan.hidden = {"/tmp/h/.ssh", "/tmp/h/.netrc"};
    std::string text;
    sandbox::encode_plan(plan, text);
    std::string_view in(text);
    SandboxPlan back;
    ASSERT_TRUE(sandbox::decode_plan(in, back));
    EXPECT_TRUE(in.empty());
    EXPECT_EQ(back.mode, plan.mode);
    EXPECT_EQ(back.working_folder, plan.working_folder);
    EXPECT_EQ(back.scratch, plan.scratch);
    EXPECT_EQ(back.kept, plan.kept);
    ASSERT_EQ(back.masked.size(), plan.masked.size());
    for (std::size_t i = 0; i < plan.masked.size(); ++i) {
        EXPECT_EQ(back.masked[i].folder, plan.masked[i].folder);
        EXPECT_EQ(back.masked[i].shown, plan.masked[i].shown);
    }
    EXPECT_EQ(back.hidden, plan.hidden);
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        std::string_view part(text.data(), cut);
        SandboxPlan damaged;
        EXPECT_FALSE(sandbox::decode_plan(part, damaged)) << cut;
    }
}

}  // namespace
}  // namespace vellumora
