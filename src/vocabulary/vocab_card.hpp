#pragma once
// A vocabulary card as the card store reads it: one row of `vocab_cards` through the 42-column
// card select (VOCAB_CARD_SELECT), with the media item's title. Card commands, content generation,
// the analysis worker, the study queue and the agent's tools pass it around.
//
// The column reading rules of every row reader of the card store (db::Statement's checked reads):
// text must be text (valid UTF-8), a 64-bit integer must be an integer, optional columns take NULL
// as none, an optional 32-bit real takes a real or an integer; anything else fails the read with
// "Invalid column type {type} at index: {i}, name: {name}". JSON columns (cached_answer, grammar,
// lexical_features, proposed_analysis) stay unparsed text, well-formed or not.
//
// Safe from any thread; each operation checks one pooled connection out for its statement.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
class Statement;
}  // namespace vellumora::db

namespace vellumora::vocabulary {

// The learning state a card reads with when its column is NULL.
inline constexpr const char* kDefaultLearningState = "New";

struct VocabCard {
    std::string card_id;
    std::int64_t media_id = 0;
    std::string media_title;  // the item's title, else the card's source title, else ""
    std::int64_t subtitle_id = 0;
    std::string sentence;
    std::string target_word;
    std::string surface_form;
    std::int64_t target_start = 0;  // characters, start inclusive
    std::int64_t target_end = 0;    // characters, end exclusive
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::optional<float> stability;
    std::optional<float> difficulty;
    std::uint32_t interval_days = 0;
    std::optional<std::int64_t> last_review_ms;
    std::string learning_state = kDefaultLearningState;
    std::uint32_t current_step_index = 0;
    std::optional<std::int64_t> due_at_ms;
    std::optional<std::string> cached_answer;
    std::optional<std::string> user_note;
    std::int64_t created_at = 0;
    std::optional<std::string> generated_sentence;
    std::optional<std::string> audio_path;
    std::optional<std::int64_t> audio_generated_at;
    std::optional<std::string> source_title;
    std::optional<std::string> media_file;
    std::optional<std::string> media_kind;
    std::optional<std::string> ipa_us;
    std::optional<std::string> ipa_uk;
    std::optional<std::string> audio_us_file;
    std::optional<std::string> audio_uk_file;
    std::optional<std::string> grammar;
    std::optional<std::string> card_type_id;
    std::optional<std::string> lang;
    std::optional<std::string> lang_source;
    std::string analysis_state = "none";
    std::optional<std::string> lemma;
    std::optional<std::string> upos;
    std::optional<std::string> lexical_features;
    std::optional<std::string> proposed_analysis;
    std::optional<std::string> analysis_error;
    std::optional<std::string> generated_target;
};

// "SELECT vc.card_id, ... vc.generated_target FROM vocab_cards vc LEFT JOIN videos v ON v.id =
// vc.media_id": the prefix of every 42-column card query; callers append their own clauses.
extern const std::string_view kVocabCardSelect;

// Columns 0 to 41 of a row of kVocabCardSelect, in order; the first column that fails ends it.
[[nodiscard]] Result<VocabCard> read_vocab_card_row(const db::Statement& row);

// The card with this id; a missing card fails with "Query returned no rows".
[[nodiscard]] Result<VocabCard> get_vocab_card(const db::DbPool& pool, std::string_view card_id);
// The same on `conn`, inside whatever transaction the caller holds there.
[[nodiscard]] Result<VocabCard> get_vocab_card(db::Connection& conn, std::string_view card_id);

// A new card id: "vc_", the current time in nanoseconds as 16 lower-case hexadecimal digits, then
// this thread's sequence number (from 0, wrapping after 2^32) as at least 4. Safe from any thread.
[[nodiscard]] std::string new_card_id();

// The store's text for a single-row read that found nothing.
inline constexpr const char* kNoRows = "Query returned no rows";

}  // namespace vellumora::vocabulary
