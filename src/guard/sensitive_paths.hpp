#pragma once
// The files that hold credentials or run on their own, and how a path is judged against them.
// Each marker is a row with a command that asks because of it and a near miss that runs. A
// marker ending in "/" matches the folder it names, with or without its "/", and anything
// inside it; any other marker matches at a path's end. Paths are matched lower-cased.
//
// Beside the text, a path is judged by the file it is: a second hard link to one of the
// markers' files in the home folder matches no marker, so a regular file with more than one
// link is looked for among them (the same table gives their places).
//
// Pure apart from the hard-link search and the glob's look at the folders it goes through, which
// read the file system; safe from any thread.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vellumora::guard {

struct Marker {
    std::string_view marker;
    std::string_view asks;  // a command that asks because of it
    std::string_view runs;  // a near miss that runs
    // Reading it asks as well as writing it. Desktop entries are public: only writing one asks.
    bool reads = true;
    // Where its file lies in the home folder, for the hard-link search: empty when that is the
    // marker without its slashes, "-" when it names no one place there.
    std::string_view place = {};
};

[[nodiscard]] std::span<const Marker> sensitive_markers();

// Whether the lower-cased `path` matches a marker: one that reads ask, or any when `writing`.
[[nodiscard]] bool sensitive(std::string_view lowered, bool writing = true);

// Whether a piece of a shell word may name a marked path at all (a cheap look before the
// markers are tried): it holds a segment that starts with ".", a "~" or "$", or names /etc,
// /var, Library, share or com.vellumora.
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

// The marked file a file tool's path opens, judged by its text (`normal`, shown with its letter
// case as written), then by where its links lead (`written` resolved as the tool resolves it),
// then by the file it is.
[[nodiscard]] std::optional<std::string> sensitive_target(std::string_view normal,
                                                          std::string_view written);

}  // namespace vellumora::guard
