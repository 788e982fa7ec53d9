#pragma once
// The small result records of the vocabulary commands and the payload of "hear-word". Written
// only, as compact JSON objects with the keys in the order listed; an absent value is null unless
// said otherwise, a real that is not finite is null. Pure; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "vocabulary/analysis_records.hpp"

namespace vellumora {
class JsonWriter;
}

namespace vellumora::vocabulary {

// {cardId, created}.
struct CardCreated {
    std::string card_id;
    bool created = false;
};
void write_json(JsonWriter& w, const CardCreated& r);

// {file, path}: a picture or clip stored in the card-media folder.
struct StoredCardMedia {
    std::string file;
    std::string path;
};
void write_json(JsonWriter& w, const StoredCardMedia& r);

// {transcript, vadApplied}.
struct VoiceCapture {
    std::string transcript;
    bool vad_applied = false;
};
void write_json(JsonWriter& w, const VoiceCapture& r);

// {cardId, index}: the payload of "hear-word".
struct HearWord {
    std::string card_id;
    std::uint64_t index = 0;
};
void write_json(JsonWriter& w, const HearWord& r);

// {sentence, target}.
struct RegenSentence {
    std::string sentence;
    std::optional<std::string> target;
};
void write_json(JsonWriter& w, const RegenSentence& r);

// {ipaUs, ipaUk}.
struct CardIpa {
    std::optional<std::string> ipa_us;
    std::optional<std::string> ipa_uk;
};
void write_json(JsonWriter& w, const CardIpa& r);

// {mediaId, total, done, failed, running, error, failedCardIds}.
struct ExampleBatchStatus {
    std::int64_t media_id = 0;
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    std::uint64_t failed = 0;
    bool running = false;
    std::optional<std::string> error;
    std::vector<std::string> failed_card_ids;
};
void write_json(JsonWriter& w, const ExampleBatchStatus& r);

// {queued, started}.
struct ExampleBatchStart {
    std::uint64_t queued = 0;
    bool started = false;
};
void write_json(JsonWriter& w, const ExampleBatchStart& r);

// {text, count, first_start_time, avg_confidence, occurrences, pos, is_phrase, kind}; `pos` and
// `kind` are left out when absent.
struct VocabularyWord {
    std::string text;
    std::int64_t count = 0;
    std::int64_t first_start_time = 0;
    float avg_confidence = 0;
    std::vector<std::int64_t> occurrences;
    std::optional<std::string> pos;
    bool is_phrase = false;
    std::optional<std::string> kind;
};
void write_json(JsonWriter& w, const VocabularyWord& r);

// {band, known_types, unknown_types}.
struct CoverageBand {
    std::string band;
    std::int64_t known_types = 0;
    std::int64_t unknown_types = 0;
};
// {lemma, pos, cefr, count, first_start_ms}.
struct CoverageWord {
    std::string lemma;
    std::optional<std::string> pos;
    std::optional<std::string> cefr;
    std::int64_t count = 0;
    std::int64_t first_start_ms = 0;
};
// {level, total_tokens, known_tokens, excluded_tokens, token_pct, bands, unknown, known}.
struct CoverageReport {
    std::optional<std::string> level;
    std::int64_t total_tokens = 0;
    std::int64_t known_tokens = 0;
    std::int64_t excluded_tokens = 0;
    double token_pct = 0;
    std::vector<CoverageBand> bands;
    std::vector<CoverageWord> unknown;
    std::vector<CoverageWord> known;
};
void write_json(JsonWriter& w, const CoverageBand& r);
void write_json(JsonWriter& w, const CoverageWord& r);
void write_json(JsonWriter& w, const CoverageReport& r);

// {cefr, score}.
struct CefrLookup {
    std::string cefr;
    float score = 0;
};
void write_json(JsonWriter& w, const CefrLookup& r);

// {text, score}.
struct SavedExpressionHit {
    std::string text;
    float score = 0;
};
void write_json(JsonWriter& w, const SavedExpressionHit& r);

// A learner's mark on a word.
enum class WordState { Known, Unknown, Excluded };
[[nodiscard]] std::string_view word_state_name(WordState s);

// One row of a bulk word mark: the lemma as requested, the part of speech or "" (always "" for
// "excluded"), and the mark (none: remove it).
struct WordMarkRow {
    std::string lemma;
    std::string pos;
    std::optional<WordState> state;
};
// The rows of a bulk mark "known", "unknown", "excluded" or "clear", in request order; any other
// mark fails with "invalid mark: {mark}" before any row is built.
[[nodiscard]] Result<std::vector<WordMarkRow>> word_mark_rows(const std::vector<WordRef>& words,
                                                              std::string_view mark);

}  // namespace vellumora::vocabulary
