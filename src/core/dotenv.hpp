#pragma once
// Variables from ".env" files, read at start in development and test builds.
//
// Such a file can redirect program paths and service addresses, so an installed program reads
// none unless the environment variable VELLUMORA_DEV is "1".

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumora {

// The lines of a ".env" text up to the first malformed one.
struct EnvFileText {
    std::vector<std::pair<std::string, std::string>> entries;  // in file order
    bool malformed = false;          // parsing stopped at a malformed line
    std::size_t malformed_line = 0;  // its 1-based number, 0 when none
};

// Parses one KEY=VALUE per line. Blank lines and lines whose first non-blank character is "#"
// are skipped; a leading "export " is allowed; the key matches [A-Za-z_][A-Za-z0-9_.]*, with
// optional blanks around it. The value is
//   - unquoted: up to a blank followed by "#" (a comment), surrounding blanks trimmed;
//   - 'single-quoted': taken literally;
//   - "double-quoted": with the escapes \n \t \" \\ and \$ (any other backslash stays as written).
// A quoted value may be followed only by blanks and a comment. A line without "=", with an
// invalid key or with an unterminated quote is malformed.
[[nodiscard]] EnvFileText parse_env_text(std::string_view text);

// Applies the ".env" files for a start in `cwd`: first `cwd`/src/.env (opened directly), then the
// first ".env" file found in `cwd` or one of its parents (an entry named ".env" that is a folder
// is passed over; any failure other than a missing entry ends the search). A variable already in
// the environment is never overwritten, so the first file wins. Failures are ignored; a
// malformed line ends its file, the lines before it stay applied. Not safe to call while other
// threads read or change the environment: call it at start, before any thread exists.
// Answers the names the applied files define (also those the environment already had), in the
// order first met, and keeps them for loaded_env_names.
std::vector<std::string> load_env_files(const std::filesystem::path& cwd);

// The names the process's last load_env_files answered (none before it ran): what a child that
// must not see the developer's secrets is started without. Safe from any thread.
[[nodiscard]] std::vector<std::string> loaded_env_names();

// True in development and test builds, or when the environment variable VELLUMORA_DEV is "1".
[[nodiscard]] bool env_files_enabled();

// load_env_files(cwd) when env_files_enabled().
std::vector<std::string> load_env_files_if_enabled(const std::filesystem::path& cwd);

}  // namespace vellumora
