#pragma once
// New audio files made with ffmpeg: a loudness-normalised copy of a library item's sound in the
// media cache, which becomes the file the player plays for it; and audio pieces (whole files or
// time ranges) joined into one file at a place the learner chose in a save dialog.
//
// Both block on ffmpeg on the blocking pool: call them from a task.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "subtitles/payloads.hpp"

namespace vellumora {
class App;
struct AppState;
}  // namespace vellumora

namespace vellumora::shell {
class PickedFilesState;
}

namespace vellumora::practice {

// The extension of `input_path` lower-cased, "mp4" when it has none (or is not UTF-8).
[[nodiscard]] std::string enhance_extension(std::string_view input_path);
// True for the video containers ffmpeg copies the video streams of.
[[nodiscard]] bool is_video_extension(std::string_view ext);

// "{cache}/media-cache/{video_id}/enhanced/{video|audio}.{ext}", set as the item's activated
// path with is_enhanced 1. The input must be an existing regular file.
[[nodiscard]] Result<std::string> enhance_audio(App& app, AppState& state, std::int64_t video_id,
                                                const std::string& original_path,
                                                const std::string& input_path);

// "file '{path}'\n" with every ' written '\''.
[[nodiscard]] std::string concat_list_line(const std::filesystem::path& part);
// "-ss" and "-t" values: "{seconds}.{ms}", the start clamped at 0, the length end - start (the
// unclamped start) and 1 ms when below 2 ms.
[[nodiscard]] std::string seek_seconds(std::int64_t start_ms);
[[nodiscard]] std::string length_seconds(std::int64_t start_ms, std::int64_t end_ms);

// Joins the pieces into `out_path`, which must be a save dialog's answer or lie inside the cache
// folder. Missing sources are skipped.
[[nodiscard]] Result<void> agent_resynthesize_audio(App& app, const shell::PickedFilesState& picked,
                                                    const std::vector<subtitles::ResynthPiece>& pieces,
                                                    const std::string& out_path);

}  // namespace vellumora::practice
