#include "agent/shell_tool.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/core.h>

#include "core/dotenv.hpp"
#include "core/process.hpp"
#include "core/programs.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

extern char** environ;

namespace vellumora::agent {
namespace {

namespace fs = std::filesystem;

Error bash_error(std::string_view text) { return Error(fmt::format("bash error: {}", text)); }

std::string seconds_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
    return fmt::format("{} ms", limit.count());
}

// The working folder, open, once it is known to be a real folder of this user with no access
// for anyone else.
Result<UniqueFd> open_working_folder(const ShellToolOptions& options) {
    fs::path base = options.temp_folder;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
    }
    std::error_code ec;
    fs::create_directories(base, ec);
    const fs::path folder = base / kBashFolderName;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(bash_error(std::strerror(errno)));
    }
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
    if (st.st_uid != ::geteuid()) {
        return fail(bash_error(
            fmt::format("the working folder {} belongs to another user", folder.string())));
    }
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

bool secret_looking(std::string_view name) {
    for (std::string_view suffix : {"_KEY", "_TOKEN", "_SECRET", "_PASSWORD"}) {
        if (name.ends_with(suffix)) return true;
    }
    return false;
}

}  // namespace

ShellToolOptions default_shell_options() {
    ShellToolOptions options;
    options.hidden_names = loaded_env_names();
    return options;
}

std::vector<std::string> shell_environment(char** env, const std::vector<std::string>& hidden) {
    std::vector<std::string> out;
    for (char** e = env; e && *e; ++e) {
        const std::string_view entry(*e);
        const auto eq = entry.find('=');
        const std::string_view name = entry.substr(0, eq);
        if (eq == std::string_view::npos || !passed_on(name) || secret_looking(name)) continue;
        if (std::find(hidden.begin(), hidden.end(), name) != hidden.end()) continue;
        out.emplace_back(entry);
    }
    return out;
}

std::string bash_output_text(std::string_view out, std::string_view err, int status) {
    std::string text = to_valid_utf8(out);
    const std::string err_text = to_valid_utf8(err);
    if (!trim_unicode_view(err_text).empty()) {
        text += "\n[stderr]: ";
        text += err_text;
    }
    text = first_code_points(text, kBashOutputChars);
    if (status != 0) {
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += fmt::format("[exit status {}]", status);
    }
    return text;
}

Result<std::string> run_bash_tool(const CommandArgs& args, const ShellToolOptions& options,
                                  const std::function<bool()>& cancelled) {
    // Looked for in the absolute folders of PATH only: a "bash" in whatever folder the program
    // was started from, reached through an empty or relative entry, is never run.
    std::string program = options.program;
    if (program.find('/') == std::string::npos) {
        const char* path = std::getenv("PATH");
        auto found = find_in_path(program, path && *path ? path : "/bin:/usr/bin");
        if (!found) return fail(bash_error(std::strerror(ENOENT)));
        program = found->string();
    }
    UniqueFd folder = TRY(open_working_folder(options));
    SpawnOptions spawn;
    spawn.stdout_mode = StreamMode::Pipe;
    spawn.stderr_mode = StreamMode::Pipe;
    spawn.exact_env = shell_environment(environ, options.hidden_names);
    spawn.cwd_fd = folder.get();
    spawn.max_captured_bytes = kBashStreamBytes;
    auto child = spawn_process(program, {"-c", args.command}, spawn, options.time_limit);
    if (!child) return fail(bash_error(child.error().text()));
    folder.reset();
    bool was_cancelled = false;
    const ChildOutput output = child->read_output_all([&] {
        if (cancelled && cancelled()) was_cancelled = true;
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
    if (child->timed_out()) {
        return fail(
            bash_error(fmt::format("timed out after {}", seconds_text(options.time_limit))));
    }
    return bash_output_text(output.out, output.err, *status);
}

}  // namespace vellumora::agent
