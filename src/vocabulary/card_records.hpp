#pragma once
// The shapes in which vocabulary cards reach the page: a card of a card list, a card being
// studied (alone, in the due list and inside the study queue), and the answer of the bulk add of
// words. Written only, as compact JSON with every key in the order listed (absent values as null).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "vocabulary/analysis_records.hpp"
#include "vocabulary/occurrences.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora {
class JsonWriter;
}

namespace vellumora::vocabulary {

// cardId, targetWord, sentence, generatedSentence, userNote, intervalDays, lastReviewMs,
// createdAt, hasAudio, deckId, deckName, tags, mediaPath, mediaKind, ipaUs, ipaUk, hasAudioUs,
// hasAudioUk, grammar, cardTypeId, suspendedAt, lang, langSource, the eight analysis summary
// keys, surfaceForm, formsCount.
struct VocabCardListItem {
    std::string card_id;
    std::string target_word;
    std::string sentence;
    std::optional<std::string> generated_sentence;
    std::optional<std::string> user_note;
    std::uint32_t interval_days = 0;
    std::optional<std::int64_t> last_review_ms;
    std::int64_t created_at = 0;
    bool has_audio = false;
    std::optional<std::string> deck_id;
    std::optional<std::string> deck_name;
    std::vector<std::string> tags;
    // The stored file name from the store; the list commands put the full path in its place.
    std::optional<std::string> media_path;
    std::optional<std::string> media_kind;
    std::optional<std::string> ipa_us;
    std::optional<std::string> ipa_uk;
    bool has_audio_us = false;
    bool has_audio_uk = false;
    std::vector<GrammarReading> grammar;
    std::optional<std::string> card_type_id;
    std::optional<std::int64_t> suspended_at;
    std::optional<std::string> lang;
    std::optional<std::string> lang_source;
    CardAnalysisSummary analysis;
    std::string surface_form;
    std::uint64_t forms_count = 0;
    // "New", "Learning", "Review" or "Relearning", as the last rating left it.
    std::string learning_state = "New";
};
void write_json(JsonWriter& w, const VocabCardListItem& item);

// cardId, mediaTitle, subtitleText, targetWord, surfaceForm, targetSpan, learningState,
// currentStepIndex, dueAtMs, generatedSentence, generatedTarget, audioPath, mediaPath, mediaKind,
// ipaUs, ipaUk, hasAudioUs, hasAudioUk, grammar, cardTypeId, lang, langSource, the eight analysis
// summary keys, forms.
struct VocabStudyCard {
    std::string card_id;
    std::string media_title;
    std::string subtitle_text;
    std::string target_word;
    std::string surface_form;
    std::int64_t target_start = 0;
    std::int64_t target_end = 0;
    std::string learning_state;
    std::uint32_t current_step_index = 0;
    std::optional<std::int64_t> due_at_ms;
    std::optional<std::string> generated_sentence;
    std::optional<std::string> generated_target;
    std::optional<std::string> audio_path;
    std::optional<std::string> media_path;
    std::optional<std::string> media_kind;
    std::optional<std::string> ipa_us;
    std::optional<std::string> ipa_uk;
    bool has_audio_us = false;
    bool has_audio_uk = false;
    std::vector<GrammarReading> grammar;
    std::optional<std::string> card_type_id;
    std::optional<std::string> lang;
    std::optional<std::string> lang_source;
    CardAnalysisSummary analysis;
    std::vector<CardOccurrence> forms;
};
void write_json(JsonWriter& w, const VocabStudyCard& card);
[[nodiscard]] Result<std::string> study_card_to_json(const VocabStudyCard& card);

// The study card of a stored card, with `forms` empty and `mediaPath` still the stored file name
// (the callers fill both). Grammar through normalize_grammar; the analysis summary from the
// card's language ("" when none) and analysis columns.
[[nodiscard]] VocabStudyCard build_study_card(const VocabCard& card);

// {subtitleId, surfaceForm}.
struct BulkAnchor {
    std::int64_t subtitle_id = 0;
    std::string surface_form;
};
void write_json(JsonWriter& w, const BulkAnchor& a);

// {created, skipped, anchors, cardIds}.
struct BulkAddResult {
    std::uint64_t created = 0;
    std::uint64_t skipped = 0;
    std::vector<BulkAnchor> anchors;
    std::vector<std::string> card_ids;
};
void write_json(JsonWriter& w, const BulkAddResult& r);
[[nodiscard]] Result<std::string> serialize_bulk_add_result(const BulkAddResult& r);

}  // namespace vellumora::vocabulary
