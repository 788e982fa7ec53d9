#pragma once
// The places that hold what a command must not read or change unasked, and what a contained
// command sees of the home. One table of several halves, read by the shell sandbox (agent/
// shell_sandbox), which builds what a contained command sees from it, and by the guard (guard/
// sensitive_paths, guard/contained_view), which asks before a call reads or writes a place.
//
// What a contained command sees of the home: the learner's own files (every entry of the home
// that is not a dot entry, and everything below it) and none of the application state (the
// home's dot entries and all below them: settings, caches, tokens, histories of every app,
// whatever its name) but the short list of what ordinary tools need (shown_places). Apart from
// that:
//   - the rows of protected_places() that a contained command must not see stay hidden wherever
//     they lie (a token file inside a shown model cache, ~/Maildir, ~/snap);
//   - key and vault files, known by their names, are hidden at the home's top and directly in
//     the learner's usual folders (key_file_kinds);
//   - when the program runs as root, what others may not read below the system's folders of
//     state is hidden (kSystemStateFolders).
//
// A place of protected_places() is written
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
    // an exported token): reading or writing it asks. A contained command reads it where the
    // home shows it (~/.gitconfig, ~/.local/bin), since nothing contained can change it.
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

// Whether a contained command sees an empty folder or file in the place's stead, wherever it
// lies (also among the learner's files or inside a shown place).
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

// What ordinary tools need of the home's application state, shown to a contained command with
// everything below it (but the rows above that lie inside). A place is written "~/X/" for a
// folder or "~/X" for a file, as the home lays it out; one below an XDG folder's default stands
// for the same place below the folder its variable names.
struct ShownPlace {
    std::string_view place;
    std::string_view why;        // what a tool needs of it
    std::string_view example;    // a path in it that a contained command reads
    std::string_view near_miss;  // a path beside it that stays hidden
};

[[nodiscard]] std::span<const ShownPlace> shown_places();

// How a contained command sees a path below the home, given as its lexically normal path below
// the home ("Documents/a.txt", ".config/git/config"; "" for the home itself), in the home's own
// letter case:
enum class HomeView : std::uint8_t {
    Learners,   // the learner's own files: not a dot entry, nor below one
    Shown,      // a shown place or below one
    Container,  // a folder of the application state that holds a shown place (~/.config):
                // it shows its shown places alone
    Hidden,     // application state no shown place holds: empty
};
[[nodiscard]] HomeView home_view(std::string_view below_home);

// A kind of file that holds a private key, passwords or a wallet, known by its name (an fnmatch
// pattern, matched in any letter case). Such a file at the home's top or directly in one of the
// learner's usual folders is hidden from a contained command; deeper ones stay the learner's.
struct KeyFileKind {
    std::string_view pattern;
    std::string_view holds;
    std::string_view example;    // a name of that kind
    std::string_view near_miss;  // a name beside it that is not
    // The name alone does not tell: only a file whose text holds a "PrivateKey" line is one.
    bool needs_private_key_line = false;
};

[[nodiscard]] std::span<const KeyFileKind> key_file_kinds();

// The kind a file named `name` is of by its name, if any; a kind that needs_private_key_line
// holds only where the file's text has one (holds_private_key_line, which the caller asks of
// the text). A public key's half ("id_rsa.pub") is of none.
[[nodiscard]] const KeyFileKind* key_file_kind(std::string_view name);

// The learner's usual folders below the home, where key files are looked for by their names
// (the desktop's own names for them, from its user-dirs.dirs, are looked at too).
inline constexpr std::string_view kUsualFolders[] = {"Documents", "Downloads", "Desktop"};

// Whether a file's text holds a line that sets a WireGuard private key ("PrivateKey = ...", in any
// letter case, blanks allowed before it).
[[nodiscard]] bool holds_private_key_line(std::string_view text);

// The system's folders that hold state: when the program runs as root, what an ordinary user
// could not read below them (an entry others may not read, a folder they may not search) is
// hidden from a contained command whole. "/home" stands for the other users' homes in it.
inline constexpr std::string_view kSystemStateFolders[] = {
    "/etc", "/var/lib", "/var/backups", "/var/spool", "/root", "/home", "/srv", "/opt"};

}  // namespace vellumora::guard
