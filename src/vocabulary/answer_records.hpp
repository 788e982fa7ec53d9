#pragma once
// What a language model produces for a card, as the system keeps it and as the model writes it:
// the card's answer (LlmAnswer with its Verdict), its translation (CardTranslation), and the raw
// replies that card content generation reads (snake_case keys, the judgment as free text), with
// the IPA, grammar and translation replies.
//
// Every reader takes one JSON text (parse_strict: white space around it only, a key given twice
// refused, at most 127 levels deep) and follows core/record_reader.hpp; a record may also be given
// as an array of its fields in order. Writers write compact JSON, every key in the order listed,
// absent values as null. Pure; safe from any thread.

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

// Read only from exactly "Correct", "Partial" or "Incorrect" (or a one-key object of that name
// with a null value).
enum class Judgment { Correct, Partial, Incorrect };
[[nodiscard]] std::string_view judgment_name(Judgment j);

// {judgment, rationale, suggestedCorrection}; the correction is optional (a null is none).
struct Verdict {
    Judgment judgment = Judgment::Incorrect;
    std::string rationale;
    std::optional<std::string> suggested_correction;
};

// {definition, contextualMeaning, exampleSentences, categories, verdict, spokenAnswer}: all but
// categories (default empty) and verdict (optional) required.
struct LlmAnswer {
    std::string definition;
    std::string contextual_meaning;
    std::vector<std::string> example_sentences;
    std::vector<std::string> categories;
    std::optional<Verdict> verdict;
    std::string spoken_answer;
};
[[nodiscard]] Result<LlmAnswer> parse_llm_answer(std::string_view text);
// The stored text; fails only on text that is not UTF-8.
[[nodiscard]] Result<std::string> llm_answer_to_json(const LlmAnswer& a);
void write_json(JsonWriter& w, const LlmAnswer& a);

// {lang, sentence, definition, contextualMeaning, examples}, all required.
struct CardTranslation {
    std::string lang;
    std::string sentence;
    std::string definition;
    std::string contextual_meaning;
    std::vector<std::string> examples;
};
[[nodiscard]] Result<CardTranslation> parse_card_translation(std::string_view text);
[[nodiscard]] Result<std::string> card_translation_to_json(const CardTranslation& t);
void write_json(JsonWriter& w, const CardTranslation& t);

// The model's verdict: {judgment (any text), rationale, suggested_correction (optional)}.
struct RawVerdict {
    std::string judgment;
    std::string rationale;
    std::optional<std::string> suggested_correction;
};
// The reply to the answer-card prompt: definition, contextual_meaning, example_sentences,
// categories (default empty), verdict (optional), spoken_answer.
struct RawAnswer {
    std::string definition;
    std::string contextual_meaning;
    std::vector<std::string> example_sentences;
    std::vector<std::string> categories;
    std::optional<RawVerdict> verdict;
    std::string spoken_answer;
};
[[nodiscard]] Result<RawAnswer> parse_raw_answer(std::string_view text);
// The reply to the judging prompt (described as "struct RawVerdictOnly" in errors).
[[nodiscard]] Result<RawVerdict> parse_raw_verdict_only(std::string_view text);
// {example_sentences} and {categories}, each defaulting to empty.
[[nodiscard]] Result<std::vector<std::string>> parse_raw_examples_only(std::string_view text);
[[nodiscard]] Result<std::vector<std::string>> parse_raw_categories_only(std::string_view text);

// The model's judgment word mapped: trimmed and lower-cased, "correct" is Correct, "partial"
// Partial, anything else Incorrect.
[[nodiscard]] Judgment judgment_from_raw(std::string_view word);

// {ipa_us, ipa_uk}, both required.
struct RawIpa {
    std::string ipa_us;
    std::string ipa_uk;
};
[[nodiscard]] Result<RawIpa> parse_raw_ipa(std::string_view text);

// {readings: [{pos, form}]}: readings default to empty, each reading's texts to "".
[[nodiscard]] Result<std::vector<GrammarReading>> parse_raw_grammar(std::string_view text);

// {sentence, definition, contextualMeaning, examples}, all required.
struct RawTranslation {
    std::string sentence;
    std::string definition;
    std::string contextual_meaning;
    std::vector<std::string> examples;
};
[[nodiscard]] Result<RawTranslation> parse_raw_translation(std::string_view text);

// A stored grammar text read strictly: a JSON array of GrammarReading records.
[[nodiscard]] Result<std::vector<GrammarReading>> parse_grammar_readings(std::string_view text);

}  // namespace vellumora::vocabulary
