#pragma once
// The records of word extraction: a candidate word or expression with its analysis and where it
// occurs, the numbered cue the model saw, the learner's card it may already match, the result of
// reading one model reply and a stored candidate with the card made from it.
//
// Readers follow core/record_reader.hpp (objects or arrays of the fields in order); writers write
// compact JSON with every key, absent values as null. Pure; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "vocabulary/analysis_records.hpp"

namespace vellumora {
class JsonWriter;
}

namespace vellumora::card_content {

// {"kind":"inDeck","cardId","citation"}: an analysed card of the same entry exists.
struct DeckInDeck {
    std::string card_id;
    std::string citation;
};
// {"kind":"maybe","cardId","targetWord"}: a card of the same word exists.
struct DeckMaybe {
    std::string card_id;
    std::string target_word;
};
using DeckMatch = std::variant<DeckInDeck, DeckMaybe>;
[[nodiscard]] Result<DeckMatch> read_deck_match(const Json& value);
void write_json(JsonWriter& w, const DeckMatch& d);

struct Candidate {
    std::string key;  // entry kind, lemma and part of speech joined by "|"
    vocabulary::Analysis analysis;
    std::string citation;
    std::optional<std::string> expression_type;
    std::string meaning;
    std::string explanation;
    bool unsure = false;
    std::vector<vocabulary::Occurrence> occurrences;
    std::optional<DeckMatch> deck;
};
[[nodiscard]] Result<Candidate> read_candidate(const Json& value);
[[nodiscard]] Result<Candidate> parse_candidate(std::string_view text);
void write_json(JsonWriter& w, const Candidate& c);
[[nodiscard]] Result<std::string> serialize_candidate(const Candidate& c);

struct ExtractCue {
    std::uint32_t number = 0;
    std::int64_t subtitle_id = 0;
    std::string text;
};
[[nodiscard]] Result<ExtractCue> read_extract_cue(const Json& value);

struct ExtractValidation {
    std::vector<Candidate> candidates;
    std::uint32_t invalid = 0;
    std::uint32_t unlocated = 0;
};
void write_json(JsonWriter& w, const ExtractValidation& v);

struct ExtractLoadItem {
    Candidate candidate;
    std::optional<std::string> added_card_id;
};
void write_json(JsonWriter& w, const ExtractLoadItem& i);

}  // namespace vellumora::card_content
