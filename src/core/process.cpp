#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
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

class FileActions {
  public:
    FileActions() { ::posix_spawn_file_actions_init(&actions); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions; }

  private:
    posix_spawn_file_actions_t actions;
};

class SpawnAttr {
  public:
    SpawnAttr() { ::posix_spawnattr_init(&attr); }
    ~SpawnAttr() { ::posix_spawnattr_destroy(&attr); }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    posix_spawnattr_t* get() { return &attr; }

  private:
    posix_spawnattr_t attr;
};

// Wires child descriptor `target` to /dev/null or to the write end of a new pipe; returns the
// parent's read end (none for /dev/null).
Result<UniqueFd> wire_output(FileActions& actions, StreamMode mode, int target,
                             UniqueFd& write_end, int given_fd) {
    if (mode == StreamMode::Fd) {
        if (given_fd < 0) return fail(errno_text(EBADF));
        int rc = ::posix_spawn_file_actions_adddup2(actions.get(), given_fd, target);
        if (rc != 0) return fail(errno_text(rc));
        return UniqueFd();
    }
    if (mode == StreamMode::Null) {
        int rc =
            ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0);
        if (rc != 0) return fail(errno_text(rc));
        return UniqueFd();
    }
    auto [read_end, write] = TRY(make_pipe());
    int rc = ::posix_spawn_file_actions_adddup2(actions.get(), write.get(), target);
    if (rc != 0) return fail(errno_text(rc));
    write_end = std::move(write);
    return std::move(read_end);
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
      group_leader(std::exchange(other.group_leader, false)) {}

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

ChildOutput ChildProcess::read_output_all() {
    ChildOutput result;
    char buf[65536];
    while (out || err) {
        pollfd fds[2];
        std::pair<UniqueFd*, std::string*> targets[2];
        nfds_t count = 0;
        for (auto [fd, text] : {std::pair{&out, &result.out}, std::pair{&err, &result.err}}) {
            if (!*fd) continue;
            fds[count] = pollfd{fd->get(), POLLIN, 0};
            targets[count] = {fd, text};
            ++count;
        }
        int ready = ::poll(fds, count, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                targets[i].second->append(buf, static_cast<std::size_t>(n));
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

Result<ChildProcess> spawn_process(const std::string& program, const std::vector<std::string>& args,
                                   const SpawnOptions& options, TimeLimit time_limit) {
    UniqueFd stdin_read_end;
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    FileActions actions;
    UniqueFd in_write;
    int rc = 0;
    if (options.stdin_pipe) {
        auto [read_end, write_end] = TRY(make_pipe());
        rc = ::posix_spawn_file_actions_adddup2(actions.get(), read_end.get(), 0);
        if (rc != 0) return fail(errno_text(rc));
        in_write = std::move(write_end);
        // The read end is closed in the child by close-on-exec and here when it goes.
        stdin_read_end = std::move(read_end);
    } else {
        rc = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
        if (rc != 0) return fail(errno_text(rc));
    }
    UniqueFd out_write;
    UniqueFd err_write;
    UniqueFd out_read = TRY(wire_output(actions, options.stdout_mode, 1, out_write, options.stdout_fd));
    UniqueFd err_read = TRY(wire_output(actions, options.stderr_mode, 2, err_write, options.stderr_fd));
    // Descriptors the program opened without close-on-exec (sockets, files) must not outlive it
    // in a child, nor keep another child's pipe from reaching end of file.
    rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (rc != 0) return fail(errno_text(rc));

    // Ignored signals (SIGPIPE, typically) and blocked signals would otherwise carry over.
    SpawnAttr attr;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(attr.get(), &none);
    ::posix_spawnattr_setsigdefault(attr.get(), &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    const bool own_group = time_limit.has_value() || options.own_group;
    if (own_group) {
        // A group of its own, so the limit and kill() also reach what the child starts.
        ::posix_spawnattr_setpgroup(attr.get(), 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    ::posix_spawnattr_setflags(attr.get(), flags);

    // The environment: the exact one given, or the parent's with the extra entries replacing
    // same-named ones.
    std::vector<std::string> env_store;
    std::vector<char*> envp;
    char** env = environ;
    if (options.exact_env) {
        env_store = *options.exact_env;
        for (auto& e : env_store) envp.push_back(e.data());
        envp.push_back(nullptr);
        env = envp.data();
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
        env = envp.data();
    }

    pid_t pid = -1;
    bool search_path = program.find('/') == std::string::npos;
    rc =
        search_path
            ? ::posix_spawnp(&pid, program.c_str(), actions.get(), attr.get(), argv.data(), env)
            : ::posix_spawn(&pid, program.c_str(), actions.get(), attr.get(), argv.data(), env);
    stdin_read_end.reset();
    if (rc != 0) return fail(errno_text(rc));
    std::shared_ptr<detail::ChildWatch> watch;
    if (time_limit) {
        watch = std::make_shared<detail::ChildWatch>();
        watch->pid = pid;
        watch->deadline = std::chrono::steady_clock::now() + *time_limit;
        watchdog().add(watch);
    }
    return ChildProcess(pid, std::move(out_read), std::move(err_read), std::move(watch),
                        std::move(in_write), own_group);
}

Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    auto child =
        TRY(spawn_process(program, args, SpawnOptions{StreamMode::Null, StreamMode::Null}));
    pid_t pid = child.release();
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
