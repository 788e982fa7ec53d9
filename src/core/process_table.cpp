/*
 * Answers questions about running processes by reading /proc afresh on each call, with nothing
 * cached. The numeric folder names give the process ids, and a parent's children are found by
 * reading the stat file of each listed process. Processes come and go meanwhile, so a result is a
 * snapshot; when /proc cannot be opened it is empty, with no error reported.
 */
#include "core/process_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/unique_fd.hpp"

namespace vellumora::proc {

std::vector<pid_t> process_ids() {
    std::vector<pid_t> out;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return out;
    while (const dirent* entry = ::readdir(dir)) {
        pid_t pid = 0;
        const char* name = entry->d_name;
        // Digits must fill the whole name: "123" is taken, "self" does not parse and "12ab" stops
        // before its end.
        const auto [end, ec] = std::from_chars(name, name + std::strlen(name), pid);
        if (ec == std::errc() && *end == '\0' && pid > 0) out.push_back(pid);
    }
    ::closedir(dir);
    return out;
}

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (pid_t pid : process_ids()) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
        UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
        // A process that ended after the listing has no stat file any more and is passed over.
        if (!fd) continue;
        char text[1024];
        const ssize_t n = ::read(fd.get(), text, sizeof text - 1);
        if (n <= 0) continue;
        // "pid (name) state ppid ...": the name may hold any character, ")" included.
        const std::string_view stat(text, static_cast<std::size_t>(n));
        const std::size_t close = stat.rfind(')');
        if (close == std::string_view::npos || close + 4 >= stat.size()) continue;
        // Past ")" come a space, the one-letter state and a space. In "7 (a) b) S 1" the last ")"
        // is at 7, so the parent id starts at 11.
        const char* first = stat.data() + close + 4;
        pid_t ppid = 0;
        if (std::from_chars(first, stat.data() + stat.size(), ppid).ec != std::errc()) continue;
        if (ppid == parent) out.push_back(pid);
    }
    return out;
}

}  // namespace vellumora::proc
