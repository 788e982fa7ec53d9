#pragma once
// What a contained shell command sees of the disk, by the policy of guard/protected_places: the
// home's layout as this run has it (the home, the folders the XDG variables moved, the learner's
// usual folders), and whether a file an uncontained reader opens is one the sandbox would hide.
// The shell sandbox (agent/shell_sandbox) builds its plan from the same decisions, so a file tool
// asks exactly where a contained command would find a place empty.
//
// Reads the environment and the file system; safe from any thread.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guard/protected_places.hpp"

namespace vellumora::guard {

// The home as this run lays it out. Paths are absolute and lexically normal, each as its
// variable gives it and again with its links resolved.
struct HomeLayout {
    std::filesystem::path home;
    // The folder each XDG variable names, by kXdgFolders' order; empty where it is unset, not
    // absolute, or the home's own default.
    std::array<std::filesystem::path, std::size(kXdgFolders)> xdg{};
    // The learner's usual folders: kUsualFolders and the desktop's own names for its documents,
    // downloads and desktop folders (user-dirs.dirs), each below the home.
    std::vector<std::filesystem::path> usual{};
};

// The layout of this run, from HOME, the XDG variables and user-dirs.dirs; `resolve`: with every
// link of the folders resolved. An empty home where HOME is unknown or the root.
[[nodiscard]] HomeLayout home_layout(bool resolve);

// The usual folders that the user-dirs.dirs `text` names below `home` (XDG_DOCUMENTS_DIR,
// XDG_DOWNLOAD_DIR, XDG_DESKTOP_DIR; "$HOME/..." or absolute), beside kUsualFolders.
[[nodiscard]] std::vector<std::filesystem::path> usual_folders(const std::filesystem::path& home,
                                                               std::string_view user_dirs);

// The path below the home's default layout that the absolute, normal `path` stands for: below
// the home, or below a moved XDG folder as below its default ("$XDG_CONFIG_HOME/gh" as
// ".config/gh"); "" for the home itself; none outside the home and those folders.
[[nodiscard]] std::optional<std::string> below_home(const HomeLayout& layout,
                                                    const std::filesystem::path& path);

// Whether the file at `path` is a key or vault file the sandbox hides by its kind: it lies at the
// home's top or directly in a usual folder, and its name is of a KeyFileKind (for a kind that
// needs it, its text holds a private key line; the file's first 64 KiB are read).
[[nodiscard]] const KeyFileKind* key_file_at(const HomeLayout& layout,
                                             const std::filesystem::path& path);

// Whether `text` (at most its first 64 KiB) read from a file holds a private key line.
[[nodiscard]] bool file_holds_private_key_line(const std::filesystem::path& path);

// When the program runs as root: whether `path` lies below a folder of kSystemStateFolders where
// an entry on the way (the folder itself included, "/home" but the other users' homes in it) may
// not be read by others (a folder, or a file with something in it), or a folder on the way may
// not be searched by them. A path in `home` or on the way to it is never one.
[[nodiscard]] bool owner_only(const std::filesystem::path& path, const std::filesystem::path& home);

// Why a contained command would not see what an uncontained reader finds at the absolute,
// normal `path` (a file tool's read, whose links the caller resolved):
enum class ContainedHides : std::uint8_t {
    ApplicationData,  // application state of the home that no shown place holds
    KeyFile,          // a key or vault file at the home's top or in a usual folder
    OwnerOnly,        // as root: a file an ordinary user could not read
};
[[nodiscard]] std::optional<ContainedHides> contained_hides(const HomeLayout& layout,
                                                            const std::filesystem::path& path,
                                                            bool root);

// A dot entry of the home that is a link, with its target resolved, where that lies in the home
// (~/.netrc to ~/dotfiles/netrc): what lies at the target is seen as the entry is, so a hidden
// entry hides its target too and a shown one shows it.
struct DotLink {
    std::string entry;  // ".netrc"
    std::filesystem::path target;
};
[[nodiscard]] std::vector<DotLink> home_dot_links(const HomeLayout& layout);

}  // namespace vellumora::guard
