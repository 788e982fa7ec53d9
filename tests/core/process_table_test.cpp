#include "core/process_table.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace vellumora {
namespace {

bool holds(const std::vector<pid_t>& pids, pid_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// A child named as a stat line would mislead a reader that stops at the first ")", with a
// child of its own: the table finds the child by its parent, and the grandchild only by its.
TEST(ProcessTable, ChildrenAreFoundByTheirParentWhateverTheirName) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_NAME, "x) S 1 1");
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::pause();
            ::_exit(0);
        }
        (void)!::write(ready[1], &grandchild, sizeof grandchild);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    pid_t grandchild = 0;
    ASSERT_EQ(::read(ready[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
    ::close(ready[0]);

    EXPECT_TRUE(holds(proc::process_ids(), ::getpid()));
    EXPECT_TRUE(holds(proc::process_ids(), grandchild));
    const auto mine = proc::children_of(::getpid());
    EXPECT_TRUE(holds(mine, child));
    EXPECT_FALSE(holds(mine, grandchild));
    EXPECT_EQ(proc::children_of(child), std::vector<pid_t>{grandchild});

    ::kill(grandchild, SIGKILL);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace vellumora
