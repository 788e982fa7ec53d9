#pragma once
// What the table of programs (guard/programs.hpp) says of the words of one simple command: where
// its program stands behind the runners and assignments before it, and the command lines and
// commands it carries in its words (a shell's "-c" string, su -c, find's -exec, ssh's
// ProxyCommand, git's -c core.pager, gdb's -ex 'shell ...', vim's -c ':!...', sqlite3's
// '.shell ...', ...), each read by its row's `carry` and `carry_options`.
//
// The lexer (guard/shell_words.hpp) asks this for every command it splits, and reads what a
// command carries as commands of their own.
//
// Pure; safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::guard {

struct ProgramStart {
    std::size_t index = 0;         // the program's word, as program_index
    bool from_input = false;       // run by xargs or parallel: more operands come from its input
    std::size_t folder = 0;        // the word of a runner's folder (env -C, sudo -D); 0: none
    std::size_t command_line = 0;  // the word of a runner's command line (env -S); 0: none
};

// The position of the program in `words`: after variable assignments, the reserved words that
// open a compound command, and the programs that run another one (sudo, env, nohup, xargs,
// busybox, npx, ...) with their options. words.size() when there is none.
[[nodiscard]] ProgramStart program_start(const std::vector<std::string>& words);
[[nodiscard]] std::size_t program_index(const std::vector<std::string>& words);

// Whether `word` assigns a variable ("NAME=value", "NAME+=value").
[[nodiscard]] bool is_assignment(std::string_view word);

// Whether the program of `words` runs what it reads on its input: a shell, an interpreter, a
// scheduler or a remote shell.
[[nodiscard]] bool reads_code(const std::vector<std::string>& words);

// A run of a command's words that is a command of its own: find's -exec ... ; and
// systemd-run's command.
struct CarriedPart {
    std::size_t from = 0;  // its first word
    std::size_t to = 0;    // past its last word
    bool found = false;    // its words holding "{}" stand for the files find found
};

struct Carried {
    std::vector<std::string> lines;  // command lines to read as text
    std::vector<CarriedPart> parts;
};

// What the command of `words`, whose program `start` names, carries.
[[nodiscard]] Carried carried_by(const std::vector<std::string>& words, const ProgramStart& start);

}  // namespace vellumora::guard
