#pragma once
// The include layering of src/: which folders the files of each folder may include, read from a
// small table, and the check of a source tree against it.
//
// The table has one line per folder of src/, "folder: other folders it includes", with '#'
// starting a comment. A folder is a top-level folder of src/ ("media") or a nested one that has a
// line of its own ("host/gtk"); a file belongs to the longest folder with a line that holds it, so
// src/platform/linux/ is part of platform and src/host/gtk/ is not part of host. A file may always
// include headers of its own folder. The table must be free of cycles, so no two folders can
// include each other, and without slack: each line names exactly the folders that some file of
// its folder includes, so the table says what every folder stands on.
//
// Only quoted includes (#include "...") are checked: the project's own headers are included that
// way, relative to src/ or, for a header beside the file, by its bare name. Standard and
// third-party headers use angle brackets and are not looked at. Nothing here writes a file; one
// thread at a time.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::layering {

// The one file allowed at the root of src/. Its includes are held to the line of core.
inline constexpr std::string_view kRootFile = "pch.hpp";
inline constexpr std::string_view kRootFileFolder = "core";
// A table line "cycle: a/x a/y a/z" names a group of modules of one folder that include each
// other and are still allowed to: its exact members. The check passes over a group whose members
// are those of its line, and fails when a module joins it, leaves it, when it splits or joins
// another, and when it is gone, so the list only shrinks.
inline constexpr std::string_view kKnownCycle = "cycle";

// A listed group of modules that include each other, and the 1-based line that lists it.
struct KnownCycle {
    std::set<std::string> members;
    std::size_t line = 0;
};

struct Table {
    // folder -> the other folders its files may include
    std::map<std::string, std::set<std::string>> allowed;
    // the known module cycles, in the order of their lines
    std::vector<KnownCycle> known_cycles;
    // folder -> the 1-based line of the table that gives it
    std::map<std::string, std::size_t> line;
    // what problems about the table call it
    std::string name;
};

// One finding: `file` as the check names it ("src/core/paths.cpp", or the table's name), the
// 1-based `line` (0 when the finding is about the file as a whole) and what is wrong.
struct Problem {
    std::string file;
    std::size_t line = 0;
    std::string text;
    auto operator<=>(const Problem&) const = default;
};

// "file:line: text", or "file: text" for line 0.
[[nodiscard]] std::string to_string(const Problem& p);

// Reads the table text; `name` is what problems call it. Refused with every problem found: a line
// without ':', a folder with two lines, a folder named on the right that has no line of its own,
// a cycle ("a -> b -> a"), and a known cycle's line that lists fewer than two modules, a word
// that is no module ("folder/name"), or a module that a line lists already.
[[nodiscard]] std::expected<Table, std::vector<Problem>> parse_table(std::string_view text,
                                                                     std::string_view name);

struct Report {
    std::size_t files = 0;          // source files read
    std::vector<Problem> problems;  // ordered by file, then line
};

// Checks every source file (.hpp, .cpp, .h, .cc, .inl) below `src`: each quoted include against
// the line of the file's folder, and that folder for a line of its own; the root of `src` for any
// file but pch.hpp; and every line of the table for a folder it allows that no file of its folder
// includes ("{table}:{line}: media allows notes, which no file of media includes"); and the modules
// of each folder (a file's path without its extension, so a header and its source are one) for a
// group that includes each other, directly or around a circle: one problem per unlisted group,
// at the include that starts its shortest circle ("src/agent/guard.cpp:12: the modules include
// each other in a cycle: agent/guard -> agent/repetition -> agent/guard"), one per module that
// joined a listed group, at the include that starts its shortest circle through the group
// ("src/app/frame.cpp:3: app/frame joins the known cycle of layers.txt:80: app/frame -> app/app
// -> app/frame"), and one at the line of a listed group whose members left it, that split,
// joined another or is gone. Entries whose
// name starts with '.' (local settings such as src/.env) are passed over. Files are named
// "src/..." relative to `src`.
[[nodiscard]] Report check_tree(const std::filesystem::path& src, const Table& table);

// Holds a Markdown copy of the table to it: the rows "| folder | a, b |" (a row whose second cell
// is "—" names no folder) must give every folder of the table, in the table's order, with exactly
// its folders. Each difference is one problem named "{name}:{line}" ("{name}:{line}: agent
// lacks db, platform", "{name}: no row for notes"). Header and divider rows are passed over.
[[nodiscard]] std::vector<Problem> check_copy(std::string_view markdown, std::string_view name,
                                              const Table& table);

}  // namespace vellumora::layering
