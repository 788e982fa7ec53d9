#pragma once
// Starting other programs from the tests with posix_spawn.

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace vellumora::testing {

// The null-terminated pointer array argv/envp want; valid while `strings` lives unchanged.
inline std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// This process's environment, without the variables named in `except`.
inline std::vector<std::string> environment(std::initializer_list<std::string_view> except = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry = *e;
        bool dropped = false;
        for (auto name : except) {
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
                dropped = true;
        }
        if (!dropped) env.emplace_back(entry);
    }
    return env;
}

// Starts the program at `args[0]` in `cwd` with `env` as its whole environment. Its standard
// input reads /dev/null, its standard error goes to `err_file` (truncated) and its standard
// output to /dev/null when `quiet_stdout`, else to this process's. The process id, or -1.
inline pid_t spawn_program(std::vector<std::string> args, const std::filesystem::path& cwd,
                           std::vector<std::string> env, const std::filesystem::path& err_file,
                           bool quiet_stdout) {
    auto argv = c_strings(args);
    auto envp = c_strings(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (quiet_stdout) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace vellumora::testing
