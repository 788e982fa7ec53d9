/*
 * Builds the text sent to the model for a card and turns the reply into typed answers.
 * generate_card_answer ties it together: it loads the card, reuses the cached answer or asks for a
 * new one, and judges a spoken attempt last, because that prompt quotes the answer's definition.
 * Replies are split into JSON candidates, which the parsers try in turn. Each improvement to the
 * answer is written back to the card as soon as it is made, so a later failed request does not
 * lose it. The verdict is set after the last write and goes only to the caller.
 */
#include "card_content/answer_prompts.hpp"

#include <algorithm>

#include "card_content/card_chat.hpp"
#include "card_content/target_use.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "language/content_lang.hpp"
#include "llm/reply_extract.hpp"
#include "vocabulary/card_updates.hpp"
#include "vocabulary/cards.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::card_content {
namespace {

constexpr std::string_view kLogTarget = "vellumora_lib::vocabulary";
// Sent along with the request for a new answer, which never carries the real attempt, and also
// what spoken_attempt_line gives for a null or blank attempt.
constexpr std::string_view kNoAttempt = "The student did not provide a spoken attempt.";

// The English name of a known language other than English; none for "en" or an unknown code.
std::optional<std::string_view> foreign_language(std::string_view lang) {
    if (lang == "en") return std::nullopt;
    // A code missing from the language table is treated like English: the prompts then name no
    // language and keep their English sample sentences.
    const auto* entry = language::content_lang_by_code(lang);
    if (entry == nullptr) return std::nullopt;
    return entry->english_name;
}

// Trim, drop every double quote at either end, trim again.
std::string strip_quotes(std::string_view text) {
    std::string t = trim_unicode(text);
    std::string_view v = t;
    // The quotes need not be balanced. For ""Hi" the first round takes one quote from each end and
    // leaves "Hi, and the second takes the remaining front quote.
    while (!v.empty() && (v.front() == '"' || v.back() == '"')) {
        if (v.front() == '"') v.remove_prefix(1);
        // The emptiness test is repeated because the line above may have removed the only
        // character: a text that is a single quote mark would otherwise reach back() on an empty
        // view.
        if (!v.empty() && v.back() == '"') v.remove_suffix(1);
    }
    // Trims again because spaces may have stood inside the quotes. The result is a new string, so
    // it does not depend on the local that v points into.
    return trim_unicode(v);
}

vocabulary::Verdict verdict_from_raw(const vocabulary::RawVerdict& raw) {
    return vocabulary::Verdict{vocabulary::judgment_from_raw(raw.judgment), raw.rationale,
                               raw.suggested_correction};
}

// Best effort: neither a failed conversion to JSON nor a failed write reaches the caller. It
// replaces the whole cached answer, so callers pass the complete record and not just the field
// they changed.
void store_answer(const db::DbPool& pool, std::string_view card_id,
                  const vocabulary::LlmAnswer& answer) {
    // The answer is still returned when it cannot be kept; the next call simply asks again.
    auto json = vocabulary::llm_answer_to_json(answer);
    if (!json) return;
    (void)vocabulary::set_cached_answer(pool, card_id, *json);
}

}  // namespace

std::vector<std::string> normalize_categories(const std::vector<std::string>& labels) {
    std::vector<std::string> out;
    for (const auto& label : labels) {
        // Labels are compared only after this clean-up, so " Food" and "food" count as one key and
        // the second is dropped as a repeat.
        std::string key = to_lower_unicode(trim_unicode(label));
        const bool known = std::find(kTopicCategories.begin(), kTopicCategories.end(), key) !=
                           kTopicCategories.end();
        if (known && std::find(out.begin(), out.end(), key) == out.end())
            out.push_back(std::move(key));
    }
    // This must come before the cut to two. From general, health, food it leaves health and food;
    // cutting first would keep general and health, and then only health. The size test lets a lone
    // general stay.
    if (out.size() > 1) std::erase(out, "general");
    if (out.size() > 2) out.resize(2);
    // Guarantees a non-empty result, which generate_card_answer relies on: it takes an empty
    // category list to mean that the topic was never asked for.
    if (out.empty()) out.emplace_back("general");
    return out;
}

// Assembles one long prompt whose optional pieces depend on the study language. The pieces that do
// not apply stay empty strings, so they can be appended unconditionally further down. The target
// and the subtitle are inserted as they are, between double quotes.
std::string build_answer_prompt(std::string_view target_word, std::int64_t media_id,
                                std::string_view sentence, std::int64_t start_ms,
                                std::int64_t end_ms, std::string_view lang) {
    const auto language = foreign_language(lang);
    std::string language_block, language_word, category_note, definition_examples, example_examples;
    if (language) {
        const std::string name(*language);
        // For a foreign language the prompt gains the rule to write in that language and a note
        // that the category samples are English only for show. The English good and bad samples
        // are left out.
        language_block = "\n\nSTUDY LANGUAGE: " + name + ". The target word and the subtitle are " +
                         name +
                         ". Write every text field (definition, contextual_meaning, "
                         "example_sentences, spoken_answer, verdict) in " +
                         name + ", never in English.";
        // Carries its own leading space, since it is joined straight after "fresh": the line reads
        // "2–3 fresh Spanish examples" with a language and "2–3 fresh examples" without one.
        language_word = " " + name;
        category_note =
            "     (These examples are in English only to show the category choice; every field "
            "you write stays in " +
            name + ".)\n";
    } else {
        definition_examples =
            "\n       ✗ BAD  (target \"pipe dream\"): \"A pipe dream is an impractical or "
            "unrealistic hope.\"\n       ✓ GOOD (target \"pipe dream\"): \"An impractical or "
            "unrealistic hope or ambition.\"";
        example_examples =
            "\n       ✗ BAD  (target \"struggle with\"): \"Many children find it hard to grasp "
            "math.\"\n       ✓ GOOD (target \"struggle with\"): \"Many children struggle with "
            "math concepts.\"";
    }
    const std::string word(target_word);
    std::string p;
    p += "You are a vocabulary tutor. Produce an authoritative answer card for the target word \"" +
         word + "\"." + language_block + "\n\n";
    p += "GROUND TRUTH (the only source you may use to define meaning):\n";
    p += "  Media ID: " + std::to_string(media_id) + "\n";
    p += "  Subtitle: \"" + std::string(sentence) + "\" (" + std::to_string(start_ms) + "–" +
         std::to_string(end_ms) + "ms)\n\n";
    p += R"P(INSTRUCTIONS:
1. Produce the ANSWER block grounded strictly in the subtitle's usage:
   - definition: 1–2 sentences defining the sense the subtitle uses (not generic), written
     without using the target word or phrase, or any inflected form of it. This field is
     also the prompt on a type-in card, shown above the blank BEFORE the learner answers,
     so naming the target there gives away the answer. Define the idea instead of opening
     with the headword.)P";
    p += definition_examples;
    p += "\n   - contextual_meaning: explain what the word does in THIS subtitle line.\n";
    p += "   - example_sentences: 2–3 fresh" + language_word +
         " examples that match this sense. Every example MUST\n";
    // The same rule is enforced in code by sentence_uses_target, which parse_examples_reply and
    // any_example_misses_target apply. A change to what counts as containing the target has to be
    // made in both the wording and that check.
    p += "     contain the target itself — \"" + word +
         "\", inflected however the sentence needs.\n";
    p +=
        R"P(     Never substitute a synonym or a paraphrase for it: an example that talks around the
     target teaches nothing about it. The no-naming rule on `definition` above applies to
     THAT FIELD ONLY and is reversed here.)P";
    p += example_examples;
    // The key list is written out by hand here, while build_topic_prompt and normalize_categories
    // read kTopicCategories. A key added to or renamed in only one place would be offered to the
    // model and then dropped, or accepted but never offered.
    p += R"P(
   - categories: 1–2 topic labels that describe WHAT THE SCENE IS ABOUT — the subject
     matter / domain the target word appears in. Choose ONLY from the fixed list below and
     return the exact lowercase key(s). Order by relevance (most relevant first). Do NOT
     invent new labels. Categories describe the surrounding SCENE, not the target word's own
     meaning — do not pick a category merely because its name restates the target word.

     Allowed keys (pick 1–2 of these ONLY):
       science   — science, technology, research, engineering, computing
       crime     — crime, police, detectives, investigations
       business  — work, offices, companies, careers, management
       health    — health, medicine, the body, illness, fitness
       emotion   — feelings, relationships, family, romance
       daily     — everyday life, home, chores, routines
       food      — food, cooking, restaurants, drinks
       travel    — travel, transport, places, geography
       nature    — nature, animals, weather, the environment
       society   — society, politics, news, current events
       arts      — art, music, film, literature, entertainment
       sports    — sports, games, exercise, leisure
       education — school, learning, teaching, academia
       law       — law, courts, justice, legal matters
       money     — money, finance, shopping, the economy
       general   — use ONLY if none of the above clearly fit

)P";
    p += category_note;
    p +=
        R"P(     EXAMPLE 1 — target "toxic", subtitle "Eating too much sugar can be toxic to your health.":
       ✓ GOOD categories: ["health", "food"]
     EXAMPLE 2 — target "deploy", subtitle "We deployed the new server cluster last night.":
       ✓ GOOD categories: ["science", "business"]
     EXAMPLE 3 — target "verdict", subtitle "The jury reached a unanimous verdict.":
       ✓ GOOD categories: ["law"]

)P";
    p += "   - spoken_answer: short sentence(s) suitable for TTS playback (typically: \"" + word +
         ": {definition}\").\n";
    // The verdict part stays in the format even though generate_card_answer sends no attempt with
    // this prompt and clears any verdict that comes back. Spoken attempts are judged by
    // build_verdict_prompt instead.
    p += R"P(
2. If user_input_transcript is non-empty, ALSO produce verdict:
   - judgment: "Correct" | "Partial" | "Incorrect"
   - rationale: cite the subtitle as evidence.
   - suggested_correction: brief correction if not Correct.
   If user_input_transcript is empty, set verdict to null.

OUTPUT — strict JSON, no prose outside JSON:
{
  "definition": "...",
  "contextual_meaning": "...",
  "example_sentences": ["...", "..."],
  "categories": ["key", "key"],
  "verdict": null | {
    "judgment": "Correct"|"Partial"|"Incorrect",
    "rationale": "...",
    "suggested_correction": "..." | null
  },
  "spoken_answer": "..."
})P";
    return p;
}

std::string build_topic_prompt(std::string_view target_word, std::string_view sentence) {
    std::string keys;
    // Joins the table's keys as "science, crime, ...", so the keys offered here are the ones
    // normalize_categories accepts.
    for (const auto key : kTopicCategories) {
        if (!keys.empty()) keys += ", ";
        keys += key;
    }
    std::string p = "You label the TOPIC of a scene for a vocabulary flashcard.\n\n";
    p += "TARGET WORD: \"" + std::string(target_word) + "\"\n";
    p += "SUBTITLE: \"" + std::string(sentence) + "\"\n\n";
    p +=
        R"P(Pick 1–2 keys from the fixed list below that best describe WHAT THE SCENE IS ABOUT — the
subject matter / domain — most relevant first. Use the exact lowercase key(s). Categories
describe the surrounding SCENE, not the target word's own meaning; do not pick a category
merely because its name restates the target word. Use "general" only if none clearly fit.

Allowed keys: )P";
    p += keys;
    p += "\n\nOUTPUT — strict JSON, no prose outside JSON:\n{ \"categories\": [\"key\"] }";
    return p;
}

std::string build_examples_prompt(std::string_view target_word, std::string_view surface_form,
                                  std::string_view sentence, std::string_view definition,
                                  std::string_view lang) {
    const auto language = foreign_language(lang);
    // Here the space trails the name, unlike in build_answer_prompt, because the word stands
    // directly before "example sentences".
    const std::string language_word = language ? std::string(*language) + " " : std::string();
    const std::string examples_note =
        language ? std::string()
                 : std::string(
                       "\n\n  ✗ BAD  (target \"struggle with\"): \"Many children find it "
                       "hard to grasp math.\"\n  ✓ GOOD (target \"struggle with\"): "
                       "\"Many children struggle with math concepts.\"");
    const std::string word(target_word);
    std::string p = "You write example sentences for a vocabulary flashcard.\n\n";
    p += "TARGET: \"" + word + "\"\n";
    p += "AS IT APPEARS IN THE SOURCE: \"" + std::string(surface_form) + "\"\n";
    p += "SOURCE LINE: \"" + std::string(sentence) + "\"\n";
    p += "THE SENSE THIS CARD TEACHES: \"" + std::string(definition) + "\"\n\n";
    // Asks for three although generate_card_answer accepts two, which leaves room for one sentence
    // to be dropped by the target check.
    p += "Write 3 fresh, natural " + language_word + "example sentences in that sense.\n\n";
    p +=
        "Every sentence MUST contain the target itself — \"" + word + "\", inflected however the\n";
    p +=
        R"P(sentence needs. Never substitute a synonym or a paraphrase for it: a sentence that talks
around the target teaches nothing about it, which is the exact defect you are fixing.
Keep each sentence short, self-contained, and different from the source line.)P";
    p += examples_note;
    p += "\n\nOUTPUT — strict JSON, no prose outside JSON:\n"
         "{ \"example_sentences\": [\"...\", \"...\", \"...\"] }";
    return p;
}

// Does not contain the attempt itself: generate_card_answer passes that beside this prompt, in the
// form spoken_attempt_line gives it. The definition and contextual meaning come from the answer at
// hand, so the student is judged against what the card shows.
std::string build_verdict_prompt(std::string_view target_word, std::string_view sentence,
                                 std::string_view definition, std::string_view contextual_meaning) {
    std::string p =
        "You are judging a vocabulary student's spoken attempt at explaining a word.\n\n";
    p += "TARGET WORD: \"" + std::string(target_word) + "\"\n";
    p += "SUBTITLE CONTEXT: \"" + std::string(sentence) + "\"\n";
    p += "CORRECT DEFINITION: \"" + std::string(definition) + "\"\n";
    p += "CONTEXTUAL MEANING: \"" + std::string(contextual_meaning) + "\"\n\n";
    p +=
        R"P(Compare the student's attempt to the CORRECT DEFINITION above. Cite the subtitle as evidence.

OUTPUT — strict JSON, no prose outside JSON:
{
  "judgment": "Correct" | "Partial" | "Incorrect",
  "rationale": "...",
  "suggested_correction": "..." | null
})P";
    return p;
}

std::string spoken_attempt_line(const std::optional<std::string>& attempt) {
    if (!attempt) return std::string(kNoAttempt);
    // Trimming first makes an attempt of spaces alone count as none, the same test
    // generate_card_answer uses to decide whether to judge at all.
    const std::string trimmed = trim_unicode(*attempt);
    if (trimmed.empty()) return std::string(kNoAttempt);
    return "The student's spoken attempt (transcribed): \"" + trimmed + "\"";
}

Result<vocabulary::LlmAnswer> parse_answer_reply(std::string_view reply) {
    logging::debug(kLogTarget, "LLM raw response: {}", reply);
    std::string last_error;
    // The first candidate that parses wins and later ones are not looked at. A failed one is
    // logged and skipped; only the last error is kept for the final message, and its part stays
    // empty when the reply holds no candidates.
    for (const auto candidate : llm::reply_json_candidates(reply, true)) {
        auto raw = vocabulary::parse_raw_answer(candidate);
        if (!raw) {
            last_error = raw.error().text();
            logging::warn(kLogTarget, "JSON parse attempt failed: {}\ncandidate: {}", last_error,
                          candidate);
            continue;
        }
        vocabulary::LlmAnswer a;
        a.definition = std::move(raw->definition);
        a.contextual_meaning = std::move(raw->contextual_meaning);
        a.example_sentences = std::move(raw->example_sentences);
        // The model's labels are not taken as they come: unknown ones are dropped, and with none
        // left the answer gets general. An answer parsed here therefore has one or two categories.
        a.categories = normalize_categories(raw->categories);
        if (raw->verdict) a.verdict = verdict_from_raw(*raw->verdict);
        a.spoken_answer = std::move(raw->spoken_answer);
        return a;
    }
    return fail("Failed to parse LLM JSON answer: " + last_error);
}

Result<vocabulary::Verdict> parse_verdict_reply(std::string_view reply) {
    std::string last_error;
    for (const auto candidate : llm::reply_json_candidates(reply, false)) {
        auto raw = vocabulary::parse_raw_verdict_only(candidate);
        if (raw) return verdict_from_raw(*raw);
        last_error = raw.error().text();
    }
    return fail("Failed to parse verdict JSON: " + last_error);
}

// Cannot fail: a reply with no readable candidate gives general, as does a readable one without a
// known key. The caller stores that result, so the topic is not asked for again on the next call.
std::vector<std::string> parse_categories_reply(std::string_view reply) {
    for (const auto candidate : llm::reply_json_candidates(reply, false)) {
        if (auto raw = vocabulary::parse_raw_categories_only(candidate))
            return normalize_categories(*raw);
    }
    return normalize_categories({});
}

std::vector<std::string> parse_examples_reply(std::string_view reply, std::string_view target_word,
                                              const std::optional<std::string>& surface_form,
                                              std::string_view lang) {
    // Kept in a named local so that the text outlives the loop, should the candidates point into
    // it.
    const std::string text = llm::strip_think_tags(reply);
    for (const auto candidate : llm::reply_json_candidates(text, false)) {
        auto raw = vocabulary::parse_raw_examples_only(candidate);
        if (!raw) continue;
        // Collected afresh for each candidate, so sentences from different candidates are never
        // mixed. A candidate whose sentences are all dropped does not end the search; the next one
        // is tried.
        std::vector<std::string> kept;
        for (const auto& sentence : *raw) {
            std::string cleaned = strip_quotes(sentence);
            if (cleaned.empty()) continue;
            // Checked after the quotes are stripped, so the sentence tested is exactly the one
            // that would be stored.
            if (!sentence_uses_target(lang, cleaned, target_word, surface_form)) continue;
            kept.push_back(std::move(cleaned));
        }
        if (!kept.empty()) return kept;
    }
    return {};
}

bool any_example_misses_target(const std::vector<std::string>& examples,
                               std::string_view target_word,
                               const std::optional<std::string>& surface_form,
                               std::string_view lang) {
    // One miss is enough, and an empty list gives false, so an answer without examples does not
    // set off a repair.
    return std::any_of(examples.begin(), examples.end(), [&](const std::string& e) {
        return !sentence_uses_target(lang, e, target_word, surface_form);
    });
}

Result<vocabulary::LlmAnswer> generate_card_answer(const db::DbPool& pool,
                                                   platform::CredentialStore& secrets,
                                                   const llm::ModelsFolder& models,
                                                   llm::LlmState& llm, std::string_view card_id,
                                                   const std::optional<std::string>& user_input) {
    const vocabulary::VocabCard card = TRY(vocabulary::get_vocab_card(pool, card_id));
    const bool attempt = user_input && !trim_unicode(*user_input).empty();

    std::optional<vocabulary::LlmAnswer> cached;
    if (card.cached_answer) {
        // A cached answer that does not parse, or whose definition is blank, counts as absent and
        // is generated anew. The repair and verdict prompts below both quote the definition, so
        // they need a real one.
        if (auto parsed = vocabulary::parse_llm_answer(*card.cached_answer);
            parsed && !trim_unicode(parsed->definition).empty()) {
            cached = std::move(*parsed);
        }
    }
    const float temperature = capped_card_temperature(llm, models);
    const std::string lang = vocabulary::card_language(pool, card.lang, card.media_id);

    vocabulary::LlmAnswer answer;
    if (cached) {
        answer = std::move(*cached);
        // Answers generated below always have a category, so this request is made only for cached
        // ones that were stored without any.
        if (answer.categories.empty()) {
            CardChat chat{build_topic_prompt(card.target_word, card.sentence),
                          "Return the categories as JSON.",
                          64,
                          temperature,
                          true,
                          30};
            // A topic that cannot be had leaves the categories empty; the call goes on.
            if (auto reply = send_card_chat(secrets, models, chat); reply && *reply) {
                answer.categories = parse_categories_reply(**reply);
                store_answer(pool, card.card_id, answer);
            }
        }
        // Runs after the topic step has stored its result, so a repair that fails leaves the new
        // categories in place.
        if (any_example_misses_target(answer.example_sentences, card.target_word, card.surface_form,
                                      lang)) {
            CardChat chat{build_examples_prompt(card.target_word, card.surface_form, card.sentence,
                                                answer.definition, lang),
                          "Return the example sentences as JSON.",
                          320,
                          temperature,
                          true,
                          30};
            // Gathers the three ways a repair can fail: the request, an empty reply, or too few
            // usable sentences. If it stays empty the repair succeeded. A failure is only logged,
            // since the cached answer can still be returned.
            std::string error;
            if (auto reply = send_card_chat(secrets, models, chat); !reply) {
                error = reply.error().text();
            } else if (!*reply) {
                error = "Empty examples response";
            } else {
                auto repaired =
                    parse_examples_reply(**reply, card.target_word, card.surface_form, lang);
                // The repaired list replaces the old one whole, so a single good sentence is not
                // enough. If one of three returned sentences uses the target, the cached examples
                // stay.
                if (repaired.size() >= 2) {
                    answer.example_sentences = std::move(repaired);
                    store_answer(pool, card.card_id, answer);
                } else {
                    error = "examples repair returned nothing that uses the target";
                }
            }
            if (!error.empty()) {
                logging::warn(kLogTarget,
                              "[vocab] example repair for {} ({}) failed, keeping cached "
                              "examples: {}",
                              card.card_id, card.target_word, error);
            }
        }
    } else {
        // With nothing cached there is no answer to fall back on, so here a failed request, an
        // empty reply or an unreadable one ends the call with an error.
        CardChat chat{build_answer_prompt(card.target_word, card.media_id, card.sentence,
                                          card.start_ms, card.end_ms, lang),
                      std::string(kNoAttempt),
                      1024,
                      temperature,
                      true,
                      60};
        auto reply = TRY(send_card_chat(secrets, models, chat));
        if (!reply) return fail("Empty LLM response");
        answer = TRY(parse_answer_reply(*reply));
        // Clears any verdict the model gave, as it was told there was no attempt. This has to
        // precede the store, or that verdict would be cached with the card.
        answer.verdict.reset();
        // Stored before the attempt is judged, so if the verdict request fails, the next call
        // finds this answer and need not generate it again.
        store_answer(pool, card.card_id, answer);
    }

    // Unlike the repairs above, a failure here fails the whole call, even though the answer itself
    // is ready. The verdict is not stored, so each call with an attempt makes a new request.
    if (attempt) {
        CardChat chat{build_verdict_prompt(card.target_word, card.sentence, answer.definition,
                                           answer.contextual_meaning),
                      spoken_attempt_line(user_input),
                      256,
                      temperature,
                      true,
                      30};
        auto reply = TRY(send_card_chat(secrets, models, chat));
        if (!reply) return fail("Empty verdict response");
        answer.verdict = TRY(parse_verdict_reply(*reply));
    }
    return answer;
}

}  // namespace vellumora::card_content
