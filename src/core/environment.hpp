#pragma once
// The program's environment as others can see it.
//
// The kernel keeps the environment a program was started with in a block of the program's own
// memory and shows that block to anyone allowed to read /proc/<pid>/environ (every process of
// the same user, a command the assistant runs among them, and root), whatever the program later
// changes with setenv or unsetenv. seal_start_environment moves every variable out of the block
// and overwrites it, so no key the program was started with can be read there; getenv answers
// exactly as before.
//
// A child started without an exact environment inherits the program's without the variables
// that hold secrets (is_secret_variable), so no key reaches a program that was not given it on
// purpose, nor that program's own /proc/<pid>/environ.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora {

// Copies every variable that lies in the start-up block to memory of its own (replacing
// `environ`) and overwrites the block with zeros. False, changing nothing, when the block cannot
// be found (/proc/self/stat unreadable). Call it at start, after the ".env" files were loaded
// and before any thread exists; calling it again does nothing.
bool seal_start_environment();

// True for a "NAME=value" entry that holds a secret: a name (any case, split into words at
// characters other than letters and digits) with a word KEY, PAT, PASS, PW, AUTH or COOKIE, or
// containing TOKEN, SECRET, PASSWORD, PASSWD, PASSPHRASE, CREDENTIAL, APIKEY or PRIVATE; or a
// value that is an address with a password in it ("scheme://user:password@host...").
[[nodiscard]] bool is_secret_variable(std::string_view entry);

// The entries of `env` (a null-terminated array like environ) that are no secret, in order.
[[nodiscard]] std::vector<std::string> inherited_environment(char** env);

// The whole number variable `name` is set to, when it is one (all of the value) from `least` to
// `most`; none when it is unset or anything else.
[[nodiscard]] std::optional<std::int64_t> environment_integer(const char* name, std::int64_t least,
                                                              std::int64_t most);

}  // namespace vellumora
