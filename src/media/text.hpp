#pragma once
// The file-name parts that library items are titled and matched by (UTF-8 checks and white
// space trimming are in core/text). Pure functions, safe from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace vellumora::media {

// The last named component of `p` (trailing separators ignored); none for an empty path, a root,
// or a path ending in "." or "..".
[[nodiscard]] std::optional<std::string> file_name_of(const std::filesystem::path& p);
// The file name without its last extension: a name whose only dot is its first character is kept
// whole, a trailing dot is dropped ("clip." gives "clip").
[[nodiscard]] std::optional<std::string> file_stem_of(const std::filesystem::path& p);

// The path as a file argument of ffmpeg or ffprobe: "file:" and the path, so that it is read as
// a local file only, never as an option ("-…"), an address ("http://…") or another protocol
// ("concat:a|b").
[[nodiscard]] std::string file_arg(const std::string& path);

}  // namespace vellumora::media
