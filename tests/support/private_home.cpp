#include "support/private_home.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <unistd.h>

#include "core/startup_order.hpp"

namespace vellumora::testing {
namespace {

// Plain storage, which no constructor of its own overwrites after the one below has filled it.
char home[PATH_MAX];

void remove_home() {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

// Runs before every static initialiser of default priority (the program's and the tests'), and
// after the child keeper's entry, which never returns in the keepers' helper, so the helper makes
// no home of its own.
__attribute__((constructor(kTestHomeStartup))) void enter_private_home() {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(home, sizeof home, "%s/vellumora-tests-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (::mkdtemp(home) == nullptr) {
        std::perror("vellumora_tests: cannot make its private home");
        std::_Exit(2);
    }
    const std::filesystem::path root = home;
    ::setenv("HOME", home, 1);
    ::setenv("XDG_DATA_HOME", (root / ".local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / ".cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root / ".local/state").c_str(), 1);
    ::unsetenv("USERPROFILE");
    std::atexit(remove_home);
}

}  // namespace

std::filesystem::path private_home() { return home; }

}  // namespace vellumora::testing
