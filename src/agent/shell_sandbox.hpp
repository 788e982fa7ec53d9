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
//   hidden   the program's data, cache and configuration folders and every path of
//            kHiddenHomePlaces below H.
// A hidden or scratch path that would cover the home or the working folder is left out.
//
// Pure but for shell_places, which reads the environment and the file system. Safe from any
// thread.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/sandbox.hpp"

namespace vellumora::agent {

// The places in the home that hold credentials: keys, tokens, passwords and the browsers'
// cookies. Each is replaced by an empty read-only folder or file in a contained call.
inline constexpr std::string_view kHiddenHomePlaces[] = {
    ".ssh",
    ".gnupg",
    ".aws",
    ".azure",
    ".config/gcloud",
    ".kube",
    ".docker",
    ".config/gh",
    ".netrc",
    ".git-credentials",
    ".config/git/credentials",
    ".npmrc",
    ".pypirc",
    ".cargo/credentials",
    ".cargo/credentials.toml",
    ".gem/credentials",
    ".pgpass",
    ".my.cnf",
    ".config/rclone",
    ".password-store",
    ".local/share/keyrings",
    ".local/share/kwalletd",
    ".mozilla",
    ".config/google-chrome",
    ".config/chromium",
};

// What the plans are made from; absolute paths without links.
struct ShellPlaces {
    std::filesystem::path home;
    std::filesystem::path temp;                    // $TMPDIR, else /tmp
    std::filesystem::path working;                 // the tool's working folder
    std::optional<std::filesystem::path> runtime;  // $XDG_RUNTIME_DIR
    std::vector<std::filesystem::path> program;    // the program's own folders
};

// The places of this run: HOME, TMPDIR, XDG_RUNTIME_DIR and the program's data, cache and
// configuration folders, each resolved through its links (a relative one is dropped), with
// `working` the working folder.
[[nodiscard]] ShellPlaces shell_places(const std::filesystem::path& working);

// The plan of a call nobody approved.
[[nodiscard]] SandboxPlan contained_plan(const ShellPlaces& places);
// The plan of a call the learner approved.
[[nodiscard]] SandboxPlan own_processes_plan(const std::filesystem::path& working);

}  // namespace vellumora::agent
