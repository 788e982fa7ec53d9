#pragma once
// What the sandbox of a contained shell call (agent/shell_sandbox) refused it, read from what the
// call printed, and the sentence the model reads about each kind of refusal; and the hidden
// places that a failed call named, in its words or its output, with their own sentence.
//
// A contained call may not write outside its working folder and /tmp, has no network but its own
// loopback, and may not open a Unix socket (core/sandbox). A program that met one of these says
// so in the system's error text ("Read-only file system") or in words of its own ("attempt to
// write a readonly database"); kRefusalWords holds both. A call that ended with status 0 was
// refused nothing that mattered to it, so it gets no sentence, nor does a write refused in the
// kernel's own folders (/proc, /sys): those are not the learner's files, and an approved call
// of an ordinary user is refused them too.
//
// Pure. Safe from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "core/sandbox.hpp"

namespace vellumora::agent {

enum class SandboxRefusal { Write, Network, Socket };

// Words that show one kind of refusal on a line of a contained call's output. `example` is a line
// that shows it; `near_miss` one that looks alike and does not.
struct RefusalWords {
    SandboxRefusal kind;
    std::string_view words;
    std::string_view example;
    std::string_view near_miss;
};

inline constexpr RefusalWords kRefusalWords[] = {
    {SandboxRefusal::Write, "Read-only file system",
     "rm: cannot remove '/home/ada/notes.txt': Read-only file system",
     "bash: line 1: /proc/sys/vm/drop_caches: Read-only file system"},
    {SandboxRefusal::Write, "EROFS",
     "Error: EROFS: read-only file system, open '/home/ada/notes.txt'",
     "Error: EACCES: permission denied, open '/home/ada/notes.txt'"},
    {SandboxRefusal::Write, "attempt to write a readonly database",
     "Error: stepping, attempt to write a readonly database (8)",
     "Error: stepping, database is locked (5)"},
    {SandboxRefusal::Write, "Error removing directory \"",
     "Error removing directory \"/home/ada/Documents\".",
     "CMake Error: The source directory \"/home/ada/Documents\" does not exist."},
    {SandboxRefusal::Network, "Temporary failure in name resolution",
     "WARNING: Retrying (Retry(total=4, connect=None, read=None, redirect=None, status=None)) "
     "after connection broken by 'NewConnectionError('<pip._vendor.urllib3.connection."
     "HTTPSConnection object at 0x7f3c>: Failed to establish a new connection: [Errno -3] "
     "Temporary failure in name resolution')': /simple/six/",
     "ERROR: Could not find a version that satisfies the requirement six (from versions: none)"},
    {SandboxRefusal::Network, "EAI_AGAIN",
     "npm error request to https://registry.npmjs.org/left-pad failed, reason: getaddrinfo "
     "EAI_AGAIN registry.npmjs.org",
     "npm error 404 Not Found - GET https://registry.npmjs.org/left-pad-x - Not found"},
    {SandboxRefusal::Network, "Network is unreachable",
     "curl: (7) Failed to connect to 192.0.2.7 port 443 after 0 ms: Network is unreachable",
     "curl: (7) Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"},
    {SandboxRefusal::Network, "Could not resolve host",
     "fatal: unable to access 'https://example.com/a.git/': Could not resolve host: example.com",
     "ping: no-such-host.invalid: Name or service not known"},
    {SandboxRefusal::Network, "unable to resolve host address",
     "wget: unable to resolve host address 'example.com'",
     "wget: unable to establish SSL connection."},
    {SandboxRefusal::Socket, "Address family not supported by protocol",
     "fatal: unable to connect to cache daemon: Address family not supported by protocol",
     "socket: Protocol not supported"},
    {SandboxRefusal::Socket, "EAFNOSUPPORT", "Error: connect EAFNOSUPPORT /home/ada/.app.sock",
     "Error: connect ECONNREFUSED 127.0.0.1:9"},
};

// The kinds of refusal that the output of a contained call ending with `status` shows, each once,
// in the order of SandboxRefusal; none for status 0.
[[nodiscard]] std::vector<SandboxRefusal> sandbox_refusals(std::string_view out,
                                                           std::string_view err, int status);

// The sentence the model reads at the end of a result that shows `kind`: what the sandbox did and
// what the learner can do in the window so that such a command may, in brackets. A write is
// promised only where the learner's own account may write.
[[nodiscard]] std::string refusal_sentence(SandboxRefusal kind);

// The places the contained call's `plan` hid that the command's `words` or its output name (a
// path, "~/..." or "$HOME/..."), as a reason shows a path ("~/.aws"), each once, at most three;
// none for status 0.
[[nodiscard]] std::vector<std::string> named_hidden_places(const SandboxPlan& plan,
                                                           std::string_view home,
                                                           std::string_view words,
                                                           std::string_view out,
                                                           std::string_view err, int status);

// The sentence the model reads at the end of a result whose call named `places`: they are hidden
// from commands nobody approved, and how the learner lets a command read them.
[[nodiscard]] std::string hidden_places_sentence(const std::vector<std::string>& places);

}  // namespace vellumora::agent
