#pragma once
// Scoring the learner's recordings with the speech-assessment service: a recorded subtitle line
// (stored as a pronunciation attempt of that line), a sentence card's take (a proposed rating,
// stored as an attempt when the card came from a subtitle), and attempts stored without scoring.
//
// Every recording is named by the page and read only inside the recordings folder, through one
// descriptor (practice/recordings.hpp). The functions block on files, ffmpeg and the network:
// call them from a task.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "study/assessment_records.hpp"

namespace vellumora {
class App;
struct AppState;
}  // namespace vellumora

namespace vellumora::practice {

inline constexpr const char* kFfmpegMissingText = "ffmpeg not found — install with: brew install ffmpeg";

// True when the extension is "wav" in any case.
[[nodiscard]] bool is_wav_path(std::string_view path);

// Seconds of 16-bit mono 16 kHz audio in a WAV of `bytes` bytes behind a 44-byte header.
[[nodiscard]] double wav_seconds(std::size_t bytes);

// "Easy" from 90, "Good" from 75 (and without a score), "Hard" from 60, else "Again".
[[nodiscard]] std::string suggested_rating(std::optional<float> pron_score);

struct PronAssessArgs {
    std::string audio_path;
    std::int64_t subtitle_id = 0;
    std::int64_t video_id = 0;
    std::string reference_text;
    std::string language;  // the service's locale, "en-US"
    std::optional<std::string> access_token;
};

[[nodiscard]] Result<study::PronunciationResult> pronunciation_assess(App& app, AppState& state,
                                                                      const PronAssessArgs& args);
[[nodiscard]] Result<study::PronunciationResult> pronunciation_save_mock(
    AppState& state, const PronAssessArgs& args);
[[nodiscard]] Result<study::SrsAssessment> sentence_srs_assess(
    App& app, AppState& state, const std::string& card_id, const std::string& audio_path,
    const std::optional<std::string>& access_token);

}  // namespace vellumora::practice
