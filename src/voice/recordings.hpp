#pragma once
// The session's recordings: the 48 kHz stereo WAV form of a 16 kHz track, the linear resampler
// it uses, and saving the three tracks of VoiceChatState into a folder. Every file is written
// under a temporary name and renamed over its target once complete, so a failed save never
// leaves half a file and never destroys an earlier one.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core/result.hpp"
#include "voice/voice_chat_state.hpp"

namespace vellumora::voice {

// Writes the 16 kHz samples as a 48 kHz 16-bit stereo WAV (both channels equal). Errors:
// "WAV create: {why}", "WAV write: {why}", "WAV finalize: {why}".
[[nodiscard]] Result<void> write_session_recordings(std::span<const float> samples,
                                                    const std::filesystem::path& path);

// The current UTC time as "YYYYMMDD_HHMMSS".
[[nodiscard]] std::string recording_timestamp();

// Copies the three tracks (locks taken one after the other) and, unless both the learner's and
// the tutor's are empty, writes "{stamp}_user.wav", "{stamp}_ai.wav" and "{stamp}_combined.wav"
// into `dir` (created with its parents). Answers [dir, stamp]. Errors: "Nothing recorded",
// "Create dir: {why}", or the first file's error.
[[nodiscard]] Result<std::vector<std::string>> voice_auto_save(VoiceChatState& state,
                                                               const std::string& dir);

// The same into a folder the learner picks (the dialog runs on the blocking pool): null when
// nothing was recorded (no dialog) or the dialog was cancelled, else the folder. Errors:
// "Dialog task: {why}" or the first file's error.
[[nodiscard]] Result<std::optional<std::string>> voice_save_recording(App& app,
                                                                      VoiceChatState& state);

}  // namespace vellumora::voice
