#pragma once
// A library item's subtitles made by the cloud job service: the processing WAV goes up in chunks
// of 25 minutes for transcription, or whole (as AAC) for transcription with speaker diarisation;
// the returned segments become cues around the edited ones, and a diarised run links every cue
// to a per-item speaker entity. The stage and line events are those of the local pipeline.
//
// The runs block their task until they end; the conversions run on the blocking pool. The
// deciders and payload builders are pure.

#include <cstdint>
#include <map>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "media/records.hpp"
#include "speech/job_records.hpp"
#include "speech/prosody_api.hpp"
#include "speech/subtitle_gen.hpp"
#include "subtitles/subtitles.hpp"

namespace vellumora {
class App;
class CancelToken;
}  // namespace vellumora

namespace vellumora::speech {

inline constexpr double kCloudChunkSecs = 1500;
inline constexpr double kMaxDiarizationSecs = 7200;
inline constexpr std::uintmax_t kMaxDiarizationUpload = 104'857'600;

// "--model" "cloud:{model}", "--endpoint", "--chunks" (when known), "--compute" "CLOUD · GPU".
[[nodiscard]] RunOptions cloud_job_options(std::string_view model, std::string_view endpoint,
                                           std::optional<std::size_t> chunks);
// The same for "/v1/diarizations" with "--speakers" (the count, or "auto") before "--compute".
[[nodiscard]] RunOptions diarization_job_options(std::string_view model,
                                                 std::optional<std::uint32_t> num_speakers);

// "Media is too long for cloud diarization (max 2 hours)" past 7200 s.
[[nodiscard]] Result<void> check_diarization_length(double seconds);
// "{label} returned no subtitles — the existing track was left unchanged" for no cues.
[[nodiscard]] Result<void> no_subtitles_error(std::size_t cue_count, std::string_view label);

// The segments that have both times, trimmed, shifted by the chunk's start, without speaker.
[[nodiscard]] std::vector<subtitles::GeneratedCue> scale_segment_times(const TranscriptResult& result,
                                                                       double offset);

// For each unedited cue, the first diarised segment (with both times) whose span holds the cue's
// midpoint (start ≤ mid < end), when its label has an entity: (cue id, entity id).
[[nodiscard]] std::vector<std::pair<std::int64_t, std::string>> map_cues_to_speakers(
    const std::vector<media::Subtitle>& cues, const std::vector<DiarizedSeg>& segments,
    const std::map<std::string, std::string>& speaker_map);

// The distinct labels in order of first appearance (a null label skipped, an empty one counted).
[[nodiscard]] std::vector<std::string> diarization_labels(const std::vector<DiarizedSeg>& segments);

// Stores a diarised result: the cues replaced around the edited ones, the word timings deleted,
// "cloud" as the model, the untouched automatic speakers cleared, "Speaker {k+1}" entities (hue
// k × 137 mod 360) made or reused for the labels, and the cues linked to them.
[[nodiscard]] Result<void> apply_cloud_diarization(App& app, std::int64_t video_id,
                                                   const DiarizedTranscriptResult& result);

// The processing WAV of the item, made when missing; "ffmpeg not found" without ffmpeg.
[[nodiscard]] Result<std::filesystem::path> media_cache_processing_wav(App& app,
                                                                       const std::string& video_path,
                                                                       std::int64_t video_id);

struct CloudRequest {
    std::int64_t video_id = 0;
    std::string video_path;
    std::string access_token;
    std::optional<std::string> whisper_model;
    std::optional<std::string> language;
    std::optional<std::uint32_t> num_speakers;  // diarisation only
};

// The clock and the sleep of the job loops, a state object of the speech area (the tests register
// theirs first to shorten the waits); the lines always go to the page.
struct CloudJobTiming {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};

[[nodiscard]] Result<std::vector<media::Subtitle>> run_cloud_generation(
    App& app, const CancelToken& cancel, const CloudRequest& request);
[[nodiscard]] Result<std::vector<media::Subtitle>> run_cloud_diarized_generation(
    App& app, const CancelToken& cancel, const CloudRequest& request);

// Whether a cloud address is configured: the proxy's address is not blank.
[[nodiscard]] bool cloud_prosody_available();

}  // namespace vellumora::speech
