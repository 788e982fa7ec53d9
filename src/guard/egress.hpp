#pragma once
// The egress analysis of a command of the agent's built-in shell tool: which outside places it
// names (web addresses, git remotes over SSH, storage buckets, scp, rsync and ssh hosts, package
// registries it publishes to) and whether it sends data out, fetches data in or only makes
// contact. It reads the command text alone and knows nothing of the network; its one line of
// summary becomes a reason in the user's approval prompt.
//
// The patterns are compiled once, on first use, and then only read; any thread may call at once.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "guard/shell_reading.hpp"

namespace vellumora::guard {

struct EgressTarget {
    std::string target;  // as shown to the user
    // "url", "git_remote", "s3_bucket", "gcs_bucket", "scp_target", "ssh_target" or
    // "package_publish".
    std::string kind;
};

enum class EgressDirection { Outbound, Inbound, Contact };

// A shape of egress the summary names: its reason ("{targets}", "{program}", "{module}" and
// "{device}" filled in), a command that asks because of it and a near miss that runs.
struct EgressShape {
    std::string_view name;
    std::string_view reason;
    std::string_view asks;
    std::string_view runs;
};
[[nodiscard]] std::span<const EgressShape> egress_shapes();

struct EgressTargets {
    // In the order the analysis finds them; a target equal to an earlier one (ASCII letters
    // compared without case) and an empty one are left out.
    std::vector<EgressTarget> targets;
    // A pattern could not be decided within its search budget: the list may be short.
    bool undecided = false;
};

// Text that is not valid UTF-8 is read with each bad sequence as U+FFFD. Each analysis takes the
// command as text or as the reading a caller made once for several of them.
//
// Beside the patterns, the targets take in the places the command's programs are given, read
// from their words (shell_reading.hpp) so that quoting cannot hide them: the host of an ssh
// command (the word after its options, never an "ssh" inside another word), a web address of
// any scheme in any word, the hosts given to a program by what it does on the network (fetching
// "example.com" without a scheme, "[user@]host:path" of scp, rsync, sftp and git, the host of
// nc, telnet, ping, dig and the like in any notation, mail addresses), and the registry a
// publishing command sends to.
[[nodiscard]] EgressTargets extract_egress_targets(const CommandReading& command);
[[nodiscard]] EgressTargets extract_egress_targets(std::string_view command);
[[nodiscard]] EgressDirection classify_egress_direction(const CommandReading& command);
[[nodiscard]] EgressDirection classify_egress_direction(std::string_view command);

// With targets: "Sends data out to {targets}", "Downloads from {targets}" or "Contacts
// {targets}" by direction, the targets joined with ", ". Without, the command is judged by its
// programs and their options, since an address can be built at run time, kept in a variable or
// given to a raw socket; the first of these, else none:
//   a word holding "/dev/tcp/" or "/dev/udp/"   "Opens a network connection through /dev/tcp"
//                                               (or /dev/udp)
//   curl or wget with an option that sends      "Sends data out with {program} to an address the
//   data (body, form, file, POST/PUT/PATCH)      command builds"
//   a program that listens for connections      "Starts a server with {program} that hands data
//   (nc -l, socat ...-LISTEN, php -S,            to whoever connects to it"
//   python -m http.server, http-server, ...)
//   a program that reaches other machines       "Opens a network connection with {program}"
//   (curl, wget, ssh, nc, socat, telnet, dig,
//   ping, mail, a cloud tool, git fetching or
//   pushing to an address it builds, ...)
//   inline code (python -c, perl -e, node -e,   "Runs inline {program} code that uses the network
//   ruby -e, php -r, a here-document, ...)       ({module})"
//   that names a socket, HTTP, URL, mail or
//   name-lookup module or function
// The same sending options also make the direction outbound.
[[nodiscard]] std::optional<std::string> egress_summary(const EgressTargets& found,
                                                        const CommandReading& command);
[[nodiscard]] std::optional<std::string> egress_summary(std::string_view command);

}  // namespace vellumora::guard
