#include "core/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/environment.hpp"
#include "core/private_memory.hpp"

extern char** environ;

namespace vellumora {
namespace {

std::string errno_text(int err) {
    char buf[256];
    // GNU strerror_r: returns the text, which may or may not live in buf.
    return ::strerror_r(err, buf, sizeof buf);
}

int decode_status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return -WTERMSIG(raw);
    return raw;
}

// A pipe whose ends are both close-on-exec and above the standard descriptors, so that wiring
// the child's 0, 1 and 2 can never clobber one of them.
Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return fail(errno_text(errno));
    UniqueFd ends[2] = {UniqueFd(p[0]), UniqueFd(p[1])};
    for (auto& end : ends) {
        if (end.get() < 3) {
            int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
            if (moved < 0) return fail(errno_text(errno));
            end.reset(moved);
        }
    }
    return std::pair{std::move(ends[0]), std::move(ends[1])};
}

// /dev/null opened for one standard stream of a child, above the standard descriptors and
// close-on-exec (the child gets it through dup2, which clears that flag on the copy).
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

// The descriptor child stream `target` is wired to: a caller's descriptor, /dev/null, or the
// write end of a new pipe (kept in `keep` until the child has it); the parent's read end of a
// pipe goes to `read_end`.
Result<int> output_source(StreamMode mode, int given_fd, UniqueFd& keep, UniqueFd& read_end) {
    if (mode == StreamMode::Fd) {
        if (given_fd < 0) return fail(errno_text(EBADF));
        return given_fd;
    }
    if (mode == StreamMode::Null) {
        keep = TRY(open_null(O_WRONLY));
        return keep.get();
    }
    auto [r, w] = TRY(make_pipe());
    read_end = std::move(r);
    keep = std::move(w);
    return keep.get();
}

// Everything the child does between its start and the new program, worked out beforehand: the
// child may only make system calls, since it runs on the parent's memory until it execs.
struct ChildPlan {
    std::vector<char*> argv;
    char** envp = nullptr;
    // The paths to try in turn (a name without a slash: each folder of PATH).
    std::vector<std::string> candidates;
    std::vector<const char*> candidate_ptrs;
    int sources[3] = {-1, -1, -1};  // what becomes the child's 0, 1 and 2
    int cwd_fd = -1;                // the folder to start in, -1 for the parent's
    bool new_group = false;
    bool die_with_parent = false;
    pid_t parent = -1;
    // Written by the child when it could not start the program: the errno.
    volatile int error = 0;
};

std::vector<std::string> path_candidates(const std::string& program) {
    const char* path = std::getenv("PATH");
    return program_candidates(program, path ? path : "");
}

long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
    return ::syscall(number, a, b, c, d);
}

// The child's side, on the parent's stack and memory (vfork): system calls only, no library
// state touched, never returns. The signal handlers are the child's own copy, so resetting
// them leaves the parent's alone.
[[noreturn]] __attribute__((noinline, no_sanitize_address)) void run_child(ChildPlan* plan) {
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
    if (plan->new_group) sys(SYS_setpgid, 0, 0);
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

// Starts the child of `plan` with every signal held back in this thread meanwhile, so no handler
// of the program runs on the child's borrowed memory. The child's pid, or -1 with errno.
__attribute__((noinline)) pid_t launch(ChildPlan* plan) {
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

// Ends the trees of children whose time limit has passed. One thread, started with the first
// limited child; it and its table live until the program ends.
class Watchdog {
  public:
    void add(const std::shared_ptr<detail::ChildLink>& w) {
        {
            std::scoped_lock guard(lock);
            due.emplace(w->deadline, w);
            if (!running) {
                running = true;
                std::thread([this] { run(); }).detach();
            }
        }
        wake.notify_one();
    }

    void remove(const std::shared_ptr<detail::ChildLink>& w) {
        std::scoped_lock guard(lock);
        auto [first, last] = due.equal_range(w->deadline);
        for (auto it = first; it != last; ++it) {
            if (it->second.lock() == w) {
                due.erase(it);
                break;
            }
        }
    }

  private:
    void run() {
        std::unique_lock guard(lock);
        for (;;) {
            if (due.empty()) {
                wake.wait(guard);
                continue;
            }
            const auto next = due.begin()->first;
            if (std::chrono::steady_clock::now() < next) {
                wake.wait_until(guard, next);
                continue;
            }
            std::weak_ptr<detail::ChildLink> weak = due.begin()->second;
            due.erase(due.begin());
            guard.unlock();
            if (auto w = weak.lock()) {
                std::scoped_lock link_guard(w->lock);
                if (w->control) {
                    w->fired = true;
                    w->control.reset();
                }
            }
            guard.lock();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::multimap<std::chrono::steady_clock::time_point, std::weak_ptr<detail::ChildLink>> due;
    bool running = false;
};

Watchdog& watchdog() {
    static auto* w = new Watchdog;  // never destroyed: its thread outlives static destruction
    return *w;
}

// ---- The keepers ------------------------------------------------------------------------------
//
// The program starts one helper from its own file (argv[1] = kKeeperFlag), which a constructor
// of this file turns into serve_keepers before anything else of the program runs. For each
// child the program sends it a request over a socket: the plan's strings, and the descriptors
// in, out, err, control (a pipe's read end whose write end only the program holds), report (a
// pipe's write end) and, when asked, the folder to start in. The helper forks a keeper for it,
// a copy of the small single-threaded helper, which starts the child and stays its subreaper.
//
// A keeper can be killed from outside before its tree has ended (a command that kills its own
// parent): what it kept then becomes the helper's, which is the subreaper of last resort above
// the keepers and kills every process it adopts, and whatever that process started in turn.
// A keeper whose helper ends kills its own tree. The helper's requests hold the children's
// environments, secrets among them, so its memory is kept private like the program's.

constexpr char kKeeperFlag[] = "--vellumora-child-keeper";
constexpr std::uint32_t kNewGroup = 1;
constexpr std::uint32_t kHasCwd = 2;
constexpr std::size_t kRequestFds = 5;  // in, out, err, control, report; then the folder
constexpr std::size_t kMaxRequestFds = kRequestFds + 1;
// Far above what the system lets one program's arguments and environment take.
constexpr std::uint32_t kMaxRequestBytes = 64u << 20;

// One report of a keeper on its report pipe, written whole (far below PIPE_BUF, so atomic).
struct Report {
    std::int32_t kind = 0;
    std::int32_t value = 0;  // kStarted: the child's pid, -1 when it did not start; kEnded: the
                             // raw wait status
    std::int32_t error = 0;  // kStarted: the errno when the child did not start
};
constexpr std::int32_t kStarted = 1;
constexpr std::int32_t kEnded = 2;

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
// count followed by that many NUL-terminated strings.
std::string encode_request(std::uint32_t flags, const std::vector<const char*>& argv,
                           const std::vector<const char*>& envp,
                           const std::vector<const char*>& candidates) {
    std::string body;
    put_u32(body, flags);
    put_list(body, argv);
    put_list(body, envp);
    put_list(body, candidates);
    return body;
}

struct Request {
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

// Reads one request from the program; false at the end of the stream or on a damaged request
// (its descriptors are closed then).
bool receive_request(int sock, Request& request) {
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

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return out;
    while (const dirent* entry = ::readdir(dir)) {
        pid_t pid = 0;
        const char* name = entry->d_name;
        const auto [end, ec] = std::from_chars(name, name + std::strlen(name), pid);
        if (ec != std::errc() || *end != '\0' || pid <= 0) continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
        UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
        if (!fd) continue;
        char text[1024];
        const ssize_t n = ::read(fd.get(), text, sizeof text - 1);
        if (n <= 0) continue;
        // "pid (name) state ppid ...": the name may hold any character, ")" included.
        const std::string_view stat(text, static_cast<std::size_t>(n));
        const std::size_t close = stat.rfind(')');
        if (close == std::string_view::npos || close + 4 >= stat.size()) continue;
        const char* first = stat.data() + close + 4;
        pid_t ppid = 0;
        if (std::from_chars(first, stat.data() + stat.size(), ppid).ec != std::errc()) continue;
        if (ppid == parent) out.push_back(pid);
    }
    ::closedir(dir);
    return out;
}

// Reaps what has ended; the child's end is reported. True once nothing is left and the child's
// end was reported.
bool reap_ended(pid_t child, int report, bool& ended) {
    for (;;) {
        int raw = 0;
        const pid_t r = ::waitpid(-1, &raw, WNOHANG);
        if (r > 0) {
            if (r == child) {
                send_report(report, {kEnded, raw, 0});
                ended = true;
            }
            continue;
        }
        if (r == 0) return false;
        if (errno == EINTR) continue;
        return ended;  // no children left
    }
}

// Kills the child and everything below it, round by round: each killed process's own children
// become the keeper's (it is their subreaper) and go in the next round.
void kill_tree(pid_t child, bool group, int report, bool& ended) {
    if (!ended) {
        if (group) ::kill(-child, SIGKILL);
        ::kill(child, SIGKILL);
    }
    for (;;) {
        for (pid_t pid : children_of(::getpid())) ::kill(pid, SIGKILL);
        int raw = 0;
        const pid_t r = ::waitpid(-1, &raw, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;  // no children left
        }
        if (r == child && !ended) {
            send_report(report, {kEnded, raw, 0});
            ended = true;
        }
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

// One keeper: starts the child of `request`, reports its start and its end, and kills the whole
// tree below it when the control pipe closes or SIGTERM comes. Ends when nothing below it is
// left (or the tree was killed).
[[noreturn]] void keep_child(Request& request, pid_t helper) {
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
        send_report(report, {kStarted, -1, ESRCH});
        ::_exit(0);
    }

    std::uint32_t flags = 0;
    std::string_view in(request.body);
    ChildPlan plan;
    std::vector<char*> envp;
    std::vector<char*> candidates;
    if (!take_u32(in, flags) || !take_list(request.body, in, plan.argv) ||
        !take_list(request.body, in, envp) || !take_list(request.body, in, candidates) ||
        plan.argv.size() < 2 || signals < 0 ||
        ((flags & kHasCwd) && request.fds.size() < kMaxRequestFds)) {
        send_report(report, {kStarted, -1, EINVAL});
        ::_exit(0);
    }
    plan.envp = envp.data();
    for (char* c : candidates) {
        if (c != nullptr) plan.candidate_ptrs.push_back(c);
    }
    for (int target = 0; target < 3; ++target) plan.sources[target] = request.fds[target];
    plan.cwd_fd = (flags & kHasCwd) ? request.fds[kRequestFds] : -1;
    plan.new_group = (flags & kNewGroup) != 0;
    plan.die_with_parent = true;
    plan.parent = ::getpid();
    const pid_t child = launch(&plan);
    if (child < 0 || plan.error != 0) {
        const int err = child < 0 ? errno : plan.error;
        if (child > 0) {
            int raw = 0;
            while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) {
            }
        }
        send_report(report, {kStarted, -1, err});
        ::_exit(0);
    }
    send_report(report, {kStarted, child, 0});
    // The child's streams are the child's: the program must see their end when it ends.
    for (std::size_t i = 0; i < request.fds.size(); ++i) {
        if (i != 3 && i != 4) ::close(request.fds[i]);
    }

    bool ended = false;
    for (;;) {
        pollfd fds[2] = {{control, POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        bool end_all = fds[0].revents != 0;
        if (fds[1].revents != 0) {
            signalfd_siginfo info{};
            while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGTERM) end_all = true;
            }
            if (!end_all && reap_ended(child, report, ended)) ::_exit(0);
        }
        if (end_all) break;
    }
    kill_tree(child, plan.new_group, report, ended);
    ::_exit(0);
}

// Kills every child of the helper that is not one of its keepers: a process it adopted because
// its keeper was killed. Their own children become the helper's in turn and go the same way
// once they are seen. True when there was one.
bool kill_adopted(const std::set<pid_t>& keepers) {
    bool any = false;
    for (pid_t pid : children_of(::getpid())) {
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
        Request request;
        if (!receive_request(0, request)) break;
        const pid_t helper = ::getpid();
        const pid_t keeper = ::fork();
        if (keeper == 0) keep_child(request, helper);
        if (keeper < 0) {
            send_report(request.fds[4], {kStarted, -1, errno});
        } else {
            keepers.insert(keeper);
        }
        for (int fd : request.fds) ::close(fd);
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
__attribute__((constructor(101))) void enter_keeper_helper(int argc, char** argv, char**) {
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
        ChildPlan plan;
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

// The children spawn_process started and has not seen end, by pid, for kill_child_tree.
struct LiveChildren {
    std::mutex lock;
    std::map<pid_t, std::weak_ptr<detail::ChildLink>> links;
};

LiveChildren& live_children() {
    static auto* l = new LiveChildren;
    return *l;
}

// True once the keeper behind this report pipe has ended (its write end is closed).
bool keeper_ended(int report) {
    pollfd p{report, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready != 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Trees whose child has ended while some process below it still runs: their control pipes stay
// open (the trees live until the program ends) until the keeper itself has ended.
class LingeringTrees {
  public:
    void add(std::shared_ptr<detail::ChildLink> link, UniqueFd report) {
        std::scoped_lock guard(lock);
        sweep_locked();
        trees.emplace_back(std::move(link), std::move(report));
    }
    void sweep() {
        std::scoped_lock guard(lock);
        sweep_locked();
    }

  private:
    // Forgets the trees whose keeper has ended (its report pipe is closed).
    void sweep_locked() {
        std::erase_if(trees, [](const auto& tree) { return keeper_ended(tree.second.get()); });
    }

    std::mutex lock;
    std::vector<std::pair<std::shared_ptr<detail::ChildLink>, UniqueFd>> trees;
};

LingeringTrees& lingering_trees() {
    static auto* t = new LingeringTrees;
    return *t;
}

}  // namespace

std::vector<std::string> program_candidates(const std::string& program,
                                            std::string_view path_text) {
    if (program.find('/') != std::string::npos) return {program};
    const std::string_view folders = path_text.empty() ? "/bin:/usr/bin" : path_text;
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = folders.find(':', start);
        const std::string_view folder = folders.substr(start, colon - start);
        // An empty or relative entry names a folder by where the child happens to start, so a
        // bare name could start a file that was put in the working folder.
        if (folder.starts_with('/')) out.push_back(fmt::format("{}/{}", folder, program));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return out;
}

bool detail::ChildLink::end_tree() {
    std::scoped_lock guard(lock);
    if (!control) return false;
    control.reset();
    return true;
}

Error timed_out_error(const std::string& program, std::chrono::milliseconds limit) {
    const std::string name = std::filesystem::path(program).filename().string();
    const auto ms = limit.count();
    const std::string span =
        ms % 1000 == 0 ? fmt::format("{} seconds", ms / 1000) : fmt::format("{} ms", ms);
    return Error(std::string(kTimedOutCode),
                 fmt::format("{} did not finish within {} and was stopped", name, span));
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() { return std::exchange(fd, -1); }

void UniqueFd::reset(int new_fd) {
    if (fd >= 0 && fd != new_fd) ::close(fd);
    fd = new_fd;
}

std::string read_fd_all(int fd) {
    std::string text;
    if (fd < 0) return text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return text;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : child_pid(std::exchange(other.child_pid, -1)),
      status(std::exchange(other.status, std::nullopt)),
      out(std::move(other.out)),
      err(std::move(other.err)),
      in(std::move(other.in)),
      report(std::move(other.report)),
      link(std::move(other.link)),
      timed(std::exchange(other.timed, false)),
      group_leader(std::exchange(other.group_leader, false)),
      capture_limit(other.capture_limit) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        finish();
        child_pid = std::exchange(other.child_pid, -1);
        status = std::exchange(other.status, std::nullopt);
        out = std::move(other.out);
        err = std::move(other.err);
        in = std::move(other.in);
        report = std::move(other.report);
        link = std::move(other.link);
        timed = std::exchange(other.timed, false);
        group_leader = std::exchange(other.group_leader, false);
        capture_limit = other.capture_limit;
    }
    return *this;
}

ChildProcess::~ChildProcess() { finish(); }

void ChildProcess::finish() {
    if (child_pid >= 0 && !status) {
        kill();
        (void)wait();
    }
    out.reset();
    err.reset();
    in.reset();
    if (link && report && !keeper_ended(report.get())) {
        // Something the child started still runs: it lives on, until the program ends.
        lingering_trees().add(std::move(link), std::move(report));
    }
    report.reset();
    link.reset();
}

std::string ChildProcess::read_stdout_all() {
    std::string text = read_fd_all(out.get());
    out.reset();
    return text;
}

std::string ChildProcess::read_stderr_all() {
    std::string text = read_fd_all(err.get());
    err.reset();
    return text;
}

ChildOutput ChildProcess::read_output_all() { return read_output_all(nullptr); }

ChildOutput ChildProcess::read_output_all(const std::function<bool()>& stop) {
    using Clock = std::chrono::steady_clock;
    ChildOutput result;
    char buf[65536];
    const bool watched = stop || timed;
    std::optional<Clock::time_point> killed_at;
    auto keep = [this](std::string& text, const char* data, std::size_t n) {
        if (text.size() < capture_limit)
            text.append(data, std::min(n, capture_limit - text.size()));
    };
    while (out || err) {
        if (watched) {
            if (!killed_at && ((stop && stop()) || timed_out())) {
                kill();
                killed_at = Clock::now();
                result.stopped = true;
            }
            if (killed_at && Clock::now() - *killed_at >= kOutputDrainAfterKill) break;
        }
        pollfd fds[2];
        std::pair<UniqueFd*, std::string*> targets[2];
        nfds_t count = 0;
        for (auto [fd, text] : {std::pair{&out, &result.out}, std::pair{&err, &result.err}}) {
            if (!*fd) continue;
            fds[count] = pollfd{fd->get(), POLLIN, 0};
            targets[count] = {fd, text};
            ++count;
        }
        const int timeout = watched ? static_cast<int>(kOutputStopCheck.count()) : -1;
        int ready = ::poll(fds, count, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                keep(*targets[i].second, buf, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                targets[i].first->reset();
            }
        }
    }
    out.reset();
    err.reset();
    return result;
}

ChildOutput ChildProcess::write_input_read_output(std::string_view input) {
    ChildOutput result;
    char buf[65536];
    std::size_t written = 0;
    // A child that exits without reading would raise SIGPIPE here: it is held back on this
    // thread for the write and any pending one consumed afterwards.
    sigset_t pipe_set;
    sigset_t old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    if (in && input.empty()) in.reset();
    // Non-blocking, so a write never waits for a child that is itself waiting for us to read.
    if (in) ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);
    while (in || out || err) {
        pollfd fds[3];
        UniqueFd* owners[3];
        std::string* texts[3] = {nullptr, nullptr, nullptr};
        nfds_t count = 0;
        if (in) {
            fds[count] = pollfd{in.get(), POLLOUT, 0};
            owners[count++] = &in;
        }
        for (auto [fd, text] : {std::pair{&out, &result.out}, std::pair{&err, &result.err}}) {
            if (!*fd) continue;
            fds[count] = pollfd{fd->get(), POLLIN, 0};
            texts[count] = text;
            owners[count++] = fd;
        }
        int ready = ::poll(fds, count, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (owners[i] == &in) {
                ssize_t n = ::write(in.get(), input.data() + written, input.size() - written);
                if (n > 0) {
                    written += static_cast<std::size_t>(n);
                    if (written >= input.size()) in.reset();
                } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                    in.reset();
                }
                continue;
            }
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                texts[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                owners[i]->reset();
            }
        }
    }
    in.reset();
    out.reset();
    err.reset();
    timespec zero{0, 0};
    while (::sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    return result;
}

void ChildProcess::reap(int raw) {
    status = decode_status(raw);
    if (timed) watchdog().remove(link);
    auto& live = live_children();
    std::scoped_lock guard(live.lock);
    live.links.erase(child_pid);
}

Result<bool> ChildProcess::read_report(bool block) {
    if (!block) {
        pollfd p{report.get(), POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&p, 1, 0);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return fail(errno_text(errno));
        if (ready == 0) return false;
    }
    Report r;
    ssize_t n = -1;
    do {
        n = ::read(report.get(), &r, sizeof r);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail(errno_text(errno));
    if (n == static_cast<ssize_t>(sizeof r) && r.kind == kEnded) {
        reap(r.value);
    } else {
        // The keeper ended without a word (killed from outside): the child died with it.
        reap(SIGKILL);
    }
    return true;
}

Result<int> ChildProcess::wait() {
    if (status) return *status;
    if (child_pid < 0) return fail(errno_text(ECHILD));
    TRY(read_report(true));
    return *status;
}

Result<std::optional<int>> ChildProcess::try_wait() {
    if (status) return status;
    if (child_pid < 0) return fail(errno_text(ECHILD));
    if (!TRY(read_report(false))) return std::optional<int>();
    return status;
}

void ChildProcess::kill() {
    if (link) link->end_tree();
}

bool kill_child_tree(pid_t pid) {
    std::shared_ptr<detail::ChildLink> link;
    {
        auto& live = live_children();
        std::scoped_lock guard(live.lock);
        auto it = live.links.find(pid);
        if (it == live.links.end()) return false;
        link = it->second.lock();
    }
    if (!link) return false;
    link->end_tree();
    return true;
}

namespace {

std::vector<std::string> child_environment(const SpawnOptions& options) {
    if (options.exact_env) return *options.exact_env;
    std::vector<std::string> env;
    auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    for (auto& entry : inherited_environment(environ)) {
        bool replaced = false;
        for (const auto& extra : options.extra_env) {
            if (name_of(extra) == name_of(entry)) replaced = true;
        }
        if (!replaced) env.push_back(std::move(entry));
    }
    for (const auto& extra : options.extra_env) env.push_back(extra);
    return env;
}

std::vector<const char*> pointers(const std::vector<std::string>& strings) {
    std::vector<const char*> out;
    out.reserve(strings.size());
    for (const auto& s : strings) out.push_back(s.c_str());
    return out;
}

}  // namespace

Result<ChildProcess> spawn_process(const std::string& program, const std::vector<std::string>& args,
                                   const SpawnOptions& options, TimeLimit time_limit) {
    lingering_trees().sweep();
    std::vector<const char*> argv{program.c_str()};
    for (const auto& a : args) argv.push_back(a.c_str());
    const std::vector<std::string> env = child_environment(options);
    const std::vector<std::string> candidates = path_candidates(program);

    // The parent's ends, and the child's ends held open until the keeper has its copies.
    UniqueFd in_write;
    UniqueFd in_keep;
    if (options.stdin_pipe) {
        auto [read_end, write_end] = TRY(make_pipe());
        in_keep = std::move(read_end);
        in_write = std::move(write_end);
    } else {
        in_keep = TRY(open_null(O_RDONLY));
    }
    UniqueFd out_keep;
    UniqueFd err_keep;
    UniqueFd out_read;
    UniqueFd err_read;
    const int out_source =
        TRY(output_source(options.stdout_mode, options.stdout_fd, out_keep, out_read));
    const int err_source =
        TRY(output_source(options.stderr_mode, options.stderr_fd, err_keep, err_read));
    auto [control_read, control_write] = TRY(make_pipe());
    auto [report_read, report_write] = TRY(make_pipe());

    // A group of its own, so the limit and kill() reach the group at once.
    const bool own_group = time_limit.has_value() || options.own_group;
    std::uint32_t flags = own_group ? kNewGroup : 0;
    std::vector<int> fds = {in_keep.get(), out_source, err_source, control_read.get(),
                            report_write.get()};
    if (options.cwd_fd >= 0) {
        flags |= kHasCwd;
        fds.push_back(options.cwd_fd);
    }
    TRY(keeper_helper().send(encode_request(flags, argv, pointers(env), pointers(candidates)),
                             fds));
    // Only the keeper may hold these now: its end closes the report pipe, and the control pipe
    // closes when the program lets go of its end.
    control_read.reset();
    report_write.reset();
    in_keep.reset();
    out_keep.reset();
    err_keep.reset();

    Report started;
    if (!read_exactly(report_read.get(), reinterpret_cast<char*>(&started), sizeof started) ||
        started.kind != kStarted) {
        return fail(errno_text(ECHILD));
    }
    if (started.value < 0) return fail(errno_text(started.error));

    ChildProcess child;
    child.child_pid = started.value;
    child.out = std::move(out_read);
    child.err = std::move(err_read);
    child.in = std::move(in_write);
    child.report = std::move(report_read);
    child.link = std::make_shared<detail::ChildLink>();
    child.link->control = std::move(control_write);
    child.group_leader = own_group;
    child.capture_limit = options.max_captured_bytes;
    {
        auto& live = live_children();
        std::scoped_lock guard(live.lock);
        live.links[child.child_pid] = child.link;
    }
    if (time_limit) {
        child.link->deadline = std::chrono::steady_clock::now() + *time_limit;
        child.timed = true;
        watchdog().add(child.link);
    }
    return child;
}

Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    // Handed to the desktop: what it opens (a browser, a file manager) outlives the program, so
    // it is started directly, without a keeper.
    ChildPlan plan;
    plan.argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) plan.argv.push_back(const_cast<char*>(a.c_str()));
    plan.argv.push_back(nullptr);
    plan.candidates = path_candidates(program);
    for (const auto& c : plan.candidates) plan.candidate_ptrs.push_back(c.c_str());
    std::vector<std::string> env = inherited_environment(environ);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    plan.envp = envp.data();
    UniqueFd in_null = TRY(open_null(O_RDONLY));
    UniqueFd out_null = TRY(open_null(O_WRONLY));
    plan.sources[0] = in_null.get();
    plan.sources[1] = out_null.get();
    plan.sources[2] = out_null.get();
    const pid_t pid = launch(&plan);
    if (pid < 0) return fail(errno_text(errno));
    if (plan.error != 0) {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        return fail(errno_text(plan.error));
    }
    try {
        std::thread([pid] {
            int raw = 0;
            while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Out of threads: the child keeps running and is reaped when the program exits.
    }
    return {};
}

FfmpegProcesses::~FfmpegProcesses() { kill_all(); }

void FfmpegProcesses::append(std::shared_ptr<FfmpegSlot> slot) {
    std::scoped_lock guard(lock);
    slots.push_back(std::move(slot));
}

void FfmpegProcesses::drop_empty() {
    std::scoped_lock guard(lock);
    std::erase_if(slots, [](const std::shared_ptr<FfmpegSlot>& slot) {
        // A slot locked by someone else is in use; keeping it also avoids a deadlock with a
        // caller that holds its slot while starting another process.
        std::unique_lock slot_guard(slot->lock, std::try_to_lock);
        return slot_guard.owns_lock() && !slot->child;
    });
}

void FfmpegProcesses::kill_all() {
    std::vector<std::shared_ptr<FfmpegSlot>> taken;
    {
        std::scoped_lock guard(lock);
        taken.swap(slots);
    }
    for (const auto& slot : taken) {
        std::optional<ChildProcess> child;
        {
            std::scoped_lock slot_guard(slot->lock);
            child.swap(slot->child);
        }
        if (child) {
            child->kill();
            (void)child->wait();
        }
    }
}

std::size_t FfmpegProcesses::size() const {
    std::scoped_lock guard(lock);
    return slots.size();
}

Result<std::shared_ptr<FfmpegSlot>> spawn_ffmpeg(FfmpegProcesses& processes,
                                                 const std::string& ffmpeg_path,
                                                 const std::vector<std::string>& args) {
    auto child = spawn_process(ffmpeg_path, args, SpawnOptions{StreamMode::Null, StreamMode::Pipe},
                               kFfmpegTimeLimit);
    if (!child) return fail(Error::wrap("ffmpeg failed to start", child.error()));
    auto slot = std::make_shared<FfmpegSlot>();
    slot->child.emplace(std::move(*child));
    processes.append(slot);
    return slot;
}

}  // namespace vellumora
