#pragma once
// Paths as the guard reads them: normalised by their text, the home folder expanded, the shell
// tool's working folder, where links lead, and how a reason shows a path.
//
// Reads the environment (HOME, TMPDIR) and, for links, the file system; safe from any thread.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellumora::guard {

// The name of the built-in shell tool's working folder, in $TMPDIR (else /tmp).
inline constexpr std::string_view kShellWorkFolderName = "vellumora_orchestrate";

// The shell tool's working folder ($TMPDIR, else /tmp, with kShellWorkFolderName), normalised.
[[nodiscard]] std::string shell_working_folder();

// The home folder, normalised; empty when it is unknown or the root.
[[nodiscard]] std::string guard_home();

// The length of "$HOME" or "${HOME}" at the start of `s`; 0 when neither stands there.
[[nodiscard]] std::size_t home_variable_length(std::string_view s);

// `path` with "~" at its start and $HOME or ${HOME} at its start replaced by `home`.
[[nodiscard]] std::string expand_home(std::string_view path, std::string_view home);

// `path` split at "/", empty segments and "." dropped, ".." dropping the segment before it (never
// climbing above the start), joined again behind "/" when `path` began with one. Letter case is
// kept.
[[nodiscard]] std::string lexically_normal(std::string_view path);

// lexically_normal(folder + "/" + relative) for a normalised absolute `folder`: a `relative` of
// plain names (no ".", ".." or empty segment) is joined to it as it is, without reading the
// folder's segments again.
[[nodiscard]] std::string in_folder(std::string_view folder, std::string_view relative);

// Whether `relative` is a relative path of plain names: no ".", ".." or empty segment.
[[nodiscard]] bool plain_relative(std::string_view relative);

// lexically_normal with one "/" in front: how the sensitive-path rules read a path's text.
[[nodiscard]] std::string rooted(std::string_view path);

// Whether the normalised `path` is `folder` or lies inside it.
[[nodiscard]] bool at_or_inside(std::string_view path, std::string_view folder);

// The absolute, normalised `path` as a reason shows it: "~/..." inside `home`.
[[nodiscard]] std::string shown_path(std::string_view path, std::string_view home);

// `path` (absolute) with every link resolved; a dangling link is followed to where writing
// through it would create the file, and of a path not there yet the existing folders are
// resolved and the rest taken as written. None when that fails.
[[nodiscard]] std::optional<std::filesystem::path> resolve_links(std::filesystem::path path);

// The file the file tools open for `path`: relative to the program's current folder, "~" not
// expanded, every link resolved; for a file that is not there yet its folder resolved (a
// dangling link leads to its target). None when no folder of it exists.
[[nodiscard]] std::optional<std::filesystem::path> resolve_tool_path(std::string_view path);

// Where a file tool's `path` leads when a link on its way takes it elsewhere than its text says.
struct LinkedTarget {
    std::string shown;  // the file it opens, as a reason shows a path ("~/Documents/x.txt")
    // `path` names a place in the shell tool's working folder, where a contained command may
    // have made the link without asking.
    bool in_working_folder = false;
};

// The linked target of `path`: none when it opens the file its text names, with the links of
// the home and the working folder themselves taken as they are (or when no folder of it exists).
[[nodiscard]] std::optional<LinkedTarget> linked_tool_target(std::string_view path);

}  // namespace vellumora::guard
