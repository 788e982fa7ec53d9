#pragma once
// A shell command line split the way bash would split it, as far as the guard's word rules need:
// which programs it runs, with which words, on which files. A pattern over the raw text misses
// respellings that the shell reads the same ("-r -f" for "-rf", "${HOME}" for "~", 'ht''tp' for
// "http"); the words after quote removal do not.
//
// This is no full shell parser. It splits at the command separators (";", "&", "|", a line feed,
// "(" and ")"), removes quotes and escapes, decodes $'...' quoting, replaces "~" (at a word's
// start, or after "=" or ":" in an assignment), "~name" of an account, and $HOME and ${HOME}
// (outside single quotes) by the home folder, and keeps the files of redirections apart from the
// words. Every other expansion stays as written, and each word notes what in it only the running
// shell can fix (a glob, a variable, $'...', a substitution, a brace list), with its text as
// written; where a plain $NAME or ${NAME} stands in it, so that a reader that knows what the line
// gave the variable can put its value in.
//
// The command lines that a command carries are read again as commands of their own: command
// substitutions ($(...), `...`, <(...), >(...), also inside double quotes and ${...}), the
// string of "bash -c" (sh, dash, zsh, ksh, ...; su, runuser, flock and script -c; env -S;
// watch), the words of an eval, here-documents and here-strings, find's -exec commands, the
// command of systemd-run, and the commands that ssh, rsync, tar and git take in options
// (ProxyCommand, -e, --to-command, core.sshCommand, ...). Past kMaxShellNesting levels of such
// nesting the split is incomplete.
//
// Pure apart from the account lookup of "~name"; safe from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "guard/paths.hpp"
#include "guard/program_words.hpp"

namespace vellumora::guard {

// What in a word only the running shell can fix.
enum WordUnknown : std::uint8_t {
    kWordGlob = 1 << 0,          // an unquoted *, ?, [...] or extended pattern
    kWordVariable = 1 << 1,      // another parameter (${X:-y}, $1, $@, ~+, "{}")
    kWordAnsiC = 1 << 2,         // $'...' (decoded, but still noted)
    kWordSubstitution = 1 << 3,  // $(...), `...`, $((...)), <(...) or >(...)
    kWordBrace = 1 << 4,         // an unquoted {a,b} or {1..3}
    // $?, $#, $$ and $! (a number) or $- (the shell's flags, letters): a value that names no
    // path, written in the word as it stands.
    kWordNumber = 1 << 5,
    kWordParameter = 1 << 6,  // a plain $NAME or ${NAME}, each in WordNote::parameters
};

// A plain parameter of a word: its name, and where its text ("$f", "${f}") stands in the word and
// in its `raw`, where it is the same.
struct Parameter {
    std::string name;
    std::size_t at = 0;
    std::size_t raw_at = 0;
    std::size_t size = 0;
    bool quoted = false;  // inside double quotes: its value is neither split nor globbed
};

struct WordNote {
    std::uint8_t unknown = 0;  // WordUnknown flags
    std::string raw;           // the word as written, kept when `unknown` is not 0
    // For a redirection: '>' writes the file from its start (">", ">|", "&>"), 'a' appends,
    // '<' reads, 'h' is a here-string; 0 for a word.
    char redirect = 0;
    std::vector<Parameter> parameters;  // in order
};

// How a command is joined to the command after it.
enum class Joint : std::uint8_t {
    End,         // the end of its command line
    And,         // "&&": the next runs only when it succeeded, in the same shell
    Or,          // "||"
    Pipe,        // "|" or "|&"
    Background,  // "&"
    List,        // ";" or a line feed
    Group,       // "(" or ")"
};

struct ShellCommand {
    std::vector<std::string> words;        // quotes and escapes removed, the home expanded
    std::vector<std::string> redirects;    // the files after "<", ">", ">>", "&>" and the like, and
                                           // the text of here-strings
    std::vector<WordNote> word_notes;      // one per word
    std::vector<WordNote> redirect_notes;  // one per redirection
    std::string input;                     // what its here-documents and here-strings hand it
    bool piped = false;  // its standard input is the output of the command before it
    int depth = 0;       // how many command strings or substitutions it stands inside
    // It stands in a quoted here-document handed to a program that reads it as data (cat, tee,
    // ...), not as commands; it is read for the paths and shapes it names all the same.
    bool data = false;
    ProgramStart start;  // program_start(words)
    Joint next = Joint::End;
};

inline constexpr int kMaxShellNesting = 8;

struct ShellSplit {
    std::vector<ShellCommand> commands;  // in order; a carried command follows its carrier
    bool incomplete = false;             // nesting went deeper than kMaxShellNesting
};

// The simple commands of `text`; `home` replaces "~", $HOME and ${HOME} (none when it is empty).
[[nodiscard]] ShellSplit split_shell(std::string_view text, std::string_view home);
// split_shell(text, home).commands.
[[nodiscard]] std::vector<ShellCommand> shell_commands(std::string_view text,
                                                       std::string_view home);

// The words a brace list stands for ("a{b,c}" gives "ab" and "ac", "{1..3}" gives 1, 2 and 3),
// at most 64; the word itself when it holds none. The splitter hands each of them on as a word
// of its own, as bash does.
[[nodiscard]] std::vector<std::string> expand_braces(std::string_view word);

}  // namespace vellumora::guard
