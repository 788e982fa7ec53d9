#pragma once
// Turning a saved conversation into a library item (its combined recording, the two speakers,
// its subtitles) and an evaluation into a Markdown study note with candidate words.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/cancel.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "db/pool.hpp"
#include "media/records.hpp"
#include "voice/eval_records.hpp"

namespace vellumora::voice {

struct VoiceSessionSummary {
    std::int64_t video_id = 0;
    std::string user_transcript;
    std::string ai_transcript;
    std::uint64_t segment_count = 0;
};
// "acoustic" is written as null: the summary carries no measurements of its own.
[[nodiscard]] OrderedJson to_json(const VoiceSessionSummary& s);

// The duration in seconds of a PCM WAV file, read from its header (frames ÷ rate). Errors:
// "WAV open {path}: {why}".
[[nodiscard]] Result<double> wav_duration_seconds(const std::filesystem::path& path);

// Adds "{save_path}/{label}_combined.wav" as "Voice Session {label}" (an item with that path is
// reused), stores its duration, attaches the given speakers and transcribes it.
[[nodiscard]] Result<VoiceSessionSummary> register_session(
    App& app, const CancelToken& cancel, const db::DbPool& pool, const std::string& save_path,
    const std::string& label, const std::optional<std::string>& user_speaker_id,
    const std::optional<std::string>& ai_speaker_id);

// Up to three study words of one cue, in order (see the stop-word list in the .cpp file).
[[nodiscard]] std::vector<std::string> cue_candidate_words(std::string_view cue_text);

// The evaluation as a Markdown note.
[[nodiscard]] std::string ielts_report_text(const VoiceEvalResult& eval);

// The note and the candidate words of the item's cues, each word once at its first position.
[[nodiscard]] Result<std::pair<std::vector<std::string>, std::string>> ielts_report_markdown(
    const db::DbPool& pool, std::int64_t video_id, const VoiceEvalResult& eval);

}  // namespace vellumora::voice
