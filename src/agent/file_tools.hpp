#pragma once
// The agent's "read_file" and "write_file" tools. Both work on the path the guard judged: every
// link resolved, relative paths taken from the program's current folder (resolve_tool_path),
// and the last component opened without following a link, so one swapped in after the check
// is not followed.
//
// Neither opens anything inside /proc, /sys or /dev (judged on the resolved path): "read error:
// {path} is inside /proc, a system folder the file tools do not open", and so on.
//
// Reading keeps memory constant: the file is read in pieces, checked as UTF-8 as it goes, and
// only the first 8000 characters are kept. Only regular files are read; a device or a pipe is
// refused before a byte is read. Writing replaces the file whole or not at all
// (write_file_atomically), keeping the old file's permissions.
//
// Blocking on the file system; safe from any thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "agent/tool_args.hpp"
#include "core/result.hpp"

namespace vellumora::agent {

inline constexpr std::size_t kReadFileChars = 8000;
// The largest file read: one that says it is larger is refused before a byte is read, and
// reading stops past it (a file that grows, or one whose size the file system does not tell).
inline constexpr std::uint64_t kReadFileMaxBytes = 64ull << 20;

// "read error: {text}": the system's text, "not a regular file", "stream did not contain
// valid UTF-8", "the file is too large ({n} bytes, max 64 MiB)" or, for one found larger while
// read, "the file is too large (more than 64 MiB)".
[[nodiscard]] Result<std::string> read_file_tool(const PathArgs& args);
// "Written {bytes} bytes to {path as given}", or "write error: {text}".
[[nodiscard]] Result<std::string> write_file_tool(const WriteFileArgs& args);

// The steps after the path was resolved: `resolved` is opened as it is. `max_bytes` is for tests.
[[nodiscard]] Result<std::string> read_resolved_file(const std::filesystem::path& resolved,
                                                     std::uint64_t max_bytes = kReadFileMaxBytes);
[[nodiscard]] Result<void> write_resolved_file(const std::filesystem::path& resolved,
                                               std::string_view content);

}  // namespace vellumora::agent
