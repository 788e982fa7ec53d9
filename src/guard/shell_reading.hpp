#pragma once
// A command line of the built-in shell tool read once for all the guard's rules: its simple
// commands (shell_words.hpp), the program each runs, whether a folder change comes before it,
// and for every word where it may lead: into the home folder, and whether only the running shell
// can fix it. From these the line says whether it touches the home folder (names a path there,
// or changes into it or into a folder it cannot name) and which of its words, in such a line,
// is a path the guard cannot know: a glob, a variable, $'...', a substitution, a brace list, a
// relative path after a folder change, the operands a runner reads from its input, or inline
// code that may build a path the guard cannot fix.
//
// The line runs in the shell tool's working folder: a relative path before any folder change is
// taken from there, and neither that folder nor what is inside it counts as the home. Paths are
// also followed on disk (at most kMaxLineLookups per line) so that a link made earlier leads
// where it points.
//
// Reads the home folder, the working folder and the file system; safe from any thread, each
// reading used by the thread that made it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "guard/inline_code.hpp"
#include "guard/shell_words.hpp"

namespace vellumora::guard {

// Where a word may lead.
enum WordPlace : std::uint8_t {
    kPlaceHome = 1 << 0,     // at or inside the home folder, as written or through a link
    kPlaceUnknown = 1 << 1,  // only the running shell can fix it
    kPlaceAbove = 1 << 2,    // a folder that holds the home (the root, /home): walked, it leads
                             // there, and relative paths after a change into it can too
};

struct LineCommand {
    const ShellCommand* command = nullptr;
    std::size_t program = 0;         // the program's word; words.size() when there is none
    std::string_view name;           // the program's name, empty when there is none
    bool after_cd = false;           // a folder change comes before it (or its runner's folder)
    bool from_input = false;         // run by xargs or parallel: operands come from its input
    std::optional<InlineCode> code;  // an interpreter's inline code (inline_code.hpp)
    std::vector<std::uint8_t> word_places;      // WordPlace flags, one per word
    std::vector<std::uint8_t> redirect_places;  // one per redirection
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
    // In a line that touches the home: the first word, as written, whose path only the running
    // shell can fix; empty when there is none.
    std::string unknown_word;

    // Whether the absolute, normalised `path` is the home or inside it (the working folder
    // apart).
    [[nodiscard]] bool in_home(std::string_view path) const;

    // The file system's view of the absolute `path`, none past kMaxLineLookups distinct paths.
    // Each folder on the way is looked at once per reading, which its thread alone uses.
    [[nodiscard]] std::optional<OnDisk> on_disk(std::string_view path) const;

  private:
    mutable std::unordered_map<std::string, unsigned> modes;  // lstat's mode by path, 0: none
    mutable std::unordered_map<std::string, OnDisk> walked;
};

inline constexpr std::size_t kMaxLineLookups = 64;

// The reading of `command` with the current home and working folders. The last reading of the
// calling thread is kept for the rest of its round, since each inspector of one check asks for
// the same command; a new round (one per check) reads again, disk included.
[[nodiscard]] std::shared_ptr<const ShellLine> read_shell_line(std::string_view command);
void begin_shell_reading_round();
[[nodiscard]] std::uint64_t reading_round();

// `path` (absolute) with every link resolved; a dangling link is followed to where writing
// through it would create the file, and of a path not there yet the existing folders are
// resolved and the rest taken as written. None when that fails.
[[nodiscard]] std::optional<std::filesystem::path> resolve_links(std::filesystem::path path);

// The name of the built-in shell tool's working folder, in $TMPDIR (else /tmp).
inline constexpr std::string_view kShellWorkFolderName = "vellumora_orchestrate";

// The shell tool's working folder ($TMPDIR, else /tmp, with kShellWorkFolderName).
[[nodiscard]] std::string shell_working_folder();

// The starting points of find (`words[program]`): the words after its leading options, up to
// its first expression word.
[[nodiscard]] std::vector<std::size_t> find_starting_points(const std::vector<std::string>& words,
                                                            std::size_t program);

// Whether the normalised `path` is `folder` or lies inside it.
[[nodiscard]] bool at_or_inside(std::string_view path, std::string_view folder);

// The characters that end a path inside a shell word: an option's "=", a curl "@file", the
// quotes and brackets of inline code, a host's ":".
inline constexpr std::string_view kPathDelimiters = " \t\n'\"`=,:;@()[]{}<>|&";

}  // namespace vellumora::guard
