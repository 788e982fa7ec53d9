#pragma once
// The places that hold what a command must not read or change unasked: credentials, private
// mail, chats and histories, what runs on its own, the program's own data. One table with two
// readers: the shell sandbox hides the secret places from a contained command (agent/
// shell_sandbox), and the guard asks before a call reads or writes a place (guard/
// sensitive_paths). Each row holds a path in the place that both readers catch and a near miss
// beside it that neither does.
//
// A place is written
//   "~/X"  below the home folder. One below .config/, .local/share/, .local/state/ or .cache/
//          lies below $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_STATE_HOME or $XDG_CACHE_HOME as
//          well, where that is set (kXdgFolders);
//   "/X"   a place of the system, hidden from a contained command only when the program runs
//          as root (an ordinary user cannot read those files anyway);
//   "*/X"  a name wherever it stands, in no one folder: the guard alone reads it.
// A place ending in "/" is a folder with everything in it; any other is a file (or a socket).
// A segment may hold "*" for any run of characters but "/"; the sandbox lists its folder when
// it makes a plan. The guard reads every place as a name wherever it stands (a copy of the home,
// another user's home), in any letter case; since it reads a shell word's paths split at
// blanks, a place with a blank in its name is also caught by its text up to the blank.
//
// Pure; safe from any thread.

#include <cstdint>
#include <span>
#include <string_view>

namespace vellumora::guard {

// What a place holds, which says who protects it and how.
enum class Holds : std::uint8_t {
    // Keys, tokens, passwords, cookies and sessions, mail, chats and histories: hidden from a
    // contained command; reading or writing it asks.
    Secrets,
    // What the learner typed at a prompt, which may hold a token: hidden from a contained command;
    // writing it asks, reading it does not (the threat patterns ask where a command sends it
    // off the machine).
    History,
    // What a log-in, a shell, a session or a program's next start runs on its own (and may hold
    // an exported token): reading or writing it asks; a contained command reads it, since
    // ordinary tools need it and nothing contained can change it.
    Runs,
    // What runs when opened but says nothing private (desktop entries): only writing asks.
    RunsPublic,
    // A folder that holds several of the other places, named whole (a copy of ~/.config):
    // reading or writing it asks; what lies in it is judged by the rows of its places.
    Several,
    // The program's own data and settings: hidden from a contained command; reading or writing
    // it asks.
    ProgramData,
};

struct ProtectedPlace {
    std::string_view place;
    Holds holds;
    std::string_view example;    // a path in the place, "~" for the home
    std::string_view near_miss;  // a path beside it that no row holds
};

[[nodiscard]] std::span<const ProtectedPlace> protected_places();

// Whether a contained command sees an empty folder or file in the place's stead.
[[nodiscard]] constexpr bool hidden_from_contained(Holds h) {
    return h == Holds::Secrets || h == Holds::History || h == Holds::ProgramData;
}
// Whether reading the place asks (writing it always does).
[[nodiscard]] constexpr bool reading_asks(Holds h) {
    return h != Holds::RunsPublic && h != Holds::History;
}

// The folders of the home that an XDG variable moves, each with its variable.
struct XdgFolder {
    std::string_view below_home;  // ".config/"
    const char* variable;         // "XDG_CONFIG_HOME"
};
inline constexpr XdgFolder kXdgFolders[] = {
    {".config/", "XDG_CONFIG_HOME"},
    {".local/share/", "XDG_DATA_HOME"},
    {".local/state/", "XDG_STATE_HOME"},
    {".cache/", "XDG_CACHE_HOME"},
};

// Where a place stands, by its first characters.
enum class PlaceBase : std::uint8_t { Home, System, Anywhere };
[[nodiscard]] PlaceBase place_base(std::string_view place);
// The place without its "~/", "*" or closing "/": ".ssh", "/etc/shadow", "/share/applications".
[[nodiscard]] std::string_view place_path(std::string_view place);
[[nodiscard]] constexpr bool place_is_folder(std::string_view place) {
    return place.ends_with('/');
}

}  // namespace vellumora::guard
