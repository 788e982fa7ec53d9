/*
 * Turns card records into JSON and derives the study card from a stored card. The write_json
 * overloads each write one complete object into a writer the caller owns, while study_card_to_json
 * and serialize_bulk_add_result create their own writer and return the finished text. A card to be
 * studied goes through build_study_card first, then through its write_json. Members come out in
 * the order of the calls, and the key strings are the contract with whoever reads the JSON.
 */
#include "vocabulary/card_records.hpp"

#include "core/json_writer.hpp"
#include "vocabulary/grammar.hpp"
#include "vocabulary/language_profiles.hpp"

namespace vellumora::vocabulary {

// The list form carries what an overview of cards needs: deck, tags, note and suspension, which
// the study form leaves out. Of the card's forms it gives only their number, where the study form
// writes the forms themselves.
void write_json(JsonWriter& w, const VocabCardListItem& c) {
    w.begin_object();
    w.member("cardId", c.card_id);
    w.member("targetWord", c.target_word);
    w.member("sentence", c.sentence);
    w.member("generatedSentence", c.generated_sentence);
    w.member("userNote", c.user_note);
    w.member("intervalDays", static_cast<std::int64_t>(c.interval_days));
    w.member("lastReviewMs", c.last_review_ms);
    w.member("createdAt", c.created_at);
    w.member("hasAudio", c.has_audio);
    w.member("deckId", c.deck_id);
    w.member("deckName", c.deck_name);
    w.member("tags", c.tags);
    w.member("mediaPath", c.media_path);
    w.member("mediaKind", c.media_kind);
    w.member("ipaUs", c.ipa_us);
    w.member("ipaUk", c.ipa_uk);
    w.member("hasAudioUs", c.has_audio_us);
    w.member("hasAudioUk", c.has_audio_uk);
    w.member("grammar", c.grammar);
    w.member("cardTypeId", c.card_type_id);
    w.member("suspendedAt", c.suspended_at);
    w.member("lang", c.lang);
    w.member("langSource", c.lang_source);
    // Called with the object still open and no key before it, so the analysis members land beside
    // the card's own and not in a nested object. Their names must therefore differ from the other
    // keys here.
    write_summary_members(w, c.analysis);
    w.member("surfaceForm", c.surface_form);
    w.member("formsCount", static_cast<std::int64_t>(c.forms_count));
    w.member("learningState", c.learning_state);
    w.end_object();
}

void write_json(JsonWriter& w, const VocabStudyCard& c) {
    w.begin_object();
    w.member("cardId", c.card_id);
    w.member("mediaTitle", c.media_title);
    w.member("subtitleText", c.subtitle_text);
    w.member("targetWord", c.target_word);
    w.member("surfaceForm", c.surface_form);
    // The two offsets become one array, start first: 4 and 9 give "targetSpan":[4,9]. The key must
    // come directly before the array it names.
    w.key("targetSpan");
    w.begin_array();
    w.integer(c.target_start);
    w.integer(c.target_end);
    w.end_array();
    w.member("learningState", c.learning_state);
    w.member("currentStepIndex", static_cast<std::int64_t>(c.current_step_index));
    w.member("dueAtMs", c.due_at_ms);
    w.member("generatedSentence", c.generated_sentence);
    w.member("generatedTarget", c.generated_target);
    w.member("audioPath", c.audio_path);
    w.member("mediaPath", c.media_path);
    w.member("mediaKind", c.media_kind);
    w.member("ipaUs", c.ipa_us);
    w.member("ipaUk", c.ipa_uk);
    w.member("hasAudioUs", c.has_audio_us);
    w.member("hasAudioUk", c.has_audio_uk);
    w.member("grammar", c.grammar);
    w.member("cardTypeId", c.card_type_id);
    w.member("lang", c.lang);
    w.member("langSource", c.lang_source);
    write_summary_members(w, c.analysis);
    w.member("forms", c.forms);
    w.end_object();
}

Result<std::string> study_card_to_json(const VocabStudyCard& card) {
    JsonWriter w;
    write_json(w, card);
    // finish is called on the moved writer, which ends its use; a second text needs a new writer.
    return std::move(w).finish();
}

// Copies the card field by field and leaves the source unchanged. The forms list is not filled
// here and keeps its default, so a caller that wants it in the JSON must set it on the result
// before writing.
VocabStudyCard build_study_card(const VocabCard& card) {
    VocabStudyCard s;
    s.card_id = card.card_id;
    s.media_title = card.media_title;
    s.subtitle_text = card.sentence;
    s.target_word = card.target_word;
    s.surface_form = card.surface_form;
    s.target_start = card.target_start;
    s.target_end = card.target_end;
    s.learning_state = card.learning_state;
    s.current_step_index = card.current_step_index;
    s.due_at_ms = card.due_at_ms;
    s.generated_sentence = card.generated_sentence;
    s.generated_target = card.generated_target;
    s.audio_path = card.audio_path;
    // The stored media_file is passed on as it is under the name media_path; no folder is joined
    // to it here.
    s.media_path = card.media_file;
    s.media_kind = card.media_kind;
    s.ipa_us = card.ipa_us;
    s.ipa_uk = card.ipa_uk;
    // The pronunciation files are reduced to flags: the study card tells that audio exists, not
    // which file holds it. Only the presence of the optional counts.
    s.has_audio_us = card.audio_us_file.has_value();
    s.has_audio_uk = card.audio_uk_file.has_value();
    // Grammar is the one text that is normalized on the way; the other texts are taken over as
    // stored.
    s.grammar = normalize_grammar(card.grammar);
    s.card_type_id = card.card_type_id;
    s.lang = card.lang;
    s.lang_source = card.lang_source;
    // A card without a language hands empty text to the analysis view, while s.lang above keeps
    // the null, so the JSON can still show that no language is set.
    s.analysis = build_card_analysis_view(card.lang.value_or(""), card.analysis_state, card.lemma,
                                          card.upos, card.lexical_features, card.proposed_analysis,
                                          card.analysis_error);
    return s;
}

void write_json(JsonWriter& w, const BulkAnchor& a) {
    w.begin_object();
    w.member("subtitleId", a.subtitle_id);
    w.member("surfaceForm", a.surface_form);
    w.end_object();
}

// Both counts are converted to std::int64_t before they reach the writer, as with the other
// integer members cast in this code.
void write_json(JsonWriter& w, const BulkAddResult& r) {
    w.begin_object();
    w.member("created", static_cast<std::int64_t>(r.created));
    w.member("skipped", static_cast<std::int64_t>(r.skipped));
    w.member("anchors", r.anchors);
    w.member("cardIds", r.card_ids);
    w.end_object();
}

Result<std::string> serialize_bulk_add_result(const BulkAddResult& r) {
    JsonWriter w;
    write_json(w, r);
    return std::move(w).finish();
}

}  // namespace vellumora::vocabulary
