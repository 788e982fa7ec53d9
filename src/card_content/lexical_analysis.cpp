/*
 * Builds the prompt that asks a chat model to analyse one saved word or expression, sends it, and
 * turns the reply into a checked record. analyze_item drives the path: analysis_prompt, the model
 * call, then parse_analysis_reply, which ends in normalize_analysis. Prompt and check draw on the
 * same tag array and the same language profile, so what the model is offered and what is accepted
 * stay in step. No state is kept between calls.
 */
#include "card_content/lexical_analysis.hpp"

#include <algorithm>

#include "card_content/analysis_model.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "language/content_lang.hpp"
#include "llm/reply_extract.hpp"
#include "vocabulary/language_profiles.hpp"

namespace vellumora::card_content {
namespace {

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (const auto& s : items) {
        if (!out.empty()) out += sep;
        out += s;
    }
    return out;
}

// A pair survives only if its key is in the profile and its value is in that key's list, both
// compared exactly, case included. Anything else is dropped without an error, so one invented
// feature does not cost the whole analysis.
vocabulary::FeatureMap filter_features(const vocabulary::FeatureMap& in,
                                       const vocabulary::FeatureProfile& profile) {
    vocabulary::FeatureMap out;
    for (const auto& [k, v] : in) {
        for (const auto& [name, values] : profile) {
            if (name == k && std::find(values.begin(), values.end(), v) != values.end()) {
                out.emplace(k, v);
            }
        }
    }
    return out;
}

}  // namespace

std::string upos_tag_list() {
    std::string out;
    for (const auto t : kUposTags) {
        if (!out.empty()) out += ", ";
        out += t;
    }
    return out;
}

// The fallback has to fit the prompt's sentence: an unknown code gives "a learner of the study
// language".
std::string language_name(std::string_view code) {
    if (const auto* l = language::content_lang_by_code(code)) return std::string(l->english_name);
    return "the study language";
}

std::string feature_lines(std::string_view lang) {
    std::string out;
    for (const auto& [name, values] : vocabulary::feature_profile(lang)) {
        if (!out.empty()) out += "\n";
        out += "  " + name + ": " + joined(values, ", ");
    }
    return out;
}

std::string analysis_prompt(std::string_view lang, std::string_view saved_item,
                            std::string_view form, std::string_view sentence) {
    std::string p;
    p += "You analyze one vocabulary item a learner of " + language_name(lang) +
         " saved from a sentence.\n\n";
    p += "Sentence: " + std::string(sentence) + "\n";
    p += "Saved item: " + std::string(saved_item) + "\n";
    p += "Form in the sentence: " + std::string(form) + "\n\n";
    p += "Return only a JSON object:\n";
    p += "{\"entryKind\": \"word\" | \"expression\", \"lemma\": string, \"upos\": string, "
         "\"lexicalFeatures\": object, \"occurrenceFeatures\": object}\n\n";
    p += "Rules:\n";
    p += "- lemma is the dictionary form, WITHOUT any article (\"moneta\", not \"la moneta\").\n";
    p += "- upos is one Universal Dependencies tag: " + upos_tag_list() + ".\n";
    p += "- lexicalFeatures describe the entry itself: Gender for nouns; Number: Plur only for "
         "nouns that exist only in the plural.\n";
    p += "- occurrenceFeatures describe the form exactly as it is used in this sentence.\n";
    p += "- A compound tense of one verb (an auxiliary plus a participle, e.g. \"ha piovuto\") is "
         "a \"word\" whose lemma is the main verb; put its tense in occurrenceFeatures (for "
         "Italian use x-it:Tense).\n";
    p += "- A fixed multi-word expression is an \"expression\" whose lemma is its canonical form, "
         "with inflection and negation removed (\"ci sono\" -> \"esserci\", \"non riuscivo a\" -> "
         "\"riuscire a\").\n";
    p += "- Use only these feature keys and values; omit any that do not apply:\n";
    // With an empty profile nothing follows the rule above, and normalize_analysis then drops
    // every feature, since filter_features finds no key to match.
    const auto lines = feature_lines(lang);
    if (!lines.empty()) p += lines + "\n";
    return p;
}

// Works on its own copy. A wrong kind, a wrong tag or an empty lemma fails the analysis, while
// unsuitable features are merely removed. For an Italian NOUN, "la moneta" becomes "moneta" and
// the article's gender is stored if the model gave none.
Result<vocabulary::Analysis> normalize_analysis(vocabulary::Analysis a, std::string_view lang) {
    if (a.entry_kind != "word" && a.entry_kind != "expression")
        return fail("unknown entry kind: " + a.entry_kind);
    if (std::find(kUposTags.begin(), kUposTags.end(), a.upos) == kUposTags.end())
        return fail("unknown part of speech: " + a.upos);
    std::string lemma = trim_unicode(a.lemma);
    if (a.upos == "NOUN" || a.upos == "PROPN") {
        auto [bare, gender] = vocabulary::strip_noun_article(lang, lemma);
        lemma = std::move(bare);
        // A gender the model stated wins over the article's. Adding it here, before
        // filter_features runs, puts the derived value through the same profile check.
        if (gender && !a.lexical_features.contains("Gender"))
            a.lexical_features.emplace("Gender", *gender);
    }
    if (a.upos != "PROPN") lemma = to_lower_unicode(lemma);
    // Tested after all the trimming, so that it sees the lemma as it would be stored: one made of
    // blanks alone is empty by now.
    if (lemma.empty()) return fail("empty lemma");
    a.lemma = std::move(lemma);
    const auto profile = vocabulary::feature_profile(lang);
    auto lexical = filter_features(a.lexical_features, profile);
    // The profile covers features of a form as well, such as tense; the entry keeps just these
    // two, while occurrence_features keeps whatever the profile allows.
    std::erase_if(lexical,
                  [](const auto& kv) { return kv.first != "Gender" && kv.first != "Number"; });
    a.lexical_features = std::move(lexical);
    a.occurrence_features = filter_features(a.occurrence_features, profile);
    return a;
}

// Tries the whole reply without its code fences first, then the JSON object found inside
// surrounding prose. Think tags go before both attempts, because the reasoning could hold braces
// of its own. The parser's error is replaced by one general message; errors from
// normalize_analysis reach the caller unchanged.
Result<vocabulary::Analysis> parse_analysis_reply(std::string_view reply, std::string_view lang) {
    const std::string t = llm::strip_think_tags(reply);
    auto parsed = vocabulary::parse_analysis(llm::strip_code_fences(t));
    if (!parsed) {
        if (const auto object = llm::extract_json_object(t))
            parsed = vocabulary::parse_analysis(*object);
    }
    if (!parsed) return fail("unusable analysis response");
    return normalize_analysis(std::move(*parsed), lang);
}

Result<vocabulary::Analysis> analyze_item(AnalysisModel& model, std::string_view lang,
                                          std::string_view sentence, std::string_view saved_item,
                                          std::string_view form, float temperature) {
    std::vector<llm::WireMessage> messages{
        {"system", analysis_prompt(lang, saved_item, form, sentence), std::nullopt, std::nullopt},
        {"user", std::string("Return the analysis as JSON."), std::nullopt, std::nullopt},
    };
    llm::ChatRequestOptions options;
    options.max_tokens = 300;
    options.temperature = temperature;
    options.json_mode = true;
    options.timeout_secs = 45;
    const auto answer = TRY(model.chat(messages, options));
    if (!answer.content) return fail("empty analysis response");
    return parse_analysis_reply(*answer.content, lang);
}

}  // namespace vellumora::card_content
