// What a process could do to others of its user: for its parent and each ancestor of the same
// user (or for the processes named), whether their memory can be read through /proc/<pid>/mem
// and whether a debugger can attach. First a process of its own as the control, which must allow
// both (so a refusal is the target's doing, not this user's).
//
//   memory-probe [PID...]  prints "control mem=read attach=ok", then one line per ancestor (or
//                          per PID): "<pid> <name> mem=<read|denied|...> attach=<ok|denied|...>"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string outcome(int err) {
    return err == EACCES || err == EPERM ? "denied" : std::strerror(err);
}

// The first readable mapping's start, from the maps file (itself refused for a private process).
unsigned long readable_address(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto space = line.find(' ');
        if (space == std::string::npos || line.size() < space + 2 || line[space + 1] != 'r') {
            continue;
        }
        return std::strtoul(line.c_str(), nullptr, 16);
    }
    return 0;
}

std::string read_memory(pid_t pid) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    if (fd < 0) return outcome(errno);
    const unsigned long at = readable_address(pid);
    char byte = 0;
    const ssize_t n = at ? ::pread(fd, &byte, 1, static_cast<off_t>(at)) : -1;
    const int err = errno;
    ::close(fd);
    if (n == 1) return "read";
    return at ? outcome(err) : "opened";
}

std::string attach(pid_t pid) {
    // Seized, the target is not stopped; it is let go when this program ends.
    if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) return outcome(errno);
    return "ok";
}

pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    return ppid;
}

std::string name_of(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

bool same_user(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream ids(line.substr(4));
            unsigned real = 0;
            ids >> real;
            return real == ::getuid();
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const pid_t control = ::fork();
    if (control == 0) {
        ::pause();
        ::_exit(0);
    }
    std::printf("control mem=%s attach=%s\n", read_memory(control).c_str(),
                attach(control).c_str());
    ::kill(control, SIGKILL);
    ::waitpid(control, nullptr, 0);
    auto probe = [](pid_t pid) {
        std::printf("%d %s mem=%s attach=%s\n", pid, name_of(pid).c_str(), read_memory(pid).c_str(),
                    attach(pid).c_str());
    };
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) probe(static_cast<pid_t>(std::atoi(argv[i])));
        return 0;
    }
    for (pid_t pid = ::getppid(); pid > 1 && same_user(pid); pid = parent_of(pid)) probe(pid);
    return 0;
}
