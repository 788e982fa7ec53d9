#pragma once
// Text helpers of the media area (UTF-8 checks live in core/text): trimming of Unicode white
// space, and the file-name parts that library items are titled and matched by. Pure functions,
// safe from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace vellumora::media {

// True when the code point has the Unicode White_Space property.
[[nodiscard]] bool is_unicode_space(char32_t c);
// `s` without Unicode white space at either end. `s` must be UTF-8; invalid bytes are kept.
[[nodiscard]] std::string trim_unicode(std::string_view s);
// True when `s` starts or ends with a Unicode white-space character.
[[nodiscard]] bool has_edge_space(std::string_view s);

// The last named component of `p` (trailing separators ignored); none for an empty path, a root,
// or a path ending in "." or "..".
[[nodiscard]] std::optional<std::string> file_name_of(const std::filesystem::path& p);
// The file name without its last extension: a name whose only dot is its first character is kept
// whole, a trailing dot is dropped ("clip." gives "clip").
[[nodiscard]] std::optional<std::string> file_stem_of(const std::filesystem::path& p);

// The path as an argument for a program that reads options from its arguments: a relative path
// beginning with "-" becomes "./-…", so it can never be taken for an option.
[[nodiscard]] std::string file_arg(const std::string& path);

}  // namespace vellumora::media
