#pragma once
// Where the agent's bash tool runs a command (core/sandbox). A call the learner did not approve
// on its card (a standing always_allow, a scheduled run's grant) runs contained: no network but
// loopback, everything read-only but the tool's working folder, the user's secrets and the
// program's own folders replaced by empty ones, no capabilities, nothing left running after the
// shell. A call the learner approved runs with the network and a writable file system, in a
// PID namespace of its own, so that nothing it starts outlives the program.
//
// What the contained plan holds, for a home H:
//   scratch  /run, /tmp, $XDG_RUNTIME_DIR and $TMPDIR (empty, private, gone with the call: the
//            session bus, the keyring, the display's and other programs' sockets are not there);
//   kept     H when it lies below one of them (as in the tests), read-only;
//   hidden   the program's data, cache and configuration folders and every place of the policy
//            (guard/protected_places) that a contained command must not see: below H, below
//            the folders the XDG variables name, and, when the program runs as root, the
//            system's own; a pattern's names as its folder holds them when the plan is made;
//            and each of these again where another mount shows it (a bind of the home or of a
//            folder holding it).
// A hidden or scratch path that would cover the home or the working folder is left out.
//
// Pure but for shell_places, which reads the environment, the file system and the mount table.
// Safe from any thread.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sandbox.hpp"

namespace vellumora::agent {

// One mount as /proc/self/mountinfo lists it.
struct MountView {
    std::string device;  // "major:minor" of its file system
    std::string root;    // the folder of that file system it shows
    std::string point;   // where it shows it
};

// What the plans are made from; absolute paths without links.
struct ShellPlaces {
    std::filesystem::path home;
    std::filesystem::path temp;                    // $TMPDIR, else /tmp
    std::filesystem::path working;                 // the tool's working folder
    std::optional<std::filesystem::path> runtime;  // $XDG_RUNTIME_DIR
    std::vector<std::filesystem::path> program;    // the program's own folders
    // The folders the XDG variables name, where set, by the folder of the home each stands for
    // (".config/").
    std::map<std::string, std::filesystem::path, std::less<>> xdg = {};
    // The program runs as root: the system's credential files are hidden too.
    bool root = false;
    // The names in the folders that a place's pattern looks into, by folder.
    std::map<std::string, std::vector<std::string>, std::less<>> listed = {};
    std::vector<MountView> mounts = {};
};

// The places of this run: HOME, TMPDIR, XDG_RUNTIME_DIR, the other XDG folders and the
// program's data, cache and configuration folders, each resolved through its links (a relative
// one is dropped), with `working` the working folder; the folders the policy's patterns look
// into, listed; the mount table.
[[nodiscard]] ShellPlaces shell_places(const std::filesystem::path& working);

// The other paths at which `mounts` show the absolute `path`: where another mount shows the
// folder of its file system that holds it, and each other mount that lies within it whole.
[[nodiscard]] std::vector<std::filesystem::path> other_views(const std::filesystem::path& path,
                                                             const std::vector<MountView>& mounts);

// The mount table of /proc/self/mountinfo text.
[[nodiscard]] std::vector<MountView> read_mount_table(std::string_view text);

// The plan of a call nobody approved.
[[nodiscard]] SandboxPlan contained_plan(const ShellPlaces& places);
// The plan of a call the learner approved.
[[nodiscard]] SandboxPlan own_processes_plan(const std::filesystem::path& working);

}  // namespace vellumora::agent
