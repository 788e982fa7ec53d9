#pragma once
// The programs the guard knows, one row each: the names a row answers to, how its options are
// written, and what it does with the words it is given. What the guard's rules know of a program
// is here; the option reader (guard/options.hpp) applies a row to the words of a command, and
// the rules ask the reading, never the words.
//
// Options, as a row writes them:
//   short_options  a getopt string: a letter followed by ":" takes a value (the rest of its
//                  word, or the next word), by "::" only the rest of its word, by "#" the digits
//                  that follow it; any other letter is a flag, and flags run together ("-rf")
//   values         the long options that take the next word as their value, between spaces,
//                  with their dashes as written (" --output -ex -TT +o "); "--name=value"
//                  always carries its value
//   flags          for a row whose single-dash words are options of their own that each take a
//                  value (ffmpeg's "-i in", gdb's "-ex cmd"): the ones that take none
//
// Option names in the other fields (`when`, `folder_options`, `carry_options`, ...) are written
// as OptionReading::has takes them: between spaces, "-x" for a letter (alone or in a bundle),
// "--name" for a long option (or an abbreviation of it), "--name*" for every long option that
// begins so, "-name" for a single-dash word.
//
// A program the table does not hold is read by unknown_program(): its every word that does not
// start with "-" may be a path, and the common folder options (-C, --directory, ...) move it.
//
// Pure; the table is constant and safe from any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vellumora::guard {

// What a program does with the words it is given.
enum Role : std::uint32_t {
    kReadsContents = 1u << 0,   // reads the files its operands name
    kReadsNames = 1u << 1,      // reads names only: what a folder holds, sizes, kinds
    kReadsWhole = 1u << 2,      // reads the whole of the folders it is given (archivers)
    kRecursive = 1u << 3,       // reads whole folders when given -r, -R, -a or --recursive
    kDeletes = 1u << 4,         // deletes its operands
    kMovesAway = 1u << 5,       // deletes its sources once it has them elsewhere
    kOverwrites = 1u << 6,      // empties or rewrites its operands in place
    kBuilds = 1u << 7,          // a build or test tool: writes in the folder it runs in
    kWraps = 1u << 8,           // runs the program its operands name (sudo, env, nice, ...)
    kShell = 1u << 9,           // a shell: its "-c" string is a command line
    kChangesFolder = 1u << 10,  // cd, pushd: what follows runs in its operand
    kDecodes = 1u << 11,        // turns text into text its words do not show
    kReadsCode = 1u << 12,      // runs what it reads on its standard input
    kSchedules = 1u << 13,      // leaves work behind that runs after the turn
    kFromInput = 1u << 14,      // takes further operands from its input (xargs)
    kLinks = 1u << 15,          // makes a link to what its first operand names
    kOptionsFirst = 1u << 16,   // its options end at its first operand (sudo, ssh, python)
    kSubcommands = 1u << 17,    // its first operand names what it does ("git status")
    kSourcesCode = 1u << 18,    // runs its first operand as commands of this shell (source)
    kEmptiesTrash = 1u << 19,   // deletes what the trash folder holds
};

// Which words a program writes, deletes or empties.
enum class Targets : std::uint8_t {
    None,
    Operands,      // every operand
    AfterScript,   // every operand but the first, which is its script unless one of
                   // `options` gives it (sed -i, chmod's mode)
    Destination,   // the value of one of `options` (-t), else the last of several operands
    FirstOperand,  // the archive a zip writes
    Options,       // the values of `options`; for dd the operands "key=value" of its keys
    Folder,        // the value of one of `options`, else the folder it runs in
};

// A write, when the option names in `when` are given (all of them, or any when empty) and
// those in `unless` are not. A relative target is taken in the value of the first of `in`
// given (curl's --output-dir for -o), else where its word stands.
struct Write {
    Targets targets = Targets::None;
    std::string_view options = {};
    std::string_view when = {};
    std::string_view unless = {};
    std::string_view in = {};
};

// Files a program writes without naming them.
enum class Implied : std::uint8_t {
    None,
    GitConfig,     // git config setting a value: its scope's file
    MimeApps,      // the desktop's default applications
    Applications,  // the user's desktop entries
};

// Roles that hold only when an option is given (`when`: any of them) or absent (`unless`).
// Beside option names, `when` takes "=word" (an operand is that word) and "\\" (an operand
// holds a backslash).
struct Condition {
    std::uint32_t roles = 0;
    std::string_view when = {};
    std::string_view unless = {};
};

// How a program carries a command line in its words.
enum class Carry : std::uint8_t {
    None,
    ShellString,        // the first operand after an option holding "c" (bash -c '...')
    OptionValue,        // the value of each `carry_options` option (su -c, rsync -e, zip -TT)
    JoinedOperands,     // the operands joined by spaces (eval, watch)
    OperandCommand,     // the operands are a command (systemd-run)
    ExecWords,          // find's -exec ... ; and -exec ... +
    AliasValues,        // what each NAME=value of alias stands for
    SshOptions,         // ssh's -o ProxyCommand=... and its kin
    GitSettings,        // git's -c core.pager=..., -c alias.x=!...
    DebuggerCommands,   // gdb's -ex 'shell ...' and -ex '!...'
    EditorCommands,     // vim's -c ':!...', --cmd and +...
    SqliteDotCommands,  // sqlite3's '.shell ...' and '.system ...'
};

// What a program does on the network.
enum class Net : std::uint8_t {
    None,
    Fetch,      // fetches the addresses it is given, with or without a scheme
    Remote,     // reaches other machines by "host:path" or "[user@]host"
    Connect,    // opens a connection to the host it is given first
    Resolve,    // looks up the names it is given
    Mail,       // sends mail to the addresses it is given
    Service,    // talks to its service's hosts whatever it is given
    Server,     // listens for connections
    Socat,      // socat's addresses ("TCP:host:port")
    Pipeline,   // a media pipeline's "host=" elements
    GitRemote,  // git's remotes ("host:path", web and "transport::" addresses)
    Registry,   // pushes an image to the registry its name holds (docker.io without one)
    Publish,    // sends a package to `host`
};

// How a network program's operands name hosts, beside what its Net says.
enum NetFlag : std::uint8_t {
    kManyHosts = 1 << 0,       // every operand is a host (nmap, fping), not only the first
    kRequestLine = 1 << 1,     // a method, the address, then fields (httpie)
    kSshLike = 1 << 2,         // its first operand is the host, the rest a command run there
    kAlwaysConnects = 1 << 3,  // it connects even when every host it names was shown
    kShareHost = 1 << 4,       // "//host/share" (smbclient)
};

// The interpreters whose code can stand on the command line.
enum class Family : std::uint8_t {
    None,
    Python,
    Perl,
    Node,
    Ruby,
    Php,
    Lua,
    Awk,
    R,
    Julia,
    Tcl,
    PowerShell,
};

struct Program {
    std::string_view names;  // the names it answers to, between "|"; "git status" for a
                             // subcommand of a kSubcommands row
    std::string_view short_options = {};
    std::string_view values = {};
    std::uint32_t roles = 0;
    std::array<Condition, 2> conditions = {};
    std::array<Write, 2> writes = {};
    Implied implied = Implied::None;
    std::string_view folder_options = {};  // the options whose value is the folder it runs in
    // Its folder options move only the operands after them (tar -C): the values of its options,
    // its archive among them, stay in the folder it started in.
    bool folder_moves_operands = false;
    Carry carry = Carry::None;
    std::string_view carry_options = {};
    Net net = Net::None;
    std::string_view host = {};            // a service's own host, or the registry it publishes to
    std::string_view host_options = {};    // the options whose value is a host it connects to
    std::string_view server_when = {};     // the options that make it listen (nc -l)
    std::uint8_t net_flags = 0;            // NetFlag
    std::string_view send_options = {};    // the options that send data (curl -d, wget --post-*)
    std::string_view method_options = {};  // the options naming a request's method (curl -X)
    Family family = Family::None;
    std::string_view code_options = {};    // the options whose value is inline code
    std::string_view module_options = {};  // the options that load a module before the code
    std::string_view script_options = {};  // the options that give its program as a file
    bool code_operand = false;             // its first operand is its code (awk, deno eval)
    std::uint8_t skipped_operands = 0;     // a runner's operands before the program it runs
    std::string_view flags = {};           // see above
    bool bundled_first = false;            // its first word is a bundle of flags ("tar czf")
    bool expression = false;  // find: starting points, then an expression of single-dash words
};

// The row of `name` (a program's name without its folder), or of "name sub" for a subcommand
// of a kSubcommands row; versioned names ("python3.12", "gst-launch-1.0") and multi-call
// programs ("busybox-static", "nc.openbsd") find their base row. Null when the guard does not
// know it.
[[nodiscard]] const Program* find_program(std::string_view name);

// The row of a program the table does not hold.
[[nodiscard]] const Program& unknown_program();

// Whether `name` is one of the names between spaces in `names`.
[[nodiscard]] bool one_of(std::string_view name, std::string_view names);

// The last path component of a program word ("/usr/bin/rm" gives "rm").
[[nodiscard]] std::string_view program_name(std::string_view word);

// Every row, for the table's own tests.
[[nodiscard]] std::span<const Program> program_table();

}  // namespace vellumora::guard
