// The shell command line read as bash splits it: the words after quote removal and home
// expansion, the redirections apart, and the commands inside "bash -c" and eval.

#include "agent/shell_words.hpp"

#include <gtest/gtest.h>

namespace vellumora::agent {
namespace {

using Words = std::vector<std::string>;

TEST(ShellWords, CommandsWordsAndRedirections) {
    // Entry i of words and entry i of redirects describe the same command, so a command without
    // redirections still needs an empty list.
    struct Case {
        const char* text;
        std::vector<Words> words;
        std::vector<Words> redirects;
    };
    // In "2>&1" the target "1" is a redirection and the "2" is no word. Commands inside
    // substitutions are listed after the one that holds them, and leave nothing in its text: "a
    // $(...) `ls`" becomes "a" and two spaces. For "bash -c" and eval both the outer command and
    // the inner ones are listed.
    const Case cases[] = {
        {"rm -r -f ~/Documents", {{"rm", "-r", "-f", "/h/Documents"}}, {{}}},
        {"rm -rf \"$HOME\"/'a b' ${HOME} $HOMEX ~x a~",
         {{"rm", "-rf", "/h/a b", "/h", "$HOMEX", "~x", "a~"}},
         {{}}},
        {"echo x >> ~/.bashrc 2>&1; cat<in",
         {{"echo", "x"}, {"cat"}},
         {{"/h/.bashrc", "1"}, {"in"}}},
        {"a && b || c | d & e\nf",
         {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}},
         {{}, {}, {}, {}, {}, {}}},
        {"echo $(curl x) `id` <(ls)", {{"echo"}, {"curl", "x"}, {"id"}, {"ls"}}, {{}, {}, {}, {}}},
        {"\\rm 'it''s' \"a\\\"b\" # rm -rf ~", {{"rm", "its", "a\"b"}}, {{}}},
        {"ht=1 'ht''tp://x'", {{"ht=1", "http://x"}}, {{}}},
        {"bash -c 'rm -rf \"$HOME/x\"'; eval 'cat ~/y'",
         {{"bash", "-c", "rm -rf \"$HOME/x\""},
          {"rm", "-rf", "/h/x"},
          {"eval", "cat ~/y"},
          {"cat", "/h/y"}},
         {{}, {}, {}, {}}},
        {"cat > /dev/tcp/h/1", {{"cat"}}, {{"/dev/tcp/h/1"}}},
        {"echo \"a $(rm -r ~/x \"$(id)\") `ls`\" b",
         {{"echo", "a  ", "b"}, {"rm", "-r", "/h/x", ""}, {"id"}, {"ls"}},
         {{}, {}, {}, {}}},
    };
    for (const auto& c : cases) {
        const auto commands = shell_commands(c.text, "/h");
        // Equal sizes are asserted first because the loop below indexes all three lists with the
        // same i.
        ASSERT_EQ(commands.size(), c.words.size()) << c.text;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            EXPECT_EQ(commands[i].words, c.words[i]) << c.text;
            EXPECT_EQ(commands[i].redirects, c.redirects[i]) << c.text;
        }
    }
}

TEST(ShellWords, TheProgramBehindRunnersAndAssignments) {
    // Options that take a value must be skipped together with it: "-u root" is two words, "-E"
    // one, which leads to rm at 9. A runner with nothing behind it gives the number of words, 1
    // for "sudo", so a caller must check the index before using it.
    const std::pair<Words, std::size_t> cases[] = {
        {{"rm", "-rf", "x"}, 0},
        {{"A=1", "B=2", "/bin/rm", "x"}, 2},
        {{"sudo", "-u", "root", "-E", "env", "X=1", "nice", "-n", "5", "rm"}, 9},
        {{"timeout", "-s", "KILL", "10", "xargs", "-I", "{}", "rm"}, 7},
        {{"if", "command", "-v", "x"}, 3},
        {{"sudo"}, 1},
    };
    for (const auto& [words, index] : cases) EXPECT_EQ(program_index(words), index) << words[0];
    EXPECT_EQ(program_name("/usr/bin/rm"), "rm");
}

// Only the exact name HOME expands, and an empty home leaves "~" alone. Normalising works on the
// text, keeps case, and drops a ".." that has nothing left to remove: in "a/../../b" the first
// cancels "a" and the second disappears.
TEST(ShellWords, PathsExpandAndNormalise) {
    EXPECT_EQ(expand_home("~/a", "/h"), "/h/a");
    EXPECT_EQ(expand_home("${HOME}/a", "/h"), "/h/a");
    EXPECT_EQ(expand_home("$HOMES/a", "/h"), "$HOMES/a");
    EXPECT_EQ(expand_home("~", ""), "~");
    EXPECT_EQ(lexically_normal("/a//./b/../c/"), "/a/c");
    EXPECT_EQ(lexically_normal("/../.."), "/");
    EXPECT_EQ(lexically_normal("a/../../b"), "b");
    EXPECT_EQ(lexically_normal("/Home/U"), "/Home/U");
}

}  // namespace
}  // namespace vellumora::agent
