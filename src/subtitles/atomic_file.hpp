#pragma once
// Writing a whole file under a temporary name in its folder and renaming it over the final name,
// so a reader never sees half a file and a failure leaves the old file (if any) in place. Safe
// from any thread; concurrent writers of one path each use their own temporary file and the last
// rename wins.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::subtitles {

// Fails with the system's error text; nothing is left behind on failure.
[[nodiscard]] Result<void> write_file_replacing(const std::filesystem::path& path,
                                                std::string_view bytes);

}  // namespace vellumora::subtitles
