#pragma once
// The learner's take: where it may lie and how it is read. Every command that reads a take goes
// through check_take, which asks the recordings folder's check and answers its texts unchanged.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace vellumora::prosody {

// The canonical path of `audio_path` when it lies inside the recordings folder. Errors: "app
// data dir: {why}" and the texts of practice::recordings_dir_or_error.
[[nodiscard]] Result<std::filesystem::path> check_take(const std::string& audio_path);

// The take's bytes, read through the recordings folder's one-descriptor read (the file checked
// is the file read); its texts unchanged.
[[nodiscard]] Result<std::string> read_take(const std::string& audio_path);

// A regular file read whole, at most `limit` bytes ("not a regular file", "larger than N bytes",
// the system's text otherwise). For the program's own work files.
[[nodiscard]] Result<std::string> read_whole_file(const std::filesystem::path& path,
                                                  std::uintmax_t limit);

}  // namespace vellumora::prosody
