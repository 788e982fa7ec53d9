#pragma once
// The records sentence study sends to the page: a sentence card, the short answer of a rating,
// the result of mining, and the timed subtitle lines a mined card keeps (stored as JSON in
// `segments_json`). All are written as compact JSON with every key, in the order given here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "study/sentence_srs.hpp"

namespace vellumora::study {

// One timed line of a mined selection: {"id","text","startMs","endMs"}.
struct SubtitleSegment {
    std::int64_t id = 0;
    std::string text;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
};
void to_json(nlohmann::ordered_json& j, const SubtitleSegment& s);

// The stored form of a segment list: one compact JSON array. Fails only on text that is not
// UTF-8.
[[nodiscard]] Result<std::string> write_subtitle_segments(const std::vector<SubtitleSegment>& list);
// A stored segment list: an array of objects that each hold the four keys (other keys are
// skipped) with integer times and ids within 64 bits and a string text, read strictly. None when
// the text is absent or is not such a list (the reader's errors reach no one).
[[nodiscard]] std::optional<std::vector<SubtitleSegment>> parse_subtitle_segments(
    const std::optional<std::string>& text);

// A card as the page receives it: the stored row without stability and difficulty, with its
// segment list read.
struct SentenceCard {
    SentenceCardRow row;
    std::optional<std::vector<SubtitleSegment>> segments;
};
[[nodiscard]] SentenceCard sentence_card_from_row(SentenceCardRow row);
// The 27 keys: cardId, videoId, mediaTitle, subtitleId, text, startMs, endMs, source, lastScore,
// learningState, currentStepIndex, dueAtMs, clipAudioPath, clipImagePath, status, segments,
// contextAudioPath, contextText, deckId, deckName, note, tags, intervalDays, lastReviewMs,
// suspendedAt, createdAt, cardKind.
void to_json(nlohmann::ordered_json& j, const SentenceCard& c);

// The answer of mining: {"cards","contextAudioPath","contextText"}.
struct SentenceMineResult {
    std::vector<SentenceCard> cards;
    std::optional<std::string> context_audio_path;
    std::string context_text;
};
void to_json(nlohmann::ordered_json& j, const SentenceMineResult& r);

}  // namespace vellumora::study
