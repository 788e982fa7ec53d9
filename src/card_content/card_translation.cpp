/*
 * Turns a card into a checked translation, either by finding the stored one that still fits or by
 * asking the language model. prepare_card_translation decides which: it validates the card,
 * fingerprints its sentence and answer, and yields the stored translation or a TranslationJob with
 * what a request needs. translate_card carries such a job through prompt, request, parsing and
 * storing, in that order, so a reply that fails the checks is not stored. saved_card_translation
 * runs the same preparation and drops the job.
 */
#include "card_content/card_translation.hpp"

#include <array>

#include <openssl/evp.h>

#include "card_content/card_chat.hpp"
#include "core/text.hpp"
#include "language/content_lang.hpp"
#include "llm/reply_extract.hpp"
#include "vocabulary/card_images.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::card_content {
namespace {

constexpr std::string_view kBadLang = "bad-lang";
// saved_card_translation recognises this error by its text, so the wording is part of the control
// flow.
constexpr std::string_view kNoAnswer = "no-answer";
constexpr std::string_view kUnusable = "unusable translation";

std::string english_name_or_english(std::string_view code) {
    if (const auto* entry = language::content_lang_by_code(code)) {
        return std::string(entry->english_name);
    }
    return "English";
}

// Invalid UTF-8 is replaced by U+FFFD; with the library's default handler dump would throw. The
// fingerprints hash this text, so changing an argument here makes the stored translations stale.
std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string hex_string(std::span<const unsigned char> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char b : bytes) {
        // High half first: 0xAF gives 10 and 15, written "af".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::string content_fingerprint(const nlohmann::json& values) {
    const std::string text = compact(values);
    // The buffer has room for the largest digest OpenSSL makes. SHA-256 fills 32 bytes and reports
    // that in len, and those alone become the 64 digits.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &len, EVP_sha256(), nullptr);
    return hex_string(std::span<const unsigned char>(digest.data(), len));
}

bool is_reading_language(std::string_view lang) {
    return lang == "en" || lang == "ko" || lang == "zh" || lang == "ja";
}

std::string translation_fingerprint(std::string_view sentence,
                                    const vocabulary::LlmAnswer& answer) {
    // JSON quoting keeps the field borders in the hashed text: "ab" then "c" differs from "a" then
    // "bc", and one example "x y" differs from two examples "x" and "y". The order of the fields
    // counts too.
    return content_fingerprint(
        nlohmann::json::array({std::string(sentence), answer.definition, answer.contextual_meaning,
                               nlohmann::json(answer.example_sentences)}));
}

std::string build_translation_prompt(std::string_view lang, std::string_view study_lang,
                                     std::string_view sentence,
                                     const vocabulary::LlmAnswer& answer) {
    const std::string study = english_name_or_english(study_lang);
    const std::string reading = english_name_or_english(lang);
    // The texts travel as JSON, so quotes and line breaks inside them are escaped and cannot be
    // mistaken for the prompt's own structure.
    nlohmann::json input = {{"sentence", std::string(sentence)},
                            {"definition", answer.definition},
                            {"contextualMeaning", answer.contextual_meaning},
                            {"examples", answer.example_sentences}};
    std::string p = "You translate a vocabulary card for a beginner learning " + study +
                    ". The learner reads " + reading +
                    " fluently. Translate every field below from " + study +
                    " into natural, faithful " + reading +
                    ". Keep the meaning exact; do not explain, simplify away, add notes, or leave "
                    "any " +
                    study + " untranslated (except the studied word itself when " + reading +
                    " has no equivalent).\n\nINPUT (JSON):\n";
    p += compact(input);
    // The wanted number of examples is spelled out because parse_translation_reply refuses a reply
    // with another count.
    p += "\n\nOUTPUT: strict JSON, nothing else:\n"
         "{\"sentence\": \"...\", \"definition\": \"...\", \"contextualMeaning\": \"...\", "
         "\"examples\": [...]}\n\"examples\" must hold exactly " +
         std::to_string(answer.example_sentences.size()) +
         " strings, one per input example, in the same order.";
    return p;
}

Result<vocabulary::CardTranslation> parse_translation_reply(std::string_view reply,
                                                            std::string_view lang,
                                                            const vocabulary::LlmAnswer& answer) {
    // Text around the JSON object is cut away; when no object is found the whole reply goes to the
    // parser, which then decides.
    const std::string_view text = llm::extract_json_object(reply).value_or(reply);
    auto raw = vocabulary::parse_raw_translation(text);
    if (!raw) return fail(std::string(kUnusable));
    vocabulary::CardTranslation t{std::string(lang),
                                  trim_unicode(raw->sentence),
                                  trim_unicode(raw->definition),
                                  trim_unicode(raw->contextual_meaning),
                                  {}};
    // Equal counts are what pairs translated example i with original example i. An answer with
    // three examples refuses a reply with two, and an answer without examples needs an empty list.
    if (t.sentence.empty() || t.definition.empty() || t.contextual_meaning.empty() ||
        raw->examples.size() != answer.example_sentences.size()) {
        return fail(std::string(kUnusable));
    }
    for (const auto& e : raw->examples) {
        std::string trimmed = trim_unicode(e);
        // One blank example refuses the whole reply; skipping it would shift the later ones
        // against their originals.
        if (trimmed.empty()) return fail(std::string(kUnusable));
        t.examples.push_back(std::move(trimmed));
    }
    return t;
}

Result<std::variant<vocabulary::CardTranslation, TranslationJob>> prepare_card_translation(
    const db::DbPool& pool, std::string_view card_id, std::string_view lang) {
    if (!is_reading_language(lang)) return fail(std::string(kBadLang));
    const vocabulary::VocabCard card = TRY(vocabulary::get_vocab_card(pool, card_id));
    if (!card.cached_answer) return fail(std::string(kNoAnswer));
    auto answer = vocabulary::parse_llm_answer(*card.cached_answer);
    // An answer that cannot be parsed, or whose definition is blank, is treated like a card
    // without an answer.
    if (!answer || trim_unicode(answer->definition).empty()) return fail(std::string(kNoAnswer));
    // Taken before the answer is moved into the job below, and used both for this lookup and for
    // storing the later result.
    std::string fingerprint = translation_fingerprint(card.sentence, *answer);
    if (auto stored = TRY(vocabulary::cached_card_translation(pool, card_id, lang, fingerprint))) {
        return std::move(*stored);
    }
    std::string study_lang;
    // The card's own language counts only when its code is known. Otherwise the media's language
    // is used, since an unknown code would be named "English" in the prompt.
    if (card.lang && language::content_lang_by_code(*card.lang) != nullptr) {
        study_lang = *card.lang;
    } else {
        study_lang = language::study_lang_for_media(pool, card.media_id);
    }
    return TranslationJob{std::move(study_lang), card.sentence, std::move(*answer),
                          std::move(fingerprint)};
}

Result<vocabulary::CardTranslation> translate_card(const db::DbPool& pool,
                                                   platform::CredentialStore& secrets,
                                                   const llm::ModelsFolder& models,
                                                   std::string_view card_id,
                                                   std::string_view lang) {
    auto prepared = TRY(prepare_card_translation(pool, card_id, lang));
    if (auto* stored = std::get_if<vocabulary::CardTranslation>(&prepared))
        return std::move(*stored);
    const auto& job = std::get<TranslationJob>(prepared);
    CardChat chat{build_translation_prompt(lang, job.study_lang, job.sentence, job.answer),
                  "Return the translation as JSON.",
                  800,
                  0.2f,
                  true,
                  45};
    auto reply = TRY(send_card_chat(secrets, models, chat));
    // TRY has dealt with a failed request; this is a request that succeeded without giving a
    // reply.
    if (!reply) return fail("empty translation response");
    auto translation = TRY(parse_translation_reply(*reply, lang, job.answer));
    // The fingerprint dates from before the request. If the card was edited while the model
    // worked, the row carries the old fingerprint and the next lookup does not match it. A failed
    // store fails the call, although the translation exists.
    TRY(vocabulary::store_card_translation(pool, card_id, job.fingerprint, translation));
    return translation;
}

Result<std::optional<vocabulary::CardTranslation>> saved_card_translation(const db::DbPool& pool,
                                                                          std::string_view card_id,
                                                                          std::string_view lang) {
    auto prepared = prepare_card_translation(pool, card_id, lang);
    if (!prepared) {
        if (prepared.error().text() == kNoAnswer)
            return std::optional<vocabulary::CardTranslation>{};
        return fail(prepared.error());
    }
    if (auto* stored = std::get_if<vocabulary::CardTranslation>(&*prepared))
        return std::move(*stored);
    // What is left is a TranslationJob: the card could be translated, but nothing stored fits its
    // present content.
    return std::optional<vocabulary::CardTranslation>{};
}

}  // namespace vellumora::card_content
