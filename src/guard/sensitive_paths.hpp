#pragma once
// How a path is judged against the places of the policy (guard/protected_places): each place
// is a marker, a name wherever it stands. A folder's marker matches the folder, with or without
// its "/", and anything inside it; a file's matches at a path's end; a wildcard in a marker
// stands for any run of characters within its segment. Paths are matched lower-cased, and a path
// below a folder that an XDG variable moved is judged as the path below the home it stands for.
//
// Beside the text, a path is judged by the file it is: a second hard link to a file of the
// home's places matches no marker, so a regular file with more than one link is looked for
// among them.
//
// Pure apart from the hard-link search and the glob's look at the folders it goes through, which
// read the file system, and the XDG variables it reads; safe from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellumora::guard {

// Whether the lower-cased `path` matches a marker: one that reads ask, or any when `writing`.
[[nodiscard]] bool sensitive(std::string_view lowered, bool writing = true);

// Where, in the lower-cased absolute `lowered_folder`, a marker that reaches into a path below
// it can begin: a path below the folder is judged alike from there on (a "/" of the folder, or
// its start), so a caller that judges many paths below one deep folder holds only that part.
[[nodiscard]] std::size_t judged_from(std::string_view lowered_folder);

// Whether a piece of a shell word may name a marked path at all (a cheap look before the
// markers are tried): it holds a segment that starts with ".", a "~" or "$", a character beyond
// ASCII, or the first name of a marker that does not start with "." (etc, var, Library, share,
// snap, Maildir, com.vellumora.player, ...).
[[nodiscard]] bool may_be_sensitive(std::string_view piece);

// Whether the glob `pattern` (an absolute path whose segments may hold *, ? and [...]) can
// name a marked path: a segment's pattern is matched against a marker's segment, and reaches a
// hidden one only when it starts with "." itself or `dotglob` holds (the line sets dotglob or
// GLOBIGNORE). A "**" segment can stand for anything. A marker none of whose names is hidden
// (com.vellumora.player, Library/LaunchAgents, /etc/profile) is reached through a wildcard only
// where the folders before it hold its names, in any letter case: ~/Documents/* names no marked
// file unless ~/Documents holds com.vellumora.player. Reads those folders.
[[nodiscard]] bool glob_may_be_sensitive(std::string_view pattern, bool dotglob, bool writing);

// The marked file in the home folder (or the program's data folder) that `path` is another
// name of: only a regular file with more than one link can be; each place is searched without
// following links, and the search gives up after kMaxLinkSearchEntries entries.
[[nodiscard]] std::optional<std::filesystem::path> hard_link_target(
    const std::filesystem::path& path);

inline constexpr std::size_t kMaxLinkSearchEntries = 20000;

// Whether reading the lower-cased `path` asks where no sandbox stands between the reader and
// the file (a file tool's read): a marker that reads ask, or a place a contained command sees
// empty (a history), since nothing hides it here.
[[nodiscard]] bool sensitive_to_read_uncontained(std::string_view lowered);

// The marked file a file tool's path opens for reading or `writing`, judged by its text
// (`normal`, shown with its letter case as written), then by where its links lead (`written`
// resolved as the tool resolves it), then by the file it is.
[[nodiscard]] std::optional<std::string> sensitive_target(std::string_view normal,
                                                          std::string_view written, bool writing);

}  // namespace vellumora::guard
