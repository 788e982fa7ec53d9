#pragma once
// The learner's recordings folder, "recordings" in the data folder, and the one way a command
// reads a recording the page names by path: only files inside that folder, read through a
// descriptor opened once, so the file checked is the file read.

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace vellumora::practice {

// The largest recording read_recording reads (an hour of 16 kHz mono WAV is about 115 MB).
inline constexpr std::size_t kMaxRecordingBytes = 256u * 1024u * 1024u;

// <data>/recordings. The folder need not exist: the recorders make it when they first write.
// Fails with "app data dir: ..." when there is no data folder.
[[nodiscard]] Result<std::filesystem::path> recordings_dir();

// The canonical path (absolute, links followed, no "." or "..") of `audio_path` when it lies in
// `dir` compared component by component (a sibling "recordings2" is outside). Fails with
//   "recordings directory is unavailable ({error}), refusing {audio_path}"
//   "cannot read {audio_path}: {error}"
//   "{audio_path} is outside the app's recordings directory, so it will not be read."
// always naming `audio_path` as given. The folder itself is accepted (reading it then fails).
[[nodiscard]] Result<std::filesystem::path> recordings_dir_or_error(
    const std::filesystem::path& dir, const std::string& audio_path);

// A recording read whole: its canonical path and its bytes.
struct Recording {
    std::filesystem::path canonical;
    std::string bytes;
};

// recordings_dir_or_error, then the canonical path opened once without following a link; the
// opened file must still lie in the folder and be a regular file of at most `max_bytes`. Read
// failures answer "cannot read {audio_path}: {error}".
[[nodiscard]] Result<Recording> read_recording(const std::filesystem::path& dir,
                                               const std::string& audio_path,
                                               std::size_t max_bytes = kMaxRecordingBytes);

}  // namespace vellumora::practice
