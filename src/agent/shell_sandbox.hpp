#pragma once
// Where the agent's bash tool runs a command (core/sandbox). A call the learner did not approve
// on its card (a standing always_allow, a scheduled run's grant) runs contained: no network but
// loopback, everything read-only but the tool's working folder, the home's application state
// hidden but what ordinary tools need, no capabilities, nothing left running after the shell.
// A call the learner approved runs with the network and a writable file system, in a PID
// namespace of its own, so that nothing it starts outlives the program.
//
// What the contained plan holds, for a home H, by the policy of guard/protected_places:
//   scratch  /run, /tmp, $XDG_RUNTIME_DIR and $TMPDIR (empty, private, gone with the call: the
//            session bus, the keyring, the display's and other programs' sockets are not there);
//   kept     H when it lies below one of them (as in the tests), read-only;
//   masked   each dot entry of H, and each folder an XDG variable names, that holds a shown
//            place (~/.config, ~/.local, ~/.cargo): only its shown places appear in it;
//   hidden   every other dot entry of H and XDG folder whole (and the target in H of one that
//            is a link); the rows of the policy that lie where the home shows them (a token in a
//            shown model cache, ~/Maildir), and the system's own when the program runs as root;
//            key and vault files by their names at H's top and directly in the learner's usual
//            folders; as root, what others may not read below the system's folders of state;
//            and each of these again where another mount of the same file system shows it.
// A shown place that is a link shows its target too. A hidden or masked path that would cover
// the home or the working folder is left out.
//
// Pure but for shell_places and PermissionWalk, which read the environment, the file system and
// the mount table. Safe from any thread.

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/sandbox.hpp"
#include "guard/protected_places.hpp"

namespace vellumora::agent {

// One mount as /proc/self/mountinfo lists it.
struct MountView {
    std::string device;  // "major:minor" of its file system
    std::string root;    // the folder of that file system it shows
    std::string point;   // where it shows it
};

// One entry of a folder the plan looks into.
struct ListedEntry {
    std::string name;
    bool folder = false;  // a folder, not through a link
    bool link = false;
    // A link's target, absolute, with every link resolved; empty where it cannot be.
    std::filesystem::path target = {};
    // A file whose kind of key file needs a private key line, and whose text holds one.
    bool private_key = false;
};

// What the plans are made from; absolute paths without links.
struct ShellPlaces {
    std::filesystem::path home;
    std::filesystem::path temp;                    // $TMPDIR, else /tmp
    std::filesystem::path working;                 // the tool's working folder
    std::optional<std::filesystem::path> runtime;  // $XDG_RUNTIME_DIR
    // The folders the XDG variables name, where set elsewhere than their default, by the folder
    // of the home each stands for (".config/").
    std::map<std::string, std::filesystem::path, std::less<>> xdg = {};
    // The learner's usual folders (guard::usual_folders).
    std::vector<std::filesystem::path> usual = {};
    // The program runs as root: the system's credential files are hidden too.
    bool root = false;
    // The entries of the home, of the usual folders and of the folders that a row's pattern
    // looks into, by folder.
    std::map<std::string, std::vector<ListedEntry>, std::less<>> listed = {};
    // The shown places that are links, each to its target.
    std::map<std::string, std::filesystem::path, std::less<>> shown_links = {};
    // As root: what others may not read below the system's folders of state (PermissionWalk).
    std::vector<std::string> owner_only = {};
    std::vector<MountView> mounts = {};
};

// As root, what others may not read below the system's folders of state: entries that others may
// not read and folders they may not search, each taken whole, never one that holds or lies in
// `stay` (the home, the working and temporary folders). The walk is made once and made again only
// when a folder it went through changed (its inode, its modification or its change time), or
// when `stay` changed; one that passes kMaxWalkEntries entries fails, and the sandbox with it.
// A state of the agent area's ShellSandbox. Safe from any thread.
class PermissionWalk {
  public:
    // `bases`: the folders to walk, kSystemStateFolders but in tests; "/home" is judged by the
    // homes in it.
    [[nodiscard]] Result<std::vector<std::string>> hidden(
        const std::vector<std::filesystem::path>& stay,
        std::span<const std::string_view> bases = guard::kSystemStateFolders);

  private:
    struct Stamp {
        std::string folder;
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{};
        timespec changed{};
        bool exists = false;
    };
    [[nodiscard]] bool unchanged() const;

    std::mutex lock;  // guards everything below
    bool made = false;
    std::vector<std::filesystem::path> stay_then;
    std::vector<Stamp> stamps;
    std::vector<std::string> found;
};

inline constexpr std::size_t kMaxWalkEntries = 200000;

// The places of this run: HOME, TMPDIR, XDG_RUNTIME_DIR and the other XDG folders, each resolved
// through its links (a relative one is dropped), with `working` the working folder; the home and
// the usual folders listed, and the folders the policy's patterns look into; the shown places'
// links; as root the walk of `walk` (a fresh walk where it is null); the mount table. Fails where
// the walk does, as the sandbox does ("the sandbox could not be made: ...").
[[nodiscard]] Result<ShellPlaces> shell_places(const std::filesystem::path& working,
                                               PermissionWalk* walk = nullptr);

// The other paths at which `mounts` show the absolute `path`: where another mount of the same file
// system shows the folder that holds it, and each other mount of it that lies within it whole.
[[nodiscard]] std::vector<std::string> other_views(std::string_view path,
                                                   const std::vector<MountView>& mounts);

// The mount table of /proc/self/mountinfo text.
[[nodiscard]] std::vector<MountView> read_mount_table(std::string_view text);

// The plan of a call nobody approved.
[[nodiscard]] SandboxPlan contained_plan(const ShellPlaces& places);
// The plan of a call the learner approved.
[[nodiscard]] SandboxPlan own_processes_plan(const std::filesystem::path& working);

// The place of `plan` that hides the absolute, normal `path` from a contained command, if one
// does: a hidden path holding it, or the entry of a masked folder holding it that is none of its
// shown paths.
[[nodiscard]] std::optional<std::string> hiding_place(const SandboxPlan& plan,
                                                      std::string_view path);

}  // namespace vellumora::agent
