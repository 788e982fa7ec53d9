#pragma once
// A command line of the built-in shell tool read once for all the guard's rules: its simple
// commands (shell_words.hpp), each command's options by its program's row (options.hpp), the
// folder each runs in, and for every word where it may lead and what the program does with it.
//
// The folder: the line starts in the shell tool's working folder; "cd", "pushd" and "chdir" to a
// folder the guard can fix move the rest of the line there (a bare "cd" to the home), a runner's
// folder option (env -C, sudo -D) the whole command, and a program's folder options (git -C,
// make --directory, each taken in the folder before it) the words after them; a row whose folder
// option moves only its operands (tar -C) leaves its options' values (tar's archive) in the
// folder it started in. A folder change the guard cannot fix (popd, a variable), and a folder
// deeper than kMaxFolderBytes, leave the folder unknown.
//
// Values the line itself fixes are put into the words that use them: $OLDPWD, and "cd -", after a
// change of folder joined to them by "&&"; a for loop's variable over one word (a glob of a
// fixed folder, or a fixed word) in its own body, quoted where the word is a glob, unless the
// line may set it elsewhere; and $?, $#, $$, $! and $-, which stand for digits or letters (a
// glob of those where a path is judged). Any other variable ($_ among them) stays one only the
// running shell can fix.
//
// A word's path: as written when absolute or led by "~", $HOME or ${HOME}; else taken in the
// folder its command runs in. A glob leads to its fixed folder: a "*" or "?" does not match a
// hidden name unless its segment starts with "." or the line sets dotglob or GLOBIGNORE, so a
// glob is a path the guard cannot know only when it can name a marked file. Paths are also
// followed on disk (at most kMaxLineLookups per line), so that a link made earlier leads where it
// points.
//
// From these the line says whether it touches the home folder (names a path there, changes into
// it, or into a folder it cannot name) and which of its words, in such a line, is a path the
// guard cannot know (a variable, $'...', a substitution, a brace list, a glob that can name a
// marked file, a relative path after an unknown folder change, the operands a runner reads from
// its input, inline code that may build a path); and what each command writes, deletes or
// moves, and where a build tool builds.
//
// Reads the home folder, the working folder and the file system; safe from any thread, each
// reading used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "guard/command_text.hpp"
#include "guard/inline_code.hpp"
#include "guard/options.hpp"
#include "guard/shell_words.hpp"

namespace vellumora::guard {

// Where a word may lead.
enum WordPlace : std::uint8_t {
    kPlaceHome = 1 << 0,     // at or inside the home folder, as written or through a link
    kPlaceUnknown = 1 << 1,  // only the running shell can fix it
    kPlaceAbove = 1 << 2,    // a folder that holds the home (the root, /home): walked, it leads
                             // there, and relative paths after a change into it can too
};

// What a command does with a word.
enum class Access : std::uint8_t {
    None,    // no path: the program's name, a subcommand
    Reads,   // read, or used in a way the guard does not know
    Names,   // only its name or what a folder holds is read (ls, du, stat)
    Writes,  // written, created or changed
};

// What a command does to a path it changes.
enum class Deed : std::uint8_t { Writes, Deletes, Moves };

struct Changed {
    std::string path;  // absolute, normalised
    Deed deed = Deed::Writes;
};

// A program's folder option: the folder the words after it are taken in.
struct FolderMove {
    std::size_t word = 0;  // the option's value word
    std::optional<std::string> before;
    std::optional<std::string> after;
};

struct LineCommand {
    const ShellCommand* command = nullptr;
    std::size_t program = 0;            // the program's word; words.size() when there is none
    std::string_view name;              // the program's name, empty when there is none
    OptionReading options;              // its words read by its program's row
    bool after_cd = false;              // it runs in a folder a change of folder named
    bool from_input = false;            // run by xargs or parallel: operands come from its input
    std::optional<std::string> folder;  // where it runs; none when only the shell knows
    std::optional<std::string> started_in;  // where it starts: its runner's folder, or the line's
    std::vector<FolderMove> moves;          // its folder options, in order
    std::optional<InlineCode> code;         // an interpreter's inline code (inline_code.hpp)
    std::vector<std::uint8_t> word_places;  // WordPlace flags, one per word
    std::vector<std::uint8_t> redirect_places;  // one per redirection
    std::vector<Access> word_access;            // one per word
    std::vector<Changed> changed;  // what it writes, deletes or moves, where the guard can fix it
    std::optional<std::string> builds_in;  // a build tool's folder
};

// What the file system says of a path: whether a link stands on the way (and where the whole
// path then leads), and whether it is a regular file with more than one name.
struct OnDisk {
    bool linked = false;
    std::string resolved;  // the path with its links resolved, when `linked`
    bool hard_linked = false;
};

struct ShellLine {
    ShellSplit split;
    std::vector<LineCommand> commands;  // one per split command, in the same order
    std::string home;  // the home folder, normalised; empty when unknown or the root
    std::string work;  // the shell tool's working folder, normalised
    bool touches_home = false;
    bool dotglob = false;  // the line lets a glob match hidden names
    // In a line that touches the home: the first word, as written, whose path only the running
    // shell can fix; empty when there is none.
    std::string unknown_word;

    // Whether the absolute, normalised `path` is the home or inside it (the working folder
    // apart).
    [[nodiscard]] bool in_home(std::string_view path) const;

    // The file system's view of the absolute `path`, none past kMaxLineLookups distinct paths.
    // Each folder on the way is looked at once per reading.
    [[nodiscard]] std::optional<OnDisk> on_disk(std::string_view path) const;

    ShellLine() = default;
    ShellLine(const ShellLine&) = delete;
    ShellLine& operator=(const ShellLine&) = delete;

  private:
    mutable std::unordered_map<std::string, unsigned> modes;  // lstat's mode by path, 0: none
    mutable std::unordered_map<std::string, OnDisk> walked;
};

inline constexpr std::size_t kMaxLineLookups = 64;

// A command of the built-in shell tool read once for every inspector of one check: its text for
// the patterns and its line for the word rules. Made anew for each check, since what the disk
// says may have changed since the last.
struct CommandReading {
    explicit CommandReading(std::string_view command) : command(command), text(this->command) {}
    CommandReading(const CommandReading&) = delete;
    CommandReading& operator=(const CommandReading&) = delete;
    std::string command;
    CommandText text;  // views `command`
    ShellLine line;
};

// The reading of `command` with the current home and working folders.
[[nodiscard]] std::shared_ptr<const CommandReading> read_command(std::string_view command);

// The line alone, for `home` and `work` (normalised; `home` empty when there is none).
void read_line(std::string_view command, std::string home, std::string work, ShellLine& out);

// The folder word `k` of a command is taken in: a folder option's value in the folder before it;
// an option's value where the command started when its row's folder option moves its operands
// only; any other word in the folder of the last folder option before it.
[[nodiscard]] const std::optional<std::string>& folder_of_word(const LineCommand& lc,
                                                               std::size_t k);

// A folder change to a folder longer than the system's path limit is taken as unknown: every
// later word is taken in the folder, so past it the cost of a line of changes would grow with
// the square of the line.
inline constexpr std::size_t kMaxFolderBytes = 4096;

// Whether a write of a command's row applies, by the options given.
[[nodiscard]] bool write_applies(const OptionReading& r, const Write& w);
// A word a write names, and the path's text in it (an option's value may be joined to it).
struct Target {
    std::size_t word = 0;
    std::string_view text;
};
// The words a write names; none for a Folder write, which names a folder.
[[nodiscard]] std::vector<Target> write_targets(const OptionReading& r, const Write& w);
// The destination word of a copy or move: the value of -t, else the last of several operands;
// std::string_view::npos when there is none.
[[nodiscard]] std::size_t destination_word(const OptionReading& r);

// The characters that end a path inside a shell word: an option's "=", a curl "@file", the
// quotes and brackets of inline code, a host's ":".
inline constexpr std::string_view kPathDelimiters = " \t\n'\"`=,:;@()[]{}<>|&";

}  // namespace vellumora::guard
