#pragma once
// The learner's take: where it may lie and how it is read. Every command that reads a take goes
// through check_take, the one place that decides whether a path from the page may be read.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace vellumora::prosody {

// The canonical path of `audio_path` when it lies inside the recordings folder ("recordings" in
// the data folder), compared component by component. Errors: "app data dir: {why}",
// "recordings directory is unavailable ({why}), refusing {path}", "cannot read {path}: {why}",
// "{path} is outside the app's recordings directory, so it will not be read."
[[nodiscard]] Result<std::filesystem::path> check_take(const std::string& audio_path);

// A regular file read whole, at most `limit` bytes ("not a regular file", "larger than N bytes",
// the system's text otherwise).
[[nodiscard]] Result<std::string> read_whole_file(const std::filesystem::path& path,
                                                  std::uintmax_t limit);

// Takes are short lines of speech; a file above this is not a take.
inline constexpr std::uintmax_t kMaxTakeBytes = 64ull << 20;

}  // namespace vellumora::prosody
