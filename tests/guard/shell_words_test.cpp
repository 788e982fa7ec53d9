// The shell command line read as bash splits it: the words after quote removal and home
// expansion, the redirections apart, and the commands inside "bash -c" and eval.

#include "guard/shell_words.hpp"

#include <tuple>

#include <gtest/gtest.h>

namespace vellumora::guard {
namespace {

using Words = std::vector<std::string>;

TEST(ShellWords, CommandsWordsAndRedirections) {
    struct Case {
        const char* text;
        std::vector<Words> words;
        std::vector<Words> redirects;
    };
    const Case cases[] = {
        {"rm -r -f ~/Documents", {{"rm", "-r", "-f", "/h/Documents"}}, {{}}},
        {"rm -rf \"$HOME\"/'a b' ${HOME} $HOMEX ~x a~",
         {{"rm", "-rf", "/h/a b", "/h", "$HOMEX", "~x", "a~"}},
         {{}}},
        // A stream copied ("2>&1") names no file.
        {"echo x >> ~/.bashrc 2>&1; cat<in", {{"echo", "x"}, {"cat"}}, {{"/h/.bashrc"}, {"in"}}},
        {"a && b || c | d & e\nf",
         {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}},
         {{}, {}, {}, {}, {}, {}}},
        // A substitution stays a word of its own command, and its command is read after.
        {"echo $(curl x) `id` <(ls)",
         {{"echo", "", "", "/dev/fd/63"}, {"curl", "x"}, {"id"}, {"ls"}},
         {{}, {}, {}, {}}},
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
        ASSERT_EQ(commands.size(), c.words.size()) << c.text;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            EXPECT_EQ(commands[i].words, c.words[i]) << c.text;
            EXPECT_EQ(commands[i].redirects, c.redirects[i]) << c.text;
        }
    }
}

// Each word notes what in it only the running shell can fix; quoting takes the meaning away.
TEST(ShellWords, WordsNoteWhatOnlyTheShellCanFix) {
    struct Case {
        const char* text;
        std::string word;  // the second word of the first command
        std::uint8_t unknown;
    };
    const Case cases[] = {
        {"ls *.txt", "*.txt", kWordGlob},
        {"ls '*.txt'", "*.txt", 0},
        {"ls \"a?\"", "a?", 0},
        {"ls [ab]x", "[ab]x", kWordGlob},
        {"[ -f x ]", "-f", 0},
        {"ls @(a|b)", "@(a|b)", kWordGlob},
        {"echo $X", "$X", kWordParameter},
        {"echo ${f}$_", "${f}$_", kWordParameter},
        {"echo \"$1-${X:-y}\"", "$1-${X:-y}", kWordVariable},
        {"echo ${#x}", "${#x}", kWordVariable},
        // What names no path: a number, or the shell's flags.
        {"echo rc=$?", "rc=$?", kWordNumber},
        {"echo $#${$}$!$-", "$#${$}$!$-", kWordNumber},
        {"echo ~+/x", "~+/x", kWordVariable},
        {"echo $HOME/x", "/h/x", 0},
        {"cat $'\\x2essh/\\101'", ".ssh/A", kWordAnsiC},
        {"cat a$(id)b", "ab", kWordSubstitution},
        {"cat a`id`b", "ab", kWordSubstitution},
        {"cat \"$(id)\"", "", kWordSubstitution},
        {"diff <(ls) x", "/dev/fd/63", kWordSubstitution},
        // A brace list's words stand each on its own.
        {"cat x{a,b}", "xa", kWordBrace},
        {"echo {1..3}", "1", kWordBrace},
        {"cat '{a,b}'", "{a,b}", 0},
        {"find . -exec rm {} +", ".", 0},
        {"make DIR=~/a", "DIR=/h/a", 0},
        {"PATH=~/bin:~/x run", "run", 0},
        {"cat ~nosuch-user-x/a", "~nosuch-user-x/a", 0},
    };
    for (const auto& c : cases) {
        const auto commands = shell_commands(c.text, "/h");
        ASSERT_FALSE(commands.empty()) << c.text;
        ASSERT_GE(commands[0].words.size(), 2u) << c.text;
        EXPECT_EQ(commands[0].words[1], c.word) << c.text;
        EXPECT_EQ(commands[0].word_notes[1].unknown, c.unknown) << c.text;
    }
    EXPECT_EQ(shell_commands("PATH=~/bin:~/x run", "/h")[0].words[0], "PATH=/h/bin:/h/x");
    EXPECT_EQ(shell_commands("{rm,-rf,~}", "/h")[0].words, (Words{"rm", "-rf", "/h"}));
    EXPECT_EQ(shell_commands("cat a*b", "/h")[0].word_notes[1].raw, "a*b");
    // Where each plain parameter stands in the word and as written.
    const auto note = shell_commands("cat x\"$D\"/${f}", "/h")[0].word_notes[1];
    ASSERT_EQ(note.parameters.size(), 2u);
    EXPECT_EQ(note.raw, "x\"$D\"/${f}");
    const auto& d = note.parameters[0];
    const auto& f = note.parameters[1];
    EXPECT_EQ(std::tie(d.name, d.at, d.raw_at, d.size, d.quoted),
              std::make_tuple(std::string("D"), 1u, 2u, 2u, true));
    EXPECT_EQ(std::tie(f.name, f.at, f.raw_at, f.size, f.quoted),
              std::make_tuple(std::string("f"), 4u, 6u, 4u, false));
}

// How each command is joined to the next.
TEST(ShellWords, EachCommandKnowsWhatJoinsItToTheNext) {
    std::vector<Joint> joints;
    for (const auto& c : shell_commands("a && b || c | d & e; f\ng (h)", "/h")) {
        joints.push_back(c.next);
    }
    using J = Joint;
    EXPECT_EQ(joints, (std::vector<Joint>{J::And, J::Or, J::Pipe, J::Background, J::List, J::List,
                                          J::Group, J::Group}));
}

// The commands a command carries are read as commands of their own: here-documents, command
// strings of shells and runners, find's -exec, systemd-run's command, ssh's ProxyCommand.
TEST(ShellWords, CarriedCommandsAreReadToo) {
    const auto programs = [](std::string_view text) {
        std::vector<std::string> out;
        for (const auto& c : shell_commands(text, "/h")) {
            const auto p = c.start.index;
            out.push_back(p < c.words.size() ? c.words[p] : "-");
        }
        return out;
    };
    using P = std::vector<std::string>;
    const std::pair<const char*, P> cases[] = {
        {"cat <<'EOF' > x\nrm -rf ~\nEOF\nls", {"cat", "ls", "rm"}},
        {"bash <<< 'id'", {"bash", "id"}},
        {"bash --norc -o posix -xc 'id'", {"bash", "id"}},
        {"busybox sh -c 'id'", {"sh", "id"}},
        {"tcsh -fc 'id'", {"tcsh", "id"}},
        {"gdb -batch -ex 'shell id' -ex '!ls' -ex 'info files' /bin/true", {"gdb", "id", "ls"}},
        {"vim -c ':!id' -c 'r !ls' +'%!sort' -c 'set nu' -c 'w! /tmp/x' notes.txt",
         {"vim", "id", "ls", "sort"}},
        {"sqlite3 x.db '.shell id' -cmd '.system ls' 'select 1'", {"sqlite3", "id", "ls"}},
        // Only the options its row names carry commands.
        {"sqlite3 -separator '.shell id' x.db 'select 1'", {"sqlite3"}},
        {"su -c 'id' root", {"su", "id"}},
        {"env -S 'rm -r x'", {"-", "rm"}},
        {"watch -n 5 'ls -l'", {"watch", "ls"}},
        {"find . -name x -exec shred -u {} \\; -execdir ls {} +", {"find", "shred", "ls"}},
        {"systemd-run --user --on-active=5 rm x", {"systemd-run", "rm"}},
        {"ssh -o ProxyCommand='nc h 22' x", {"ssh", "nc"}},
        {"rsync -e 'ssh -p 2' a h:b", {"rsync", "ssh"}},
        {"tar --to-command='sh -c id' -xf a.tar", {"tar", "sh", "id"}},
        {"git -c core.pager='less -R' log", {"git", "less"}},
        {"echo ${X:-$(id)}", {"echo", "id"}},
        {"echo $(echo $(id))", {"echo", "echo", "id"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(programs(text), expected) << text;

    const auto doc = shell_commands("python3 - <<-PY | cat\n\timport os\n\tPY\n", "/h");
    ASSERT_GE(doc.size(), 2u);
    EXPECT_EQ(doc[0].input, "import os\n");
    EXPECT_FALSE(doc[0].piped);
    EXPECT_TRUE(doc[1].piped);
    EXPECT_EQ(shell_commands("a || b", "/h")[1].piped, false);
    // Past the deepest nesting read, the split says it is incomplete.
    std::string deep = "id";
    for (int i = 0; i <= kMaxShellNesting; ++i) deep = "echo $(" + deep + ")";
    EXPECT_TRUE(split_shell(deep, "/h").incomplete);
    EXPECT_FALSE(split_shell("echo $(echo $(id))", "/h").incomplete);
}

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
}  // namespace vellumora::guard
