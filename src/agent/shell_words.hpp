#pragma once
// A shell command line split the way bash would split it, as far as the guard's word rules need:
// which programs it runs, with which words, on which files. A pattern over the raw text misses
// respellings that the shell reads the same ("-r -f" for "-rf", "${HOME}" for "~", 'ht''tp' for
// "http"); the words after quote removal do not.
//
// This is no full shell parser. It splits at the command separators (";", "&", "|", a line feed,
// "(", ")", a back quote, "$(", "<(" and ">("), removes quotes and escapes, replaces "~" at a
// word's start and $HOME and ${HOME} (outside single quotes) by the home folder, and keeps the
// files of redirections apart from the words. A "bash -c" (or sh, dash, zsh, ksh) string, the
// words of an eval and a command substitution inside double quotes are read again as commands of
// their own. Other expansions stay as written.
//
// Pure; safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::agent {

struct ShellCommand {
    std::vector<std::string> words;      // quotes and escapes removed, the home expanded
    std::vector<std::string> redirects;  // the files after "<", ">", ">>", "&>" and the like
};

// The simple commands of `text`, in order; `home` replaces "~", $HOME and ${HOME} (none when it
// is empty).
[[nodiscard]] std::vector<ShellCommand> shell_commands(std::string_view text,
                                                       std::string_view home);

// The position of the program in `words`: after variable assignments, the reserved words that
// open a compound command, and the programs that run another one (sudo, env, nohup, xargs, ...)
// with their options. words.size() when there is none.
[[nodiscard]] std::size_t program_index(const std::vector<std::string>& words);

// The last path component of a program word ("/usr/bin/rm" gives "rm").
[[nodiscard]] std::string_view program_name(std::string_view word);

// `path` with "~" at its start and $HOME or ${HOME} at its start replaced by `home`.
[[nodiscard]] std::string expand_home(std::string_view path, std::string_view home);

// `path` split at "/", empty segments and "." dropped, ".." dropping the segment before it (never
// climbing above the start), joined again behind "/" when `path` began with one. Letter case is
// kept.
[[nodiscard]] std::string lexically_normal(std::string_view path);

}  // namespace vellumora::agent
