// What the table of programs says of a command's words: where its program stands, and that the
// fields a row sets are read.

#include "guard/program_words.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guard/programs.hpp"

namespace vellumora::guard {
namespace {

using Words = std::vector<std::string>;

TEST(ProgramWords, TheProgramBehindRunnersAndAssignments) {
    const std::pair<Words, std::size_t> cases[] = {
        {{"rm", "-rf", "x"}, 0},
        {{"A=1", "B=2", "/bin/rm", "x"}, 2},
        {{"sudo", "-u", "root", "-E", "env", "X=1", "nice", "-n", "5", "rm"}, 9},
        {{"timeout", "-s", "KILL", "10", "xargs", "-I", "{}", "rm"}, 7},
        {{"busybox", "rm", "-r", "x"}, 1},
        {{"npx", "-y", "http-server"}, 2},
        {{"flock", "-w", "5", "/tmp/l", "rm", "x"}, 4},
        {{"chrt", "-f", "10", "rm"}, 3},
        {{"env", "-C", "/tmp", "rm"}, 3},
        {{"if", "command", "-v", "x"}, 3},
        {{"sudo"}, 1},
    };
    for (const auto& [words, index] : cases) EXPECT_EQ(program_index(words), index) << words[0];
    EXPECT_TRUE(program_start({"xargs", "-0", "rm"}).from_input);
    EXPECT_EQ(program_start({"env", "-C", "/tmp", "rm"}).folder, 2u);
    EXPECT_EQ(program_start({"sudo", "--chdir=/tmp", "rm"}).folder, 1u);
    EXPECT_EQ(program_name("/usr/bin/rm"), "rm");
}

// A row's carry options are read only by the carries that read options.
TEST(ProgramWords, EveryRowsCarryOptionsAreRead) {
    for (const auto& row : program_table()) {
        if (row.carry_options.empty()) continue;
        EXPECT_TRUE(row.carry == Carry::OptionValue || row.carry == Carry::DebuggerCommands ||
                    row.carry == Carry::EditorCommands || row.carry == Carry::SqliteDotCommands)
            << row.names;
    }
}

}  // namespace
}  // namespace vellumora::guard
