#pragma once
// Sentence mining: a selection of subtitle lines becomes one ready card per requested kind, each
// with the target line's text and span, its audio clip, a still frame and the clip and text of
// the whole selection. While ffmpeg cuts the clips the selection is stored as a "pending" draft,
// removed when mining ends, whether it succeeds or fails.
//
// A selection may hold lines of several library items: the context comes from the selected lines
// of the target line's item (of the first line's item when the target is not selected), so every
// clip matches its text; other items' lines are left out.
//
// Files go to "sentence_mines" in the data folder, named after the draft's card id: "{id}.mp3"
// (the context), "{id}.jpg" (the frame at its middle) and, when the target's span differs,
// "{id}_{target}.mp3". They stay on disk when a later step fails.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/blocking.hpp"
#include "core/result.hpp"
#include "study/records.hpp"
#include "study/sentence_srs.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::study {

inline constexpr const char* kMinesFolder = "sentence_mines";
inline constexpr std::int64_t kMaxContextMs = 30'000;
inline constexpr std::int64_t kMinSpanMs = 200;

// Fails with "no card kinds selected" or "unknown card kind: {kind}" (the first entry that is
// neither "shadowing" nor "dictation", compared byte for byte).
[[nodiscard]] Result<void> validate_card_kinds(const std::vector<std::string>& kinds);

// The draft of a selection, not yet stored: the lines read in the order given, sorted by start
// (stable), kept from one item as above, their trimmed non-blank texts joined by single spaces.
// Fails with "no subtitles selected", the store's text for a line that cannot be read, or
// "selection is empty".
[[nodiscard]] Result<SentenceCardRow> mine_sentence_card(const db::DbPool& pool,
                                                         const std::vector<std::int64_t>& ids,
                                                         std::int64_t target_subtitle_id);

struct ClipJob {
    std::string media_path;
    std::string context_clip;
    std::string still_frame;
    std::string target_clip;
    std::int64_t context_start = 0, context_end = 0;
    std::int64_t target_start = 0, target_end = 0;
    bool target_equals_context = false;
};
// Cuts the context clip, the still frame (a failure there is ignored) and, unless it equals the
// context, the target clip. Blocking. Fails with "ffmpeg not found — install with: brew install
// ffmpeg" or a clip's ffmpeg failure.
[[nodiscard]] Result<void> cut_mining_clips(const ClipJob& job);

// Mines the selection. `data_dir` is the data folder; `run` runs the clip job as blocking work.
[[nodiscard]] Result<SentenceMineResult> sentence_mine_create(
    const db::DbPool& pool, const std::filesystem::path& data_dir, const BlockingRunner& run,
    const std::vector<std::int64_t>& subtitle_ids, std::int64_t target_subtitle_id,
    const std::vector<std::string>& kinds);

}  // namespace vellumora::study
