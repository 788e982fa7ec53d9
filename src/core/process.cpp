#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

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

// The folders a program without a slash is looked for in, as execvp does.
std::vector<std::string> path_candidates(const std::string& program) {
    if (program.find('/') != std::string::npos) return {program};
    const char* path = std::getenv("PATH");
    const std::string_view folders = path && *path ? path : "/bin:/usr/bin";
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = folders.find(':', start);
        std::string folder(folders.substr(start, colon - start));
        if (folder.empty()) folder = ".";
        out.push_back(folder + "/" + program);
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return out;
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

// Kills the process groups of children whose time limit has passed. One thread, started with
// the first limited child; it and its table live until the program ends.
class Watchdog {
  public:
    void add(const std::shared_ptr<detail::ChildWatch>& w) {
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

    void remove(const std::shared_ptr<detail::ChildWatch>& w) {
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
            std::weak_ptr<detail::ChildWatch> weak = due.begin()->second;
            due.erase(due.begin());
            guard.unlock();
            if (auto w = weak.lock()) {
                std::scoped_lock child_guard(w->lock);
                if (!w->reaped) {
                    w->fired = true;
                    ::kill(-w->pid, SIGKILL);
                }
            }
            guard.lock();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::multimap<std::chrono::steady_clock::time_point, std::weak_ptr<detail::ChildWatch>> due;
    bool running = false;
};

Watchdog& watchdog() {
    static auto* w = new Watchdog;  // never destroyed: its thread outlives static destruction
    return *w;
}

// The one thread that starts every child tied to the program. The system sends a child its
// parent-death signal when the thread that started it ends, not only the process: children
// started from a worker that then ends (a task's own thread, a test's) would die with it. This
// thread lives until the program ends, so a child dies exactly when the program does.
class Spawner {
  public:
    // Runs launch(plan) on the spawner thread and waits for it: the pid, or -1 with errno set.
    pid_t start(ChildPlan* plan) {
        Job job{plan};
        {
            std::unique_lock guard(lock);
            if (!running) {
                running = true;
                std::thread([this] { run(); }).detach();
            }
            queue.push_back(&job);
            wake.notify_all();
            finished.wait(guard, [&] { return job.done; });
        }
        errno = job.err;
        return job.pid;
    }

  private:
    struct Job {
        ChildPlan* plan;
        pid_t pid = -1;
        int err = 0;
        bool done = false;
    };

    void run() {
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [&] { return !queue.empty(); });
            Job* job = queue.front();
            queue.pop_front();
            guard.unlock();
            job->pid = launch(job->plan);
            job->err = errno;
            guard.lock();
            job->done = true;
            finished.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<Job*> queue;
    bool running = false;
};

Spawner& spawner() {
    static auto* s = new Spawner;  // never destroyed: its thread lives until the program ends
    return *s;
}

}  // namespace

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

ChildProcess::ChildProcess(pid_t pid, UniqueFd out_fd, UniqueFd err_fd,
                           std::shared_ptr<detail::ChildWatch> w, UniqueFd in_fd, bool leads_group)
    : child_pid(pid),
      out(std::move(out_fd)),
      err(std::move(err_fd)),
      in(std::move(in_fd)),
      watch(std::move(w)),
      group_leader(leads_group || watch != nullptr) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : child_pid(std::exchange(other.child_pid, -1)),
      status(std::exchange(other.status, std::nullopt)),
      out(std::move(other.out)),
      err(std::move(other.err)),
      in(std::move(other.in)),
      watch(std::move(other.watch)),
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
        watch = std::move(other.watch);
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
}

pid_t ChildProcess::release() {
    out.reset();
    err.reset();
    status.reset();
    if (watch) {
        watchdog().remove(watch);
        watch.reset();
    }
    return std::exchange(child_pid, -1);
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
    const bool watched = stop || watch;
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
    if (watch) watchdog().remove(watch);
}

Result<int> ChildProcess::wait() {
    if (status) return *status;
    if (child_pid < 0) return fail(errno_text(ECHILD));
    if (watch) {
        // Wait without reaping, so the watchdog never signals an id that is no longer ours; the
        // reap below happens under the lock the watchdog takes.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(child_pid), &info, WEXITED | WNOWAIT) != 0) {
            if (errno != EINTR) return fail(errno_text(errno));
        }
    }
    int raw = 0;
    {
        std::unique_lock<std::mutex> guard;
        if (watch) guard = std::unique_lock(watch->lock);
        for (;;) {
            pid_t r = ::waitpid(child_pid, &raw, 0);
            if (r == child_pid) break;
            if (r < 0 && errno == EINTR) continue;
            return fail(errno_text(r < 0 ? errno : ECHILD));
        }
        if (watch) watch->reaped = true;
    }
    reap(raw);
    return *status;
}

Result<std::optional<int>> ChildProcess::try_wait() {
    if (status) return status;
    if (child_pid < 0) return fail(errno_text(ECHILD));
    if (watch) {
        siginfo_t info{};
        const auto id = static_cast<id_t>(child_pid);
        while (::waitid(P_PID, id, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno != EINTR) return fail(errno_text(errno));
        }
        if (info.si_pid == 0) return std::optional<int>();  // still running
        return std::optional<int>(TRY(wait()));
    }
    int raw = 0;
    for (;;) {
        pid_t r = ::waitpid(child_pid, &raw, WNOHANG);
        if (r == 0) return std::optional<int>();
        if (r == child_pid) break;
        if (r < 0 && errno == EINTR) continue;
        return fail(errno_text(r < 0 ? errno : ECHILD));
    }
    reap(raw);
    return status;
}

void ChildProcess::kill() {
    // Until it is waited for, the pid stays ours (at worst a zombie), so this never hits a
    // process that reused the id; a group keeps its id while any member lives.
    if (child_pid < 0 || status) return;
    if (group_leader) ::kill(-child_pid, SIGKILL);
    ::kill(child_pid, SIGKILL);
}

namespace {

// A child that became its program, and the parent's ends of its pipes.
struct Started {
    pid_t pid = -1;
    UniqueFd out_read;
    UniqueFd err_read;
    UniqueFd in_write;
    std::shared_ptr<detail::ChildWatch> watch;
    bool own_group = false;
};

Result<Started> start_child(const std::string& program, const std::vector<std::string>& args,
                            const SpawnOptions& options, TimeLimit time_limit,
                            bool die_with_parent) {
    ChildPlan plan;
    plan.argv.reserve(args.size() + 2);
    plan.argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) plan.argv.push_back(const_cast<char*>(a.c_str()));
    plan.argv.push_back(nullptr);
    plan.candidates = path_candidates(program);
    for (const auto& c : plan.candidates) plan.candidate_ptrs.push_back(c.c_str());

    // The parent's ends, and the child's ends held open until the child has its copies.
    UniqueFd in_write;
    UniqueFd in_keep;
    if (options.stdin_pipe) {
        auto [read_end, write_end] = TRY(make_pipe());
        in_keep = std::move(read_end);
        in_write = std::move(write_end);
    } else {
        in_keep = TRY(open_null(O_RDONLY));
    }
    plan.sources[0] = in_keep.get();
    UniqueFd out_keep;
    UniqueFd err_keep;
    UniqueFd out_read;
    UniqueFd err_read;
    plan.sources[1] =
        TRY(output_source(options.stdout_mode, options.stdout_fd, out_keep, out_read));
    plan.sources[2] =
        TRY(output_source(options.stderr_mode, options.stderr_fd, err_keep, err_read));

    // A group of its own, so the limit and kill() also reach what the child starts.
    const bool own_group = time_limit.has_value() || options.own_group;
    plan.new_group = own_group;
    plan.die_with_parent = die_with_parent;
    plan.parent = ::getpid();
    plan.cwd_fd = options.cwd_fd;

    // The environment: the exact one given, or the parent's with the extra entries replacing
    // same-named ones.
    std::vector<std::string> env_store;
    std::vector<char*> envp;
    plan.envp = environ;
    if (options.exact_env) {
        env_store = *options.exact_env;
        for (auto& e : env_store) envp.push_back(e.data());
        envp.push_back(nullptr);
        plan.envp = envp.data();
    } else if (!options.extra_env.empty()) {
        auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
        for (char** e = environ; e && *e; ++e) {
            const std::string_view entry(*e);
            bool replaced = false;
            for (const auto& extra : options.extra_env)
                if (name_of(extra) == name_of(entry)) replaced = true;
            if (!replaced) env_store.emplace_back(entry);
        }
        for (const auto& extra : options.extra_env) env_store.push_back(extra);
        for (auto& e : env_store) envp.push_back(e.data());
        envp.push_back(nullptr);
        plan.envp = envp.data();
    }

    const pid_t pid = die_with_parent ? spawner().start(&plan) : launch(&plan);
    if (pid < 0) return fail(errno_text(errno));
    if (plan.error != 0) {
        // It never became the program: reap it and say why.
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        return fail(errno_text(plan.error));
    }
    std::shared_ptr<detail::ChildWatch> watch;
    if (time_limit) {
        watch = std::make_shared<detail::ChildWatch>();
        watch->pid = pid;
        watch->deadline = std::chrono::steady_clock::now() + *time_limit;
        watchdog().add(watch);
    }
    return Started{.pid = pid,
                   .out_read = std::move(out_read),
                   .err_read = std::move(err_read),
                   .in_write = std::move(in_write),
                   .watch = std::move(watch),
                   .own_group = own_group};
}

}  // namespace

Result<ChildProcess> spawn_process(const std::string& program, const std::vector<std::string>& args,
                                   const SpawnOptions& options, TimeLimit time_limit) {
    Started s = TRY(start_child(program, args, options, time_limit, true));
    ChildProcess child(s.pid, std::move(s.out_read), std::move(s.err_read), std::move(s.watch),
                       std::move(s.in_write), s.own_group);
    child.capture_limit = options.max_captured_bytes;
    return child;
}

Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    // Handed to the desktop: what it opens (a browser, a file manager) outlives the program.
    const pid_t pid =
        TRY(start_child(program, args, SpawnOptions{StreamMode::Null, StreamMode::Null},
                        std::nullopt, false))
            .pid;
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
