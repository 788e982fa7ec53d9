#include "core/child_keeper.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "core/private_memory.hpp"
#include "core/process_table.hpp"
#include "core/startup_order.hpp"
#include "core/unique_fd.hpp"

namespace vellumora::keeper {
namespace {

std::string errno_text(int err) {
    char buf[256];
    // GNU strerror_r: returns the text, which may or may not live in buf.
    return ::strerror_r(err, buf, sizeof buf);
}

long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
    return ::syscall(number, a, b, c, d);
}

// The child's side, on the parent's stack and memory (vfork): system calls only, no library
// state touched, never returns. The signal handlers are the child's own copy, so resetting
// them leaves the parent's alone.
[[noreturn]] __attribute__((noinline, no_sanitize_address)) void run_child(LaunchPlan* plan) {
    struct KernelAction {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } dfl{SIG_DFL, 0, nullptr, 0};
    for (int sig = 1; sig < 65; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        sys(SYS_rt_sigaction, sig, reinterpret_cast<long>(&dfl), 0, sizeof(unsigned long));
    }
    if (plan->die_with_parent) {
        sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the line above: then nothing would ever signal us.
        if (sys(SYS_getppid) != plan->parent) {
            plan->error = ESRCH;
            sys(SYS_exit_group, 127);
        }
    }
    // A session of its own has no terminal: nothing it runs can type into the program's.
    if (plan->new_session) {
        sys(SYS_setsid);
    } else if (plan->new_group) {
        sys(SYS_setpgid, 0, 0);
    }
    if (plan->cwd_fd >= 0 && sys(SYS_fchdir, plan->cwd_fd) < 0) {
        plan->error = errno;
        sys(SYS_exit_group, 127);
    }
    for (int target = 0; target < 3; ++target) {
        const int from = plan->sources[target];
        const long rc =
            from == target ? sys(SYS_fcntl, target, F_SETFD, 0) : sys(SYS_dup2, from, target);
        if (rc < 0) {
            plan->error = errno;
            sys(SYS_exit_group, 127);
        }
    }
    // Descriptors the program opened without close-on-exec (sockets, files) must not outlive it
    // in a child, nor keep another child's pipe from reaching end of file.
    if (sys(SYS_close_range, 3, ~0U, 0) < 0) {
        for (long fd = 3; fd < 65536; ++fd) sys(SYS_close, fd);
    }
    const unsigned long none = 0;
    sys(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, sizeof none);
    int err = ENOENT;
    bool denied = false;
    for (const char* candidate : plan->candidate_ptrs) {
        sys(SYS_execve, reinterpret_cast<long>(candidate),
            reinterpret_cast<long>(plan->argv.data()), reinterpret_cast<long>(plan->envp));
        err = errno;
        if (err == EACCES) {
            denied = true;
        } else if (err != ENOENT && err != ENOTDIR) {
            break;
        }
    }
    plan->error = denied && (err == ENOENT || err == ENOTDIR) ? EACCES : err;
    sys(SYS_exit_group, 127);
    __builtin_unreachable();
}

}  // namespace

__attribute__((noinline)) pid_t launch(LaunchPlan* plan) {
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = ::vfork();
    if (pid == 0) run_child(plan);
    const int err = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return pid;
}

namespace {

constexpr char kKeeperFlag[] = "--vellumora-child-keeper";
constexpr std::uint32_t kNewGroup = 1;
constexpr std::uint32_t kHasCwd = 2;
constexpr std::uint32_t kSandboxed = 4;  // the body ends with the sandbox's plan
constexpr std::size_t kRequestFds = 5;   // in, out, err, control, report; then the folder
constexpr std::size_t kMaxRequestFds = kRequestFds + 1;
// Far above what the system lets one program's arguments and environment take.
constexpr std::uint32_t kMaxRequestBytes = 64u << 20;

void send_report(int fd, Report report) {
    // A program that is gone does not read it; SIGPIPE is ignored in the keepers.
    (void)!::write(fd, &report, sizeof report);
}

void put_u32(std::string& out, std::uint32_t v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void put_list(std::string& out, const std::vector<const char*>& items) {
    put_u32(out, static_cast<std::uint32_t>(items.size()));
    for (const char* item : items) out.append(item, std::strlen(item) + 1);
}

// The request's body: its flags, then three lists (argv, envp, the paths to try), each its
// count followed by that many NUL-terminated strings, then the sandbox's plan when there is one.
std::string encode_request(const Request& request) {
    std::uint32_t flags = 0;
    if (request.new_group) flags |= kNewGroup;
    if (request.cwd >= 0) flags |= kHasCwd;
    if (request.sandbox != nullptr) flags |= kSandboxed;
    std::string body;
    put_u32(body, flags);
    put_list(body, request.argv);
    put_list(body, request.envp);
    put_list(body, request.candidates);
    if (request.sandbox != nullptr) sandbox::encode_plan(*request.sandbox, body);
    return body;
}

// A request as the helper received it.
struct Received {
    std::string body;
    std::vector<int> fds;
};

bool take_u32(std::string_view& in, std::uint32_t& v) {
    if (in.size() < sizeof v) return false;
    std::memcpy(&v, in.data(), sizeof v);
    in.remove_prefix(sizeof v);
    return true;
}

// Pointers into `body` (which must stay unchanged), followed by a null pointer.
bool take_list(std::string& body, std::string_view& in, std::vector<char*>& out) {
    std::uint32_t count = 0;
    if (!take_u32(in, count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t end = in.find('\0');
        if (end == std::string_view::npos) return false;
        out.push_back(body.data() + (in.data() - body.data()));
        in.remove_prefix(end + 1);
    }
    out.push_back(nullptr);
    return true;
}

// Reads one request from the program; false at the end of the stream or on a damaged request
// (its descriptors are closed then).
bool receive_request(int sock, Received& request) {
    std::uint32_t size = 0;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxRequestFds)];
    iovec iov{&size, sizeof size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = -1;
    do {
        n = ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC | MSG_WAITALL);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                request.fds.push_back(fd);
            }
        }
    }
    const bool whole = n == static_cast<ssize_t>(sizeof size) && !(msg.msg_flags & MSG_CTRUNC) &&
                       request.fds.size() >= kRequestFds && size <= kMaxRequestBytes &&
                       (request.body.resize(size), read_exactly(sock, request.body.data(), size));
    if (!whole) {
        for (int fd : request.fds) ::close(fd);
        request.fds.clear();
    }
    return whole;
}

// What a sandbox's init tells its keeper, on a pipe of their own; written whole.
struct Note {
    std::int32_t kind = 0;
    std::int32_t value = 0;  // kChildEnded: the child's raw wait status
    std::int32_t error = 0;  // kFailed: the errno
    char step[kStepBytes] = {};  // kFailed: as Report::step
};
constexpr std::int32_t kReady = 1;       // the child runs
constexpr std::int32_t kFailed = 2;      // the sandbox or the child could not be made
constexpr std::int32_t kChildEnded = 3;  // the child ended
constexpr std::int32_t kMapsWanted = 4;  // the init's user maps may be written now

void copy_step(char (&to)[kStepBytes], const char* step, const char* place = nullptr) {
    if (place != nullptr) {
        std::snprintf(to, sizeof to, "%s %s", step != nullptr ? step : "", place);
    } else {
        std::snprintf(to, sizeof to, "%s", step != nullptr ? step : "");
    }
}

// The tree a keeper keeps: its child (for a sandboxed one, the sandbox's init, whose notes say
// when the child itself ended) and how that end is reported.
struct Tree {
    pid_t child = -1;
    bool group = false;
    int report = -1;
    UniqueFd notes;
    // A contained sandbox's child counts as ended once its init is reaped, for by then the kernel
    // has ended every other process inside; with processes of its own, as soon as it ends.
    bool report_when_noted = false;
    std::optional<int> noted;   // the child's end as its init noted it
    bool ended = false;         // the end was reported
    bool reaped_child = false;  // its pid may be another process's by now

    void report_end(int raw) {
        if (ended) return;
        send_report(report, {kEnded, raw, 0, {}});
        ended = true;
    }

    // Takes in what the init noted (its pipe does not block).
    void read_notes() {
        Note note;
        for (;;) {
            const ssize_t n = ::read(notes.get(), &note, sizeof note);
            if (n < 0 && errno == EINTR) continue;
            if (n == static_cast<ssize_t>(sizeof note)) {
                if (note.kind == kChildEnded) {
                    noted = note.value;
                    if (report_when_noted) report_end(note.value);
                }
                continue;
            }
            if (n == 0 || (n < 0 && errno != EAGAIN)) notes.reset();
            return;
        }
    }

    // The keeper reaped `pid` with `raw`.
    void reaped(pid_t pid, int raw) {
        if (pid != child) return;
        reaped_child = true;
        // An init notes the child's end before it ends itself; killed, it may leave none.
        if (notes) read_notes();
        report_end(noted.value_or(raw));
    }
};

// Reaps what has ended. True once nothing is left and the child's end was reported.
bool reap_ended(Tree& tree) {
    for (;;) {
        int raw = 0;
        const pid_t r = ::waitpid(-1, &raw, WNOHANG);
        if (r > 0) {
            tree.reaped(r, raw);
            continue;
        }
        if (r == 0) return false;
        if (errno == EINTR) continue;
        return tree.ended;  // no children left
    }
}

// Kills the child and everything below it, round by round: each killed process's own children
// become the keeper's (it is their subreaper) and go in the next round. A sandbox goes with its
// init.
void kill_tree(Tree& tree) {
    if (!tree.reaped_child) {
        if (tree.group) ::kill(-tree.child, SIGKILL);
        ::kill(tree.child, SIGKILL);
    }
    for (;;) {
        for (pid_t pid : proc::children_of(::getpid())) ::kill(pid, SIGKILL);
        int raw = 0;
        const pid_t r = ::waitpid(-1, &raw, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;  // no children left
        }
        tree.reaped(r, raw);
    }
}

// Closes every descriptor from 3 up except those in `keep`.
void close_all_except(std::vector<int> keep) {
    std::sort(keep.begin(), keep.end());
    unsigned first = 3;
    for (int fd : keep) {
        if (fd < static_cast<int>(first)) continue;
        if (static_cast<unsigned>(fd) > first) ::syscall(SYS_close_range, first, fd - 1, 0);
        first = static_cast<unsigned>(fd) + 1;
    }
    ::syscall(SYS_close_range, first, ~0U, 0);
}

// The sandbox's init, pid 1 of its namespaces: waits until its keeper has written the user
// maps, makes the sandbox, starts the child and reaps everything below it. It ends when the
// child ends (Contained: the kernel then kills what is left) or once nothing is left
// (OwnProcesses), and dies with the keeper.
[[noreturn]] void run_init(LaunchPlan& plan, const SandboxPlan& box, bool own_users, int go,
                           int notes) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The maps of a process that is not dumpable are root's to write, like all its /proc
    // entries: for the moment they take, an ordinary user's keeper may write them. The helper
    // wipes each request once its keeper has it, so this memory holds no other child's
    // environment.
    if (own_users) {
        ::prctl(PR_SET_DUMPABLE, 1);
        Note wanted{kMapsWanted, 0, 0, {}};
        (void)!::write(notes, &wanted, sizeof wanted);
    }
    char byte = 0;
    // None comes when the keeper is gone already or could not write the maps.
    if (::read(go, &byte, 1) != 1) ::_exit(0);
    ::close(go);
    ::prctl(PR_SET_DUMPABLE, 0);
    auto failed = [notes](const char* step, int error, const char* place = nullptr) {
        Note note{kFailed, 0, error, {}};
        copy_step(note.step, step, place);
        (void)!::write(notes, &note, sizeof note);
        ::_exit(0);
    };
    int working = -1;
    sandbox::Fault fault = sandbox::enter(box, plan.cwd_fd, working);
    if (fault.step != nullptr) failed(fault.step, fault.error, fault.place);
    if (box.mode == SandboxMode::Contained) {
        fault = sandbox::drop_privileges();
        if (fault.step != nullptr) failed(fault.step, fault.error, fault.place);
    }
    plan.cwd_fd = working;
    plan.new_session = true;
    const pid_t child = launch(&plan);
    if (child < 0 || plan.error != 0) {
        const int err = child < 0 ? errno : plan.error;
        if (child > 0) {
            int raw = 0;
            while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) {
            }
        }
        failed("", err);
    }
    Note ready{kReady, 0, 0, {}};
    (void)!::write(notes, &ready, sizeof ready);
    // The child's streams, the folders and the keeper's pipes are not the init's to hold.
    close_all_except({notes});
    const bool contained = box.mode == SandboxMode::Contained;
    for (;;) {
        int raw = 0;
        const pid_t r = ::waitpid(-1, &raw, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            ::_exit(0);  // nothing left
        }
        if (r == child) {
            Note ended{kChildEnded, raw, 0, {}};
            (void)!::write(notes, &ended, sizeof ended);
            if (contained) ::_exit(0);
        }
    }
}

// Starts the child of `plan` in the namespaces of `box`, below an init of this keeper's code: the
// init's pid, its notes in `notes` (not blocking), or -1 with `failure` for the program.
pid_t start_sandboxed(LaunchPlan& plan, const SandboxPlan& box, UniqueFd& notes, Report& failure) {
    auto fail_with = [&failure](const char* step, int error) {
        failure = Report{kStarted, -1, error, {}};
        copy_step(failure.step, step);
        return -1;
    };
    const bool contained = box.mode == SandboxMode::Contained;
    const bool root = ::geteuid() == 0;
    // A PID namespace needs a user namespace of its own unless the program runs as root; a
    // contained one always has one, so its mounts are locked for whatever runs inside.
    const bool own_users = contained || !root;
    unsigned long flags = CLONE_NEWPID | CLONE_NEWNS;
    if (own_users) flags |= CLONE_NEWUSER;
    if (contained) flags |= CLONE_NEWNET | CLONE_NEWIPC;
    int go[2];
    int pipe[2];
    if (::pipe2(go, O_CLOEXEC) != 0) return fail_with("namespaces", errno);
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(go[0]);
        ::close(go[1]);
        return fail_with("namespaces", err);
    }
    // Like fork, with the new namespaces: the child goes on from here on a copy of this stack.
    const auto init = static_cast<pid_t>(
        ::syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
    if (init == 0) {
        ::close(go[1]);
        ::close(pipe[0]);
        run_init(plan, box, own_users, go[0], pipe[1]);
    }
    const int clone_error = errno;
    ::close(go[0]);
    ::close(pipe[1]);
    UniqueFd go_write(go[1]);
    UniqueFd read_end(pipe[0]);
    if (init < 0) return fail_with("namespaces", clone_error);
    auto reap_init = [init] {
        int raw = 0;
        while (::waitpid(init, &raw, 0) < 0 && errno == EINTR) {
        }
    };
    if (own_users) {
        Note wanted;
        if (!read_exactly(read_end.get(), reinterpret_cast<char*>(&wanted), sizeof wanted) ||
            wanted.kind != kMapsWanted) {
            ::kill(init, SIGKILL);
            reap_init();
            return fail_with("namespaces", ECHILD);
        }
        const sandbox::Fault fault = sandbox::write_id_maps(init, root);
        if (fault.step != nullptr) {
            ::kill(init, SIGKILL);
            reap_init();
            return fail_with(fault.step, fault.error);
        }
    }
    if (::write(go_write.get(), "g", 1) != 1) {
        const int err = errno;
        ::kill(init, SIGKILL);
        reap_init();
        return fail_with("namespaces", err);
    }
    go_write.reset();
    Note note;
    if (!read_exactly(read_end.get(), reinterpret_cast<char*>(&note), sizeof note) ||
        note.kind != kReady) {
        reap_init();
        if (note.kind == kFailed) return fail_with(note.step, note.error);
        return fail_with("namespaces", ECHILD);
    }
    ::fcntl(read_end.get(), F_SETFL, O_NONBLOCK);
    notes = std::move(read_end);
    return init;
}

// One keeper: starts the child of `request`, reports its start and its end, and kills the whole
// tree below it when the control pipe closes or SIGTERM comes. Ends when nothing below it is
// left (or the tree was killed).
[[noreturn]] void keep_child(Received& request, pid_t helper) {
    const int control = request.fds[3];
    const int report = request.fds[4];
    // Descriptor 0 is the helper's socket, which is not ours to hold.
    ::dup2(1, 0);
    close_all_except(request.fds);
    ::signal(SIGCHLD, SIG_DFL);
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    sigaddset(&watched, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &watched, nullptr);
    const int signals = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Without the helper nothing would take over this tree if this keeper were killed too: its
    // end is this keeper's SIGTERM, which kills the tree. A helper already gone sent none.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != helper) {
        send_report(report, {kStarted, -1, ESRCH, {}});
        ::_exit(0);
    }

    std::uint32_t flags = 0;
    std::string_view in(request.body);
    LaunchPlan plan;
    std::vector<char*> envp;
    std::vector<char*> candidates;
    SandboxPlan box;
    if (!take_u32(in, flags) || !take_list(request.body, in, plan.argv) ||
        !take_list(request.body, in, envp) || !take_list(request.body, in, candidates) ||
        plan.argv.size() < 2 || signals < 0 ||
        ((flags & kHasCwd) && request.fds.size() < kMaxRequestFds) ||
        ((flags & kSandboxed) && (!(flags & kHasCwd) || !sandbox::decode_plan(in, box)))) {
        send_report(report, {kStarted, -1, EINVAL, {}});
        ::_exit(0);
    }
    plan.envp = envp.data();
    for (char* c : candidates) {
        if (c != nullptr) plan.candidate_ptrs.push_back(c);
    }
    for (int target = 0; target < 3; ++target) plan.sources[target] = request.fds[target];
    plan.cwd_fd = (flags & kHasCwd) ? request.fds[kRequestFds] : -1;
    plan.new_group = (flags & kNewGroup) != 0;
    Tree tree;
    tree.report = report;
    if (flags & kSandboxed) {
        Report failure;
        tree.child = start_sandboxed(plan, box, tree.notes, failure);
        tree.report_when_noted = box.mode == SandboxMode::OwnProcesses;
        if (tree.child < 0) {
            send_report(report, failure);
            ::_exit(0);
        }
    } else {
        plan.die_with_parent = true;
        plan.parent = ::getpid();
        tree.child = launch(&plan);
        tree.group = plan.new_group;
        if (tree.child < 0 || plan.error != 0) {
            const int err = tree.child < 0 ? errno : plan.error;
            if (tree.child > 0) {
                int raw = 0;
                while (::waitpid(tree.child, &raw, 0) < 0 && errno == EINTR) {
                }
            }
            send_report(report, {kStarted, -1, err, {}});
            ::_exit(0);
        }
    }
    send_report(report, {kStarted, tree.child, 0, {}});
    // The child's streams are the child's: the program must see their end when it ends.
    for (std::size_t i = 0; i < request.fds.size(); ++i) {
        if (i != 3 && i != 4) ::close(request.fds[i]);
    }

    for (;;) {
        pollfd fds[3] = {{control, POLLIN, 0}, {signals, POLLIN, 0}, {tree.notes.get(), POLLIN, 0}};
        if (::poll(fds, tree.notes ? 3 : 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        bool end_all = fds[0].revents != 0;
        if (tree.notes && fds[2].revents != 0) tree.read_notes();
        if (fds[1].revents != 0) {
            signalfd_siginfo info{};
            while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGTERM) end_all = true;
            }
            if (!end_all && reap_ended(tree)) ::_exit(0);
        }
        if (end_all) break;
    }
    kill_tree(tree);
    ::_exit(0);
}

// Kills every child of the helper that is not one of its keepers: a process it adopted because
// its keeper was killed. Their own children become the helper's in turn and go the same way
// once they are seen. True when there was one.
bool kill_adopted(const std::set<pid_t>& keepers) {
    bool any = false;
    for (pid_t pid : proc::children_of(::getpid())) {
        if (keepers.contains(pid)) continue;
        ::kill(pid, SIGKILL);
        any = true;
    }
    return any;
}

// The helper: forks a keeper per request until the program's end of the socket closes, and
// kills what a killed keeper leaves behind.
[[noreturn]] void serve_keepers() {
    keep_memory_private();
    ::prctl(PR_SET_NAME, "vellumora-keep");
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
        ::signal(sig, SIG_IGN);
    }
    // The keepers' ends, and the adopted processes', come on a signal descriptor; each keeper
    // sets its own mask for its children.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::signal(SIGCHLD, SIG_DFL);
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &watched, nullptr);
    const int signals = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
    std::set<pid_t> keepers;
    // Adopted processes were killed and may still have children on their way to the helper.
    bool adopted = false;
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(fds, signals >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) {
            signalfd_siginfo info{};
            while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            bool scan = adopted;
            int raw = 0;
            for (pid_t r; (r = ::waitpid(-1, &raw, WNOHANG)) > 0;) {
                // A keeper ends on its own only once nothing below it is left; one that was
                // killed may have left its tree to the helper, as does any adopted process.
                const bool keeper = keepers.erase(r) > 0;
                if (!keeper || !WIFEXITED(raw)) scan = true;
            }
            if (scan) adopted = kill_adopted(keepers);
        }
        if (fds[0].revents == 0) continue;
        Received request;
        if (!receive_request(0, request)) break;
        const pid_t helper = ::getpid();
        const pid_t keeper = ::fork();
        if (keeper == 0) keep_child(request, helper);
        if (keeper < 0) {
            send_report(request.fds[4], {kStarted, -1, errno, {}});
        } else {
            keepers.insert(keeper);
        }
        for (int fd : request.fds) ::close(fd);
        // The environment it held (secrets among them) stays in no copy the next keepers take.
        ::explicit_bzero(request.body.data(), request.body.size());
    }
    // The program has ended (its keepers end their trees as their control pipes close): what
    // the helper adopted goes before the helper does, or the system would adopt it instead.
    while (kill_adopted(keepers)) {
        int raw = 0;
        const pid_t r = ::waitpid(-1, &raw, 0);
        if (r < 0 && errno != EINTR) break;
        if (r > 0) keepers.erase(r);
    }
    ::_exit(0);
}

// Runs before the program's own start-up code, so the helper is nothing but the helper.
__attribute__((constructor(kChildKeeperStartup))) void enter_keeper_helper(int argc, char** argv,
                                                                           char**) {
    if (argc == 2 && argv != nullptr && argv[1] != nullptr &&
        std::strcmp(argv[1], kKeeperFlag) == 0) {
        serve_keepers();
    }
}

// The program's side: its connection to the helper, started at the first child and again when
// the helper went away.
class KeeperHelper {
  public:
    // Sends one request with its descriptors; the system's error text when it cannot.
    Result<void> send(const std::string& body, const std::vector<int>& fds) {
        std::scoped_lock guard(lock);
        int err = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!sock) TRY(start());
            err = send_request(body, fds);
            if (err == 0) return {};
            // The helper is gone (killed from outside): start another one once.
            sock.reset();
            int raw = 0;
            while (::waitpid(helper, &raw, 0) < 0 && errno == EINTR) {
            }
            helper = -1;
            if (err != EPIPE && err != ECONNRESET) break;
        }
        return fail(errno_text(err));
    }

  private:
    Result<void> start() {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            return fail(errno_text(errno));
        }
        UniqueFd ours(pair[0]);
        UniqueFd theirs(pair[1]);
        UniqueFd null_out = TRY(open_null(O_WRONLY));
        LaunchPlan plan;
        static char name[] = "vellumora-keep";
        static char flag[] = "--vellumora-child-keeper";
        static char exe[] = "/proc/self/exe";
        char* no_env[] = {nullptr};
        plan.argv = {name, flag, nullptr};
        plan.envp = no_env;
        plan.candidate_ptrs = {exe};
        plan.sources[0] = theirs.get();
        plan.sources[1] = null_out.get();
        plan.sources[2] = null_out.get();
        // Out of the terminal's process group: a Ctrl-C for the program is not for the keepers.
        plan.new_group = true;
        const pid_t pid = launch(&plan);
        if (pid < 0) return fail(errno_text(errno));
        if (plan.error != 0) {
            int raw = 0;
            while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
            }
            return fail(errno_text(plan.error));
        }
        helper = pid;
        sock = std::move(ours);
        return {};
    }

    // 0, or the errno of the failed send.
    int send_request(const std::string& body, const std::vector<int>& fds) {
        const auto size = static_cast<std::uint32_t>(body.size());
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxRequestFds)] = {};
        iovec iov[2] = {{const_cast<std::uint32_t*>(&size), sizeof size},
                        {const_cast<char*>(body.data()), body.size()}};
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = 2;
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
        ssize_t n = -1;
        do {
            n = ::sendmsg(sock.get(), &msg, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return errno;
        // The rest of a long body, without the descriptors that went with its start.
        std::size_t sent = static_cast<std::size_t>(n);
        const std::size_t total = sizeof size + body.size();
        while (sent < total) {
            const std::size_t off = sent - sizeof size;
            const ssize_t m =
                ::send(sock.get(), body.data() + off, body.size() - off, MSG_NOSIGNAL);
            if (m < 0 && errno == EINTR) continue;
            if (m < 0) return errno;
            sent += static_cast<std::size_t>(m);
        }
        return 0;
    }

    std::mutex lock;
    UniqueFd sock;
    pid_t helper = -1;
};

KeeperHelper& keeper_helper() {
    static auto* k = new KeeperHelper;  // never destroyed: children may be started at exit
    return *k;
}

}  // namespace

Result<void> start_under_keeper(const Request& request) {
    std::vector<int> fds = {request.in, request.out, request.err, request.control, request.report};
    if (request.cwd >= 0) fds.push_back(request.cwd);
    return keeper_helper().send(encode_request(request), fds);
}

Result<UniqueFd> open_null(int flags) {
    UniqueFd fd(::open("/dev/null", flags | O_CLOEXEC));
    if (!fd) return fail(errno_text(errno));
    if (fd.get() < 3) {
        int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
        if (moved < 0) return fail(errno_text(errno));
        fd.reset(moved);
    }
    return fd;
}

bool read_exactly(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace vellumora::keeper
