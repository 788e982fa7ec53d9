#pragma once
// Enrolling the learner's voice from a file or from a clip the page recorded: the audio becomes a
// loudness-normalised 16 kHz mono WAV (ffmpeg), its speech becomes voice prints (speech/), and
// the prints are folded into the stored voice profile.
//
// Each enrolment works in a private folder of its own (mode 0700) under the system's temporary
// folder, removed when it ends, whether it succeeded or not. Loading, extending and saving the
// profile happen under voice_profile_lock(), so enrolments at the same time each add their prints.
//
// Everything here blocks (ffmpeg, the models, the file): run it on the blocking pool.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "practice/voice_profile.hpp"

namespace vellumora::practice {

// The status of the stored profile, or the no-profile status.
[[nodiscard]] VoiceProfileStatus stored_voice_profile_status(const std::filesystem::path& profile);

// Enrols the speech of any file ffmpeg can read. Fails with "ffmpeg: " and ffmpeg's standard
// error when the conversion fails, the texts of load_diarization_models and enroll_voice, "No
// speech detected in the audio file" when no window of speech was long enough (the profile is
// then untouched), or the save's error. Answers the status of the saved profile.
[[nodiscard]] Result<VoiceProfileStatus> enroll_voice_file(const std::string& ffmpeg,
                                                           const std::string& audio_path,
                                                           const std::filesystem::path& profile);

// The same for a recorded clip (the decoded bytes) in the container `ext` names; fails with
// "Write failed: " and the cause when the clip cannot be written, and "No speech detected in
// recording" when no window was long enough.
[[nodiscard]] Result<VoiceProfileStatus> enroll_voice_recording(
    const std::string& ffmpeg, std::string_view clip, std::string_view ext,
    const std::filesystem::path& profile);

// The clip's file extension: `ext` without its leading dots when what remains is 1 to 10 ASCII
// letters and digits; "webm" for anything else (it becomes part of a file name).
[[nodiscard]] std::string recording_extension(std::string_view ext);

// The bytes of `data_base64`, or of the text after its first comma (a data URL). The text must
// be canonical standard base64 with its "=" padding; fails with "Failed to decode audio data: "
// and the reason.
[[nodiscard]] Result<std::string> decode_recording(std::string_view data_base64);

// Removes the profile file; nothing when it does not exist. Fails with "Failed to delete
// profile: " and the cause.
[[nodiscard]] Result<void> delete_stored_voice_profile(const std::filesystem::path& profile);

}  // namespace vellumora::practice
