/*
 * Starts programs under a keeper process and follows them to their end. spawn_process wires the
 * pipes, hands the keeper a request and fills a ChildProcess from the first report; the next
 * report, or the end of that pipe, gives wait and try_wait their status. Closing the control pipe
 * in the shared ChildLink ends the child's tree, and kill, kill_child_tree and the watchdog all
 * work that way. The tables of deadlines, live children and lingering trees serve the whole
 * program, each under its own lock. spawn_detached does without a keeper.
 */
#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/child_keeper.hpp"
#include "core/environment.hpp"

extern char** environ;

namespace vellumora {
namespace {

std::string errno_text(int err) {
    char buf[256];
    // GNU strerror_r: returns the text, which may or may not live in buf.
    return ::strerror_r(err, buf, sizeof buf);
}

// Exit codes stay as they are and a death by signal turns negative: exit code 3 gives 3, SIGKILL
// gives -9.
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
        // pipe2 hands out the lowest free numbers, so an end can land on 0, 1 or 2 when the
        // program runs with one of those closed. F_DUPFD_CLOEXEC then picks the lowest free number
        // from 3 up.
        if (end.get() < 3) {
            int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
            if (moved < 0) return fail(errno_text(errno));
            end.reset(moved);
        }
    }
    return std::pair{std::move(ends[0]), std::move(ends[1])};
}

// The descriptor child stream `target` is wired to: a caller's descriptor, /dev/null, or the
// write end of a new pipe (kept in `keep` until the child has it); the parent's read end of a
// pipe goes to `read_end`.
Result<int> output_source(StreamMode mode, int given_fd, UniqueFd& keep, UniqueFd& read_end) {
    // The caller's descriptor is not put into keep, so it stays the caller's to close.
    if (mode == StreamMode::Fd) {
        if (given_fd < 0) return fail(errno_text(EBADF));
        return given_fd;
    }
    if (mode == StreamMode::Null) {
        keep = TRY(keeper::open_null(O_WRONLY));
        return keep.get();
    }
    auto [r, w] = TRY(make_pipe());
    read_end = std::move(r);
    keep = std::move(w);
    return keep.get();
}

std::vector<std::string> path_candidates(const std::string& program) {
    const char* path = std::getenv("PATH");
    // An unset PATH is passed on as an empty one, for which program_candidates has default
    // folders.
    return program_candidates(program, path ? path : "");
}

// Ends the trees of children whose time limit has passed. One thread, started with the first
// limited child; it and its table live until the program ends.
class Watchdog {
  public:
    void add(const std::shared_ptr<detail::ChildLink>& w) {
        {
            std::scoped_lock guard(lock);
            // The table holds weak references, so an entry waiting for its deadline does not keep
            // the link, and with it the control pipe, alive.
            due.emplace(w->deadline, w);
            if (!running) {
                running = true;
                std::thread([this] { run(); }).detach();
            }
        }
        // The new deadline may be earlier than the one the thread sleeps towards, so it has to
        // look again.
        wake.notify_one();
    }

    void remove(const std::shared_ptr<detail::ChildLink>& w) {
        std::scoped_lock guard(lock);
        // Several children can share one deadline, so the key alone does not tell which entry to
        // take. If the deadline has already fired, the entry is gone and nothing happens.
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
                // Why the wait ended does not matter: the loop reads the earliest entry afresh,
                // since add may have put one before it and remove may have taken it out.
                wake.wait_until(guard, next);
                continue;
            }
            std::weak_ptr<detail::ChildLink> weak = due.begin()->second;
            due.erase(due.begin());
            // The table's lock is let go before the link's lock is taken, so this thread never
            // holds both and add and remove need not wait for a link.
            guard.unlock();
            if (auto w = weak.lock()) {
                std::scoped_lock link_guard(w->lock);
                // fired is set only when this thread is the one to close the pipe. A tree that
                // kill ended earlier has no control pipe left and is not marked as out of time.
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
    // The pointer is static, so the first call makes the one watchdog that all children share.
    static auto* w = new Watchdog;  // never destroyed: its thread outlives static destruction
    return *w;
}

// The children spawn_process started and has not seen end, by pid, for kill_child_tree.
struct LiveChildren {
    std::mutex lock;
    // Weak references: being listed here does not keep a child's tree running once its
    // ChildProcess has let go of the link.
    std::map<pid_t, std::weak_ptr<detail::ChildLink>> links;
};

LiveChildren& live_children() {
    // Not destroyed either, so a ChildProcess that ends during static destruction can still take
    // its pid out.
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
    // POLLIN alone means an unread report and does not count as an end. A failed poll leaves
    // revents at 0, so the keeper is taken to be still running.
    return ready != 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Trees whose child has ended while some process below it still runs: their control pipes stay
// open (the trees live until the program ends) until the keeper itself has ended.
class LingeringTrees {
  public:
    void add(std::shared_ptr<detail::ChildLink> link, UniqueFd report) {
        std::scoped_lock guard(lock);
        // Clearing on each add, and on each spawn_process through sweep, keeps finished trees from
        // piling up.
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
    // The link holds the tree's control pipe open; the descriptor beside it is the report pipe's
    // read end, which shows when the keeper is gone. Erasing a pair gives up both.
    std::vector<std::pair<std::shared_ptr<detail::ChildLink>, UniqueFd>> trees;
};

LingeringTrees& lingering_trees() {
    static auto* t = new LingeringTrees;
    return *t;
}

}  // namespace

std::vector<std::string> program_candidates(const std::string& program,
                                            std::string_view path_text) {
    // A name with a slash is already a path and is not searched for.
    if (program.find('/') != std::string::npos) return {program};
    const std::string_view folders = path_text.empty() ? "/bin:/usr/bin" : path_text;
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = folders.find(':', start);
        // After the last colon, colon is npos and the length runs past the end, which substr cuts
        // off. For "ls" and "/usr/bin::bin:/bin" the entries are "/usr/bin", "", "bin" and "/bin",
        // and the result is "/usr/bin/ls" and "/bin/ls".
        const std::string_view folder = folders.substr(start, colon - start);
        // An empty or relative entry names a folder by where the child happens to start, so a
        // bare name could start a file that was put in the working folder.
        if (folder.starts_with('/')) out.push_back(fmt::format("{}/{}", folder, program));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return out;
}

// True only for the call that closes the pipe; later calls find control empty and answer false.
// The lock settles the race with the watchdog thread.
bool detail::ChildLink::end_tree() {
    std::scoped_lock guard(lock);
    if (!control) return false;
    control.reset();
    return true;
}

Error timed_out_error(const std::string& program, std::chrono::milliseconds limit) {
    const std::string name = std::filesystem::path(program).filename().string();
    const auto ms = limit.count();
    // Whole seconds are written as such: 30000 gives "30 seconds", 1500 gives "1500 ms".
    const std::string span =
        ms % 1000 == 0 ? fmt::format("{} seconds", ms / 1000) : fmt::format("{} ms", ms);
    return Error(std::string(kTimedOutCode),
                 fmt::format("{} did not finish within {} and was stopped", name, span));
}

// Reads until end of file or an error and answers what came so far, without telling the two apart.
// The descriptor stays open; a negative one gives an empty text.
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

// The source is left with pid -1 and no link, so its finish has no child to kill and its wait
// fails with ECHILD.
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
        // The child held so far is killed and waited for before its members are overwritten;
        // otherwise nobody would collect its status.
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

// Brings the object to rest, for the destructor and for move assignment. A child without a status
// is killed and waited for first, since both steps need the link and the report pipe that are
// given up below. A second call finds nothing left to do.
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

// Blocks until every write end of the pipe is closed, and does not apply capture_limit. When both
// streams are pipes, read_output_all reads them side by side, so the child cannot stall on the one
// nobody reads.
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

// Collects both streams until each has reached its end. With a stop function or a time limit, poll
// wakes at least every kOutputStopCheck to ask whether to kill the child; without either it sleeps
// until data or an end of file comes. stop runs on the calling thread.
ChildOutput ChildProcess::read_output_all(const std::function<bool()>& stop) {
    using Clock = std::chrono::steady_clock;
    ChildOutput result;
    char buf[65536];
    const bool watched = stop || timed;
    std::optional<Clock::time_point> killed_at;
    // With a limit of 10 and 8 bytes stored, a block of 5 adds 2. The rest is still read and
    // dropped, so the child never blocks on a full pipe.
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
            // Reading goes on after the kill to pick up what the pipes still hold, but only for a
            // limited time, in case some process keeps a write end open.
            if (killed_at && Clock::now() - *killed_at >= kOutputDrainAfterKill) break;
        }
        pollfd fds[2];
        std::pair<UniqueFd*, std::string*> targets[2];
        nfds_t count = 0;
        // Closed streams are left out and the arrays stay packed, so an index does not name a
        // stream: with out closed, err sits at 0. targets remembers which pipe and text belong to
        // each slot.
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
            // A hang-up without data also gets here; the read then returns 0 and the pipe is
            // closed below.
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

// Writes the input and reads both streams in one loop, so neither side can wait for the other with
// full pipes. The text is not cut at capture_limit. There is no stop check either: a time limit
// takes effect when the watchdog ends the tree and the pipes close.
ChildOutput ChildProcess::write_input_read_output(std::string_view input) {
    ChildOutput result;
    char buf[65536];
    std::size_t written = 0;
    // A child that exits without reading would raise SIGPIPE here: it is held back on this
    // thread for the write and any pending one consumed afterwards.
    sigset_t pipe_set;
    // The caller's own mask, put back at the end. The loop is left by break and not by return, so
    // that the restoring code runs.
    sigset_t old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    // Empty input closes the pipe at once, so the child sees end of file. Left open, it would be
    // written to with 0 bytes again and again, as n > 0 would never hold.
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
                    // A write may take only a part: of 100000 bytes a pipe might accept 65536, and
                    // the next round goes on with the other 34464. Closing the pipe after the last
                    // byte gives the child its end of file.
                    written += static_cast<std::size_t>(n);
                    if (written >= input.size()) in.reset();
                } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                    // The child has closed its input, for example by exiting. Its output is still
                    // read to the end.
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
    // With a zero timeout sigtimedwait takes a pending SIGPIPE or returns -1 at once. This has to
    // come before the old mask returns, or the pending signal would be delivered then.
    timespec zero{0, 0};
    while (::sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    return result;
}

// Records the end of the child from its raw wait status and takes it out of the shared tables.
// Once it is out, kill_child_tree no longer finds the pid, which the system may give to another
// process.
void ChildProcess::reap(int raw) {
    status = decode_status(raw);
    if (timed) watchdog().remove(link);
    auto& live = live_children();
    std::scoped_lock guard(live.lock);
    live.links.erase(child_pid);
}

// Reads the keeper's report on the child's end. True means status is now set; false comes only
// without block, when nothing has arrived yet.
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
    keeper::Report r;
    ssize_t n = -1;
    do {
        n = ::read(report.get(), &r, sizeof r);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail(errno_text(errno));
    // A whole kEnded record carries the raw wait status. An end of file or any other record counts
    // as a kill: the raw value SIGKILL, 9, decodes to -9.
    if (n == static_cast<ssize_t>(sizeof r) && r.kind == keeper::kEnded) {
        reap(r.value);
    } else {
        // The keeper ended without a word (killed from outside): the child died with it.
        reap(SIGKILL);
    }
    return true;
}

Result<int> ChildProcess::wait() {
    // The status is kept, so later calls repeat it without reading the report pipe again.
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
    // Only sets the ending in motion; the status still has to be fetched with wait or try_wait.
    // Without a link, as after a move, it does nothing.
    if (link) link->end_tree();
}

// True means the pid belongs to a child still listed here, not that this call ended it: the answer
// of end_tree is not passed on. The table's lock is released before the link's is taken.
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

// exact_env, when given, is the whole environment and extra_env is ignored. Otherwise an extra
// entry pushes out the inherited one of the same name: with "LANG=C" as extra, an inherited
// "LANG=de_DE" is dropped, so the child does not get two values for one name.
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

// The pointers lead into the given strings, which must stay alive and unchanged while they are
// used. No closing null pointer is added.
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
    // Named variables, because the request below holds bare pointers into both until the keeper
    // has been started.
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
        // Without a pipe the child reads from /dev/null and meets end of file at once, instead of
        // sharing the program's own input.
        in_keep = TRY(keeper::open_null(O_RDONLY));
    }
    UniqueFd out_keep;
    UniqueFd err_keep;
    UniqueFd out_read;
    UniqueFd err_read;
    const int out_source =
        TRY(output_source(options.stdout_mode, options.stdout_fd, out_keep, out_read));
    const int err_source =
        TRY(output_source(options.stderr_mode, options.stderr_fd, err_keep, err_read));
    // The two pipes run in opposite directions: the program keeps the write end of control and the
    // read end of report.
    auto [control_read, control_write] = TRY(make_pipe());
    auto [report_read, report_write] = TRY(make_pipe());

    if (options.sandbox && options.cwd_fd < 0) return fail(errno_text(EINVAL));
    // A group of its own, so the limit and kill() reach the group at once.
    const bool own_group = time_limit.has_value() || options.own_group;
    keeper::Request request;
    request.argv = argv;
    request.envp = pointers(env);
    request.candidates = pointers(candidates);
    request.new_group = own_group;
    request.sandbox = options.sandbox ? &*options.sandbox : nullptr;
    request.in = in_keep.get();
    request.out = out_source;
    request.err = err_source;
    request.control = control_read.get();
    request.report = report_write.get();
    request.cwd = options.cwd_fd;
    TRY(keeper::start_under_keeper(request));
    // Only the keeper may hold these now: its end closes the report pipe, and the control pipe
    // closes when the program lets go of its end.
    control_read.reset();
    report_write.reset();
    in_keep.reset();
    // If the program kept these write ends, reading the child's output would never reach end of
    // file.
    out_keep.reset();
    err_keep.reset();

    keeper::Report started;
    // Waits for the keeper's first word, so a program that cannot be started is an error here and
    // not in a later wait. A keeper that ends before reporting gives ECHILD.
    if (!keeper::read_exactly(report_read.get(), reinterpret_cast<char*>(&started),
                              sizeof started) ||
        started.kind != keeper::kStarted) {
        return fail(errno_text(ECHILD));
    }
    // A negative value means that the child did not start. An empty step leaves just the system's
    // error; otherwise step names what failed in setting up the sandbox. The last byte is set to
    // zero first, because the text came through a pipe and is read as a C string.
    if (started.value < 0) {
        started.step[sizeof started.step - 1] = '\0';
        if (started.step[0] == '\0') return fail(errno_text(started.error));
        return fail(Error(
            std::string(kSandboxFailedCode),
            fmt::format("{}{}: {}", kSandboxFailedText, started.step, errno_text(started.error))));
    }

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
        // The limit counts from here, after the start was reported. The deadline must be set
        // before add, which uses it as the key that remove later searches by.
        child.link->deadline = std::chrono::steady_clock::now() + *time_limit;
        // Tells reap to take the link off the watchdog's table.
        child.timed = true;
        watchdog().add(child.link);
    }
    return child;
}

Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    // Handed to the desktop: what it opens (a browser, a file manager) outlives the program, so
    // it is started directly, without a keeper.
    keeper::LaunchPlan plan;
    plan.argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) plan.argv.push_back(const_cast<char*>(a.c_str()));
    plan.argv.push_back(nullptr);
    const std::vector<std::string> candidates = path_candidates(program);
    for (const auto& c : candidates) plan.candidate_ptrs.push_back(c.c_str());
    std::vector<std::string> env = inherited_environment(environ);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The plan holds bare pointers into program, args, candidates and env, so all of them have to
    // outlive the call of launch.
    plan.envp = envp.data();
    UniqueFd in_null = TRY(keeper::open_null(O_RDONLY));
    UniqueFd out_null = TRY(keeper::open_null(O_WRONLY));
    plan.sources[0] = in_null.get();
    plan.sources[1] = out_null.get();
    plan.sources[2] = out_null.get();
    const pid_t pid = keeper::launch(&plan);
    if (pid < 0) return fail(errno_text(errno));
    // There is a child, but it could not start the program. It is waited for here so that it does
    // not stay behind as a zombie.
    if (plan.error != 0) {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        return fail(errno_text(plan.error));
    }
    try {
        // The thread only collects the child's status when it ends, so that no zombie remains
        // while the program runs.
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

// Forgets the slots whose child has been taken out. The child may be looked at only under the
// slot's lock, so owns_lock is tested first.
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
        // The list is emptied under the lock and worked through without it, so append and size
        // need not wait for children to end. A slot appended after the swap is not touched.
        taken.swap(slots);
    }
    for (const auto& slot : taken) {
        std::optional<ChildProcess> child;
        {
            // Waits for whoever is using the slot. The child is moved out under the lock and ended
            // after it, so the next user finds the slot empty instead of waiting for the kill.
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
    // Slots whose child is gone still count until drop_empty removes them.
    return slots.size();
}

Result<std::shared_ptr<FfmpegSlot>> spawn_ffmpeg(FfmpegProcesses& processes,
                                                 const std::string& ffmpeg_path,
                                                 const std::vector<std::string>& args) {
    auto child = spawn_process(ffmpeg_path, args, SpawnOptions{StreamMode::Null, StreamMode::Pipe},
                               kFfmpegTimeLimit);
    if (!child) return fail(Error::wrap("ffmpeg failed to start", child.error()));
    auto slot = std::make_shared<FfmpegSlot>();
    // The child goes in before the slot is listed; an empty slot in the list could be removed by
    // drop_empty at once. From then on kill_all may take the child out, so a holder of the slot
    // has to check for it under the slot's lock.
    slot->child.emplace(std::move(*child));
    processes.append(slot);
    return slot;
}

}  // namespace vellumora
