/*
 * Runs one command through a shell and turns its output and exit status into a text for the
 * caller. run_bash_tool finds the shell, opens the private working folder, filters the
 * environment, picks a sandbox plan, spawns the child, drains its output and then formats it.
 * Without approval the plan is contained_plan and a sandbox that cannot be made ends the call;
 * with approval it is own_processes_plan and the command may run without it. A ShellSandbox
 * carries the reason for a failed sandbox from one call to the next, so later unapproved calls
 * stop before anything is spawned.
 */
#include "agent/shell_tool.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/core.h>

#include "agent/shell_refusals.hpp"
#include "agent/shell_sandbox.hpp"
#include "core/dotenv.hpp"
#include "core/logging.hpp"
#include "core/process.hpp"
#include "core/programs.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

extern char** environ;

namespace vellumora::agent {
namespace {

namespace fs = std::filesystem;

Error bash_error(std::string_view text) { return Error(fmt::format("bash error: {}", text)); }

// Whole seconds are shown as such: 120000 ms gives "120 s", while 1500 ms stays "1500 ms".
std::string seconds_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
    return fmt::format("{} ms", limit.count());
}

// The working folder, open, once it is known to be a real folder of this user with no access
// for anyone else; `path` is its name.
Result<UniqueFd> open_working_folder(const ShellToolOptions& options, fs::path& path) {
    fs::path base = options.temp_folder;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
    }
    std::error_code ec;
    // The result in ec is not looked at, because a base that could not be made shows up as the
    // mkdir failure below.
    fs::create_directories(base, ec);
    const fs::path folder = base / kBashFolderName;
    path = folder;
    // EEXIST is the normal case after the first call; what stands under that name is judged on the
    // open descriptor below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(bash_error(std::strerror(errno)));
    }
    // O_NOFOLLOW refuses a link as the last part of the path. The owner and mode checks then act
    // on this descriptor, so they judge the folder that was opened even if the name is changed
    // meanwhile.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP || errno == ENOTDIR) {
            return fail(bash_error(
                fmt::format("the working folder {} is not a folder of its own", folder.string())));
        }
        return fail(bash_error(std::strerror(errno)));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(bash_error(std::strerror(errno)));
    // Comes before fchmod, which would succeed for root on another user's folder.
    if (st.st_uid != ::geteuid()) {
        return fail(bash_error(
            fmt::format("the working folder {} belongs to another user", folder.string())));
    }
    // The mask takes in the setuid, setgid and sticky bits, so 0755 and 02700 are both reset to
    // 0700.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
        return fail(bash_error(std::strerror(errno)));
    }
    return fd;
}

// What a command needs of the program's environment: where programs are, whose home it is, the
// language and time settings, the temporary folder, and the display and terminal to draw on.
// Anything else may be a credential under any name (a password, a database address holding one,
// the agent socket or the session bus, and through the bus the keyring), so it stays behind.
constexpr std::string_view kPassedOn[] = {"PATH", "HOME",   "USER",    "LOGNAME",         "LANG",
                                          "TZ",   "TMPDIR", "DISPLAY", "WAYLAND_DISPLAY", "TERM"};

bool passed_on(std::string_view name) {
    if (name.starts_with("LC_")) return true;
    return std::find(std::begin(kPassedOn), std::end(kPassedOn), name) != std::end(kPassedOn);
}

// A second filter behind passed_on: no name in kPassedOn ends this way, but an LC_ name can, such
// as LC_API_KEY.
bool secret_looking(std::string_view name) {
    for (std::string_view suffix : {"_KEY", "_TOKEN", "_SECRET", "_PASSWORD"}) {
        if (name.ends_with(suffix)) return true;
    }
    return false;
}

// A contained command draws on no display: the names that lead to one stay behind.
std::vector<std::string> contained_environment(std::vector<std::string> env) {
    std::erase_if(env, [](const std::string& entry) {
        return entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=");
    });
    return env;
}

// The shell found in the absolute folders of PATH only: a "bash" in whatever folder the program
// was started from, reached through an empty or relative entry, is never run.
Result<std::string> shell_program(const ShellToolOptions& options) {
    std::string program = options.program;
    // A program given with a slash is used as it stands, without a search.
    if (program.find('/') == std::string::npos) {
        const char* path = std::getenv("PATH");
        auto found = find_in_path(program, path && *path ? path : "/bin:/usr/bin");
        if (!found) return fail(bash_error(std::strerror(ENOENT)));
        program = found->string();
    }
    return program;
}

// Tells a sandbox that could not be made from other spawn failures; only the former leads to the
// refusal or the second try in run_bash_tool.
bool sandbox_failed(const Result<ChildProcess>& child) {
    return !child && child.error().code() == kSandboxFailedCode;
}

Error no_sandbox_error(std::string_view why) {
    return Error(std::string(kSandboxFailedCode), bash_error(no_sandbox_note(why)).text());
}

}  // namespace

std::optional<std::string> ShellSandbox::unavailable() {
    // The probe runs without holding the lock, so failed() can store a reason meanwhile. Threads
    // that arrive during the probe wait for its result.
    std::call_once(probed, [this] {
        auto found = probe ? probe() : std::nullopt;
        if (found) logging::warn("agent", "shell commands ask every time: {}", *found);
        // A reason already stored by failed() wins over the probe's.
        std::scoped_lock guard(lock);
        if (!why) why = std::move(found);
    });
    std::scoped_lock guard(lock);
    return why;
}

// Once a reason is stored, unavailable() returns it and run_bash_tool refuses unapproved calls
// early. A later failure replaces the text.
void ShellSandbox::failed(const std::string& text) {
    logging::warn("agent", "shell commands ask every time: {}", text);
    std::scoped_lock guard(lock);
    why = text;
}

// The result points into the argument, which must outlive it. Text without the prefix comes back
// unchanged.
std::string_view sandbox_fault(std::string_view why) {
    if (why.starts_with(kSandboxFailedText)) why.remove_prefix(kSandboxFailedText.size());
    return why;
}

std::string no_sandbox_note(std::string_view why) {
    return fmt::format("{} What failed: {}.", kNoSandboxNote, sandbox_fault(why));
}

// Takes the same steps as an unapproved call, with "true" as the command, so a fault in the
// folder, the places or the plan is found before a real command needs them. An empty result means
// that the sandbox works; otherwise the text is the reason.
std::optional<std::string> probe_shell_sandbox(const ShellToolOptions& options) {
    fs::path path;
    auto folder = open_working_folder(options, path);
    if (!folder) return folder.error().text();
    const char* search = std::getenv("PATH");
    const auto program = find_in_path("true", search && *search ? search : "/bin:/usr/bin");
    if (!program) return std::string("no program \"true\" to try the sandbox with");
    SpawnOptions spawn;
    spawn.stdout_mode = StreamMode::Null;
    spawn.stderr_mode = StreamMode::Null;
    spawn.exact_env = std::vector<std::string>{};
    spawn.cwd_fd = folder->get();
    auto places = shell_places(path);
    if (!places) return places.error().text();
    spawn.sandbox = contained_plan(*places);
    auto child = spawn_process(program->string(), {}, spawn, options.time_limit);
    if (!child) return child.error().text();
    auto status = child->wait();
    if (!status) return status.error().text();
    if (*status != 0) return fmt::format("a contained \"true\" ended with status {}", *status);
    return std::nullopt;
}

ShellToolOptions default_shell_options() {
    ShellToolOptions options;
    // shell_environment drops these names even where passed_on would let them through.
    options.hidden_names = loaded_env_names();
    return options;
}

std::vector<std::string> shell_environment(char** env, const std::vector<std::string>& hidden) {
    std::vector<std::string> out;
    for (char** e = env; e && *e; ++e) {
        const std::string_view entry(*e);
        const auto eq = entry.find('=');
        const std::string_view name = entry.substr(0, eq);
        // An entry without "=" is dropped, since its whole text would otherwise count as the name.
        if (eq == std::string_view::npos || !passed_on(name) || secret_looking(name)) continue;
        if (std::find(hidden.begin(), hidden.end(), name) != hidden.end()) continue;
        out.emplace_back(entry);
    }
    return out;
}

// With out "a", err "b\n" and status 2 the result is "a", then "[stderr]: b", then "[exit status
// 2]", each on its own line. An error stream of nothing but white space is left out.
std::string bash_output_text(std::string_view out, std::string_view err, int status) {
    std::string text = to_valid_utf8(out);
    const std::string err_text = to_valid_utf8(err);
    if (!trim_unicode_view(err_text).empty()) {
        text += "\n[stderr]: ";
        text += err_text;
    }
    // Cut before the status is added, so a long output cannot push the status off the end.
    text = first_code_points(text, kBashOutputChars);
    if (status != 0) {
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += fmt::format("[exit status {}]", status);
    }
    return text;
}

// A command that ran to its end is a success here even with a nonzero status, which appears in the
// text. Errors stand for a command that could not start, was cancelled or ran out of time.
Result<std::string> run_bash_tool(const CommandArgs& args, const ShellToolOptions& options,
                                  const ShellCall& call) {
    const std::string program = TRY(shell_program(options));
    const bool contained = !call.approved;
    if (contained && call.sandbox) {
        if (const auto why = call.sandbox->unavailable()) return fail(no_sandbox_error(*why));
    }
    fs::path path;
    UniqueFd folder = TRY(open_working_folder(options, path));
    SpawnOptions spawn;
    spawn.stdout_mode = StreamMode::Pipe;
    spawn.stderr_mode = StreamMode::Pipe;
    spawn.exact_env = shell_environment(environ, options.hidden_names);
    spawn.cwd_fd = folder.get();
    spawn.max_captured_bytes = kBashStreamBytes;
    // A placeholder, since a Result must hold something; both branches below replace it.
    Result<ChildProcess> child = fail(Error("not started"));
    std::string home;  // of a contained call's plan
    if (contained) {
        spawn.exact_env = contained_environment(std::move(*spawn.exact_env));
        // Handing over the shared walk lets root calls reuse its earlier findings; with null, a
        // fresh walk is made each time.
        auto places = shell_places(path, call.sandbox ? &call.sandbox->walk() : nullptr);
        if (places) {
            home = places->home.string();
            spawn.sandbox = contained_plan(*places);
            child = spawn_process(program, {"-c", args.command}, spawn, options.time_limit);
        } else {
            // Stored as if the spawn had failed, so that one check below handles both kinds of
            // failure.
            child = fail(places.error());
        }
    } else {
        spawn.sandbox = own_processes_plan(path);
        child = spawn_process(program, {"-c", args.command}, spawn, options.time_limit);
    }
    if (sandbox_failed(child)) {
        if (contained) {
            if (call.sandbox) {
                call.sandbox->failed(child.error().text());
            } else {
                logging::warn("agent", "a shell command did not run: {}", child.error().text());
            }
            return fail(no_sandbox_error(child.error().text()));
        }
        logging::warn("agent", "an approved shell command runs without a PID namespace: {}",
                      child.error().text());
        // Only an approved call gets here. Clearing the plan makes the second spawn run without a
        // sandbox, with all other settings kept.
        spawn.sandbox.reset();
        child = spawn_process(program, {"-c", args.command}, spawn, options.time_limit);
    }
    if (!child) return fail(bash_error(child.error().text()));
    // spawn.cwd_fd is the bare number of this descriptor, so it has to stay open until the last
    // possible spawn is over.
    folder.reset();
    bool was_cancelled = false;
    const ChildOutput output = child->read_output_all([&] {
        // The flag stays set once cancelled, and later tells a cancelled call from one that ran
        // out of time.
        if (call.cancelled && call.cancelled()) was_cancelled = true;
        return was_cancelled;
    });
    if (output.stopped) {
        // The group is dead already; wait() only reaps the shell.
        child->kill();
        (void)child->wait();
        if (was_cancelled) return fail(bash_error("cancelled"));
        return fail(
            bash_error(fmt::format("timed out after {}", seconds_text(options.time_limit))));
    }
    auto status = child->wait();
    if (!status) return fail(bash_error(status.error().text()));
    // Reading can end without being stopped, for instance when the command closes its streams and
    // keeps running, so the time limit is checked again after the wait.
    if (child->timed_out()) {
        return fail(
            bash_error(fmt::format("timed out after {}", seconds_text(options.time_limit))));
    }
    std::string text = bash_output_text(output.out, output.err, *status);
    // The notes below explain what containment refused or hid. They also read *spawn.sandbox,
    // which is sure to be set only for a contained call.
    if (!contained) return text;
    const auto new_line = [&] {
        if (!text.empty() && text.back() != '\n') text += '\n';
    };
    // Judged on the captured streams rather than on text, which may have been cut and already
    // holds added markers.
    for (const SandboxRefusal kind : sandbox_refusals(output.out, output.err, *status)) {
        new_line();
        text += refusal_sentence(kind);
    }
    const auto named =
        named_hidden_places(*spawn.sandbox, home, args.command, output.out, output.err, *status);
    if (!named.empty()) {
        new_line();
        text += hidden_places_sentence(named);
    }
    return text;
}

}  // namespace vellumora::agent
