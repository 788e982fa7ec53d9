#pragma once
// The records of a card's lexical analysis and of the words around it, as they cross the command
// interface and as they are kept in JSON columns ("proposed_analysis", "lexical_features" of
// vocab_cards, "features" of vocab_occurrences).
//
// Readers follow core/record_reader.hpp; writers write compact JSON with the keys in the order
// listed here, every key always (absent values as null), except `uncertainty`, which an Analysis
// writes only when it has one. A feature map is held sorted by key, so it is written sorted
// whatever order it was read in. Pure; safe from any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vellumora {
class JsonWriter;
}

namespace vellumora::vocabulary {

// Feature name to value, for example "Number" to "Plur".
using FeatureMap = std::map<std::string, std::string>;

// {entryKind, lemma, upos, lexicalFeatures, occurrenceFeatures[, uncertainty]}. entryKind, lemma
// and upos are required; the two maps default to empty (never null); uncertainty is optional (a
// null is none). Array form: 3 to 6 elements.
struct Analysis {
    std::string entry_kind;  // "word" or "expression" (any text is kept)
    std::string lemma;
    std::string upos;
    FeatureMap lexical_features;
    FeatureMap occurrence_features;
    std::optional<std::string> uncertainty;
};
[[nodiscard]] Result<Analysis> read_analysis(const Json& value);
// From stored text (a repeated key anywhere refuses it).
[[nodiscard]] Result<Analysis> parse_analysis(std::string_view text);
// The compact JSON text; fails only on text that is not UTF-8.
[[nodiscard]] Result<std::string> serialize_analysis(const Analysis& a);
void write_json(JsonWriter& w, const Analysis& a);

// A feature map as one JSON object, keys ascending.
void write_feature_map(JsonWriter& w, const FeatureMap& m);
// The stored text of a feature map: {"Number":"Plur"}. Fails only on text that is not UTF-8.
[[nodiscard]] Result<std::string> feature_map_text(const FeatureMap& m);
// A stored feature map: one JSON object whose values are all strings, or none.
[[nodiscard]] std::optional<FeatureMap> parse_feature_map(const std::optional<std::string>& text);

// Where a candidate word occurs in a cue: {subtitleId, start, end, surface, cueText}, all
// required; start and end are character positions that may not be negative.
struct Occurrence {
    std::int64_t subtitle_id = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string surface;
    std::string cue_text;
};
[[nodiscard]] Result<Occurrence> read_occurrence(const Json& value);
void write_json(JsonWriter& w, const Occurrence& o);

// A word by lemma and optional part of speech: {lemma, pos}; a one-element array is a lemma
// alone. `pos` is written as null when none.
struct WordRef {
    std::string lemma;
    std::optional<std::string> pos;
};
[[nodiscard]] Result<WordRef> read_word_ref(const Json& value);
void write_json(JsonWriter& w, const WordRef& r);

// [word, part of speech or null]: exactly two elements, never an object.
[[nodiscard]] Result<std::pair<std::string, std::optional<std::string>>> read_lemma_pos_pair(
    const Json& value);

// One grammatical reading of a card's word: {pos, form}, both required.
struct GrammarReading {
    std::string pos;
    std::string form;
    friend bool operator==(const GrammarReading&, const GrammarReading&) = default;
};
[[nodiscard]] Result<GrammarReading> read_grammar_reading(const Json& value);
// A JSON array of readings; one unreadable element refuses the list.
[[nodiscard]] Result<std::vector<GrammarReading>> read_grammar_readings(const Json& value);
void write_json(JsonWriter& w, const GrammarReading& r);

// An analysed card that already holds a word: {cardId, citation, forms}.
struct ExistingCardRef {
    std::string card_id;
    std::string citation;
    std::uint64_t forms = 0;  // the card's rows in vocab_occurrences
};
void write_json(JsonWriter& w, const ExistingCardRef& r);

// Everything the analysis editor shows for one card.
struct AnalysisView {
    std::string card_id;
    std::string state;
    std::string surface;
    std::string sentence;
    std::string lang;
    std::optional<Analysis> proposed;
    std::optional<std::string> error;
    std::optional<std::string> proposed_citation;
    // Each feature name with its allowed values, written as [name, [values...]] pairs.
    std::vector<std::pair<std::string, std::vector<std::string>>> allowed_features;
    std::optional<ExistingCardRef> existing;
    bool foldable = false;
    bool fold_drops_organization = false;
};
void write_json(JsonWriter& w, const AnalysisView& v);
[[nodiscard]] Result<std::string> serialize_analysis_view(const AnalysisView& v);

// {existing, foldable}.
struct AnalysisMatch {
    std::optional<ExistingCardRef> existing;
    bool foldable = false;
};
void write_json(JsonWriter& w, const AnalysisMatch& m);
[[nodiscard]] Result<std::string> serialize_analysis_match(const AnalysisMatch& m);

// The analysis keys that card list items and study cards carry inline.
struct CardAnalysisSummary {
    std::string analysis_state;
    std::optional<std::string> lemma;
    std::optional<std::string> upos;
    FeatureMap lexical_features;  // empty when the column is null or does not read
    std::optional<std::string> citation;
    std::optional<Analysis> proposed_analysis;
    std::optional<std::string> proposed_citation;
    std::optional<std::string> analysis_error;
};
// The eight members analysisState, lemma, upos, lexicalFeatures, citation, proposedAnalysis,
// proposedCitation, analysisError, written into the object being written.
void write_summary_members(JsonWriter& w, const CardAnalysisSummary& s);

}  // namespace vellumora::vocabulary
