/*
 * Asks the language model for the IPA or grammar of an English card and stores what is still
 * missing. Both fills follow one path: read the card, return the stored value if there is nothing
 * to do, send one request, parse and normalise the reply, read the card again, and write only if
 * it is still the card that was asked about. Each prompt spells out the JSON its parser reads, so
 * the two have to change together. Unusable replies become fixed error messages, and failed reads,
 * requests and writes pass through as they are.
 */
#include "card_content/ipa_grammar_fill.hpp"

#include "card_content/card_chat.hpp"
#include "core/text.hpp"
#include "llm/reply_extract.hpp"
#include "vocabulary/answer_records.hpp"
#include "vocabulary/card_audio.hpp"
#include "vocabulary/card_updates.hpp"
#include "vocabulary/cards.hpp"
#include "vocabulary/grammar.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::card_content {
namespace {

// Text made up only of whitespace counts as missing, so it gets filled like an absent value.
bool blank(const std::optional<std::string>& text) { return !text || trim_unicode(*text).empty(); }

// The language is resolved from the card's own language together with its media item, and the
// comparison with "en" is exact.
bool is_english_card(const db::DbPool& pool, const vocabulary::VocabCard& card) {
    return vocabulary::card_language(pool, card.lang, card.media_id) == "en";
}

}  // namespace

std::pair<bool, bool> missing_ipa_fields(const std::optional<std::string>& ipa_us,
                                         const std::optional<std::string>& ipa_uk) {
    return {blank(ipa_us), blank(ipa_uk)};
}

// Asks for both accents even when the card lacks only one, because parse_ipa_reply accepts nothing
// less than a pair.
std::string build_ipa_prompt(std::string_view target_word) {
    std::string p = "You give pronunciation transcriptions for a vocabulary flashcard.\n\n";
    p += "WORD: \"" + std::string(target_word) + "\"\n\n";
    p += R"P(Give the General American and the British (Received Pronunciation) IPA
transcription. Use IPA symbols only — no slashes, no brackets, no English
words, no explanation. If the word is a phrase, transcribe the whole phrase
with a single space between words.

OUTPUT — strict JSON, no prose outside JSON:
{ "ipa_us": "...", "ipa_uk": "..." })P";
    return p;
}

// The form depends on the sentence, so the prompt carries the dictionary form, the form in the
// text and the sentence itself: for run, seen as "ran", the answer should be verb and past. The
// lists of classes and forms only instruct the model; its reply still goes through
// normalize_grammar_readings.
std::string build_grammar_prompt(std::string_view target_word, std::string_view surface_form,
                                 std::string_view sentence) {
    std::string p = "You label the grammar of one word for a vocabulary flashcard.\n\n";
    p += "HEADWORD (dictionary form): \"" + std::string(target_word) + "\"\n";
    p += "AS IT APPEARS IN THE SENTENCE: \"" + std::string(surface_form) + "\"\n";
    p += "SENTENCE: \"" + std::string(sentence) + "\"\n\n";
    p += R"P(Report how the word is used in THIS sentence:
  - pos: the word class, from the fixed list below.
  - form: the inflected form the word wears in the sentence, from the list
    allowed for that class.

Return TWO readings ONLY when the sentence genuinely does not disambiguate
(for example a past tense that could equally be a past participle). Otherwise
return exactly one. Most likely first. Never return more than two.

Allowed classes: noun, verb, adjective, adverb, pronoun, preposition, conjunction, determiner, interjection, phrase
  Use "phrase" only for a multi-word entry with no single head word.
  A phrasal verb is "verb". A collocation built on a verb is "verb".

Allowed forms, by class:
  verb                 — base, third_person, past, past_participle, gerund_participle
  noun                 — singular, plural, possessive
  adjective, adverb    — base, comparative, superlative
  every other class    — invariable

Use the exact lowercase keys. Do not invent classes or forms. Do not pair a
form with a class it does not belong to.

OUTPUT — strict JSON, no prose outside JSON:
{ "readings": [ { "pos": "...", "form": "..." } ] })P";
    return p;
}

// Four steps can each end in none: finding an object, reading it, and normalising either value. A
// reply with a good ipa_us and an unusable ipa_uk is therefore rejected whole, and fill_card_ipa
// reports an error instead of storing half.
std::optional<std::pair<std::string, std::string>> parse_ipa_reply(std::string_view reply) {
    const auto object = llm::extract_json_object(reply);
    if (!object) return std::nullopt;
    auto raw = vocabulary::parse_raw_ipa(*object);
    if (!raw) return std::nullopt;
    auto us = vocabulary::normalize_ipa(raw->ipa_us);
    auto uk = vocabulary::normalize_ipa(raw->ipa_uk);
    if (!us || !uk) return std::nullopt;
    return std::pair{std::move(*us), std::move(*uk)};
}

std::vector<vocabulary::GrammarReading> parse_grammar_reply(std::string_view reply) {
    const std::string text = llm::strip_think_tags(reply);
    for (const auto candidate : llm::reply_json_candidates(text, false)) {
        auto raw = vocabulary::parse_raw_grammar(candidate);
        if (!raw) continue;
        auto readings = vocabulary::normalize_grammar_readings(*raw);
        // A candidate that parses but keeps no reading after normalising does not end the search;
        // the next one is tried.
        if (!readings.empty()) return readings;
    }
    return {};
}

Result<vocabulary::CardIpa> fill_card_ipa(const db::DbPool& pool,
                                          platform::CredentialStore& secrets,
                                          const llm::ModelsFolder& models, llm::LlmState& llm,
                                          std::string_view card_id) {
    const vocabulary::VocabCard card = TRY(vocabulary::get_vocab_card(pool, card_id));
    const auto [us_missing, uk_missing] = missing_ipa_fields(card.ipa_us, card.ipa_uk);
    // The language is looked up only when a value is missing. A card in another language gets its
    // stored values back as they are, blank ones included, and no request is sent.
    if ((!us_missing && !uk_missing) || !is_english_card(pool, card)) {
        return vocabulary::CardIpa{card.ipa_us, card.ipa_uk};
    }
    CardChat chat{build_ipa_prompt(card.target_word),
                  "Return the transcriptions as JSON.",
                  64,
                  capped_card_temperature(llm, models),
                  true,
                  30};
    auto reply = TRY(send_card_chat(secrets, models, chat));
    // A failed request has already returned through TRY; this is a request that succeeded but
    // brought no text.
    if (!reply) return fail("Empty IPA response");
    auto ipa = parse_ipa_reply(*reply);
    if (!ipa) return fail("unusable IPA response");

    // The card may have been edited while the model answered. If "lead" became "led", the
    // transcription belongs to the old word, so it is dropped and the card's present values are
    // returned as a success.
    const vocabulary::VocabCard now = TRY(vocabulary::get_vocab_card(pool, card_id));
    if (now.target_word != card.target_word) return vocabulary::CardIpa{now.ipa_us, now.ipa_uk};
    // What is missing is worked out afresh, so a value entered during the request is kept. If both
    // were blank at first and the American one has been filled since, only the British one is
    // written.
    const auto [us_now, uk_now] = missing_ipa_fields(now.ipa_us, now.ipa_uk);
    // Starts from the values just read and takes over only the fields written below, which spares
    // a third read of the card.
    vocabulary::CardIpa out{now.ipa_us, now.ipa_uk};
    if (us_now) {
        TRY(vocabulary::set_card_ipa(pool, card_id, "us", ipa->first));
        out.ipa_us = ipa->first;
    }
    if (uk_now) {
        TRY(vocabulary::set_card_ipa(pool, card_id, "uk", ipa->second));
        out.ipa_uk = ipa->second;
    }
    return out;
}

Result<std::vector<vocabulary::GrammarReading>> fill_card_grammar(
    const db::DbPool& pool, platform::CredentialStore& secrets, const llm::ModelsFolder& models,
    llm::LlmState& llm, std::string_view card_id) {
    const vocabulary::VocabCard card = TRY(vocabulary::get_vocab_card(pool, card_id));
    // The stored grammar is checked first, so the language lookup runs only for a card without
    // any. What is returned is the normalised form, not the raw stored text.
    if (!vocabulary::grammar_is_empty(card.grammar) || !is_english_card(pool, card)) {
        return vocabulary::normalize_grammar(card.grammar);
    }
    CardChat chat{build_grammar_prompt(card.target_word, card.surface_form, card.sentence),
                  "Return the readings as JSON.",
                  96,
                  capped_card_temperature(llm, models),
                  true,
                  30};
    auto reply = TRY(send_card_chat(secrets, models, chat));
    if (!reply) return fail("Empty grammar response");
    auto readings = parse_grammar_reply(*reply);
    // An empty list is how the parser reports failure, so a request never ends in success without
    // a reading.
    if (readings.empty()) return fail("unusable grammar response");

    const vocabulary::VocabCard now = TRY(vocabulary::get_vocab_card(pool, card_id));
    // The sentence is compared too, unlike for IPA, because the same word can take another class
    // or form in another sentence. Grammar stored in the meantime also wins over the reply.
    if (now.target_word != card.target_word || now.sentence != card.sentence ||
        !vocabulary::grammar_is_empty(now.grammar)) {
        return vocabulary::normalize_grammar(now.grammar);
    }
    // The card stores the readings as JSON text, while the caller gets the same readings as typed
    // values.
    TRY(vocabulary::set_card_grammar(pool, card_id, vocabulary::grammar_json(readings)));
    return readings;
}

}  // namespace vellumora::card_content
