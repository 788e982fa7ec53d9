/*
 * Finds processes by scanning /proc for a text in their command lines, and polls that scan until
 * one appears or none is left. The two waits share processes_with_argument(), so they agree on
 * what counts as running. The sandbox probe is separate, and its answer is kept for the life of
 * the process.
 */
#include "support/processes.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "agent/shell_tool.hpp"
#include "core/process_table.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {
namespace {

bool running(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself hold spaces or ")", so the last ")" is the one that ends
    // it. In "42 (a) b) S 1" the state is the S two places after it. An empty text, as from a
    // process already gone, counts as not running.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

std::vector<pid_t> processes_with_argument(std::string_view text) {
    std::vector<pid_t> out;
    for (pid_t pid : proc::process_ids()) {
        if (pid == ::getpid()) continue;
        const std::string cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
        if (cmdline.find(text) != std::string::npos && running(pid)) out.push_back(pid);
    }
    return out;
}

std::string unique_marker(std::string_view prefix) {
    static std::atomic<int> counter{0};
    return std::string(prefix) + std::to_string(::getpid()) + std::to_string(counter++);
}

bool wait_for_process(std::string_view text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (processes_with_argument(text).empty()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool wait_until_none(std::string_view text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!processes_with_argument(text).empty()) {
        if (std::chrono::steady_clock::now() >= end) {
            // A fresh scan picks the victims, so a process that ended since the last poll is not
            // signalled.
            for (pid_t pid : processes_with_argument(text)) ::kill(pid, SIGKILL);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

const std::optional<std::string>& sandbox_unavailable() {
    static const std::optional<std::string> why = [] {
        TempDir dir;
        agent::ShellToolOptions options;
        options.temp_folder = dir.path();
        return agent::probe_shell_sandbox(options);
    }();
    return why;
}

}  // namespace vellumora::testing
