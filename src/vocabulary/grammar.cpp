/*
 * Turns a card's grammar text into a short, checked list of readings and writes such a list back
 * as JSON. Text goes through a quick scan or, when that gives nothing, a strict parse, and both
 * routes end in the same normalisation. The emptiness test runs that whole path too, so it agrees
 * with what readers of the list get.
 */
#include "vocabulary/grammar.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "core/json_scan.hpp"
#include "core/json_writer.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::vocabulary {

namespace {

// The array size must equal the number of rows: a larger one would add blank pairs, and a reading
// with blank pos and form would then pass.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kAllowed{{
    {"noun", "singular"},           {"noun", "plural"},
    {"noun", "possessive"},         {"verb", "base"},
    {"verb", "third_person"},       {"verb", "past"},
    {"verb", "past_participle"},    {"verb", "gerund_participle"},
    {"adjective", "base"},          {"adjective", "comparative"},
    {"adjective", "superlative"},   {"adverb", "base"},
    {"adverb", "comparative"},      {"adverb", "superlative"},
    {"pronoun", "invariable"},      {"determiner", "invariable"},
    {"preposition", "invariable"},  {"conjunction", "invariable"},
    {"interjection", "invariable"}, {"phrase", "invariable"},
}};

}  // namespace

bool allowed_grammar_pair(const GrammarReading& r) {
    return std::any_of(kAllowed.begin(), kAllowed.end(),
                       [&](const auto& p) { return r.pos == p.first && r.form == p.second; });
}

std::vector<GrammarReading> normalize_grammar_readings(
    const std::vector<GrammarReading>& readings) {
    std::vector<GrammarReading> out;
    for (const auto& r : readings) {
        GrammarReading n{to_lower_unicode(trim_unicode(r.pos)),
                         to_lower_unicode(trim_unicode(r.form))};
        // The check comes after trimming and lower-casing, because the table is compared exactly:
        // " Noun " with "PLURAL" passes as noun/plural.
        if (!allowed_grammar_pair(n)) continue;
        if (std::find(out.begin(), out.end(), n) != out.end()) continue;
        out.push_back(std::move(n));
    }
    // Cutting last means rejected or repeated readings take no place: noun/plural, noun/plural,
    // x/y, verb/past gives noun/plural and verb/past.
    if (out.size() > kMaxGrammarReadings) out.resize(kMaxGrammarReadings);
    return out;
}

std::vector<GrammarReading> normalize_grammar(const std::optional<std::string>& text) {
    if (!text || trim_unicode(*text).empty()) return {};
    // The scan's strings are moved out, as its result is not used again.
    if (auto quick = json_scan::pos_form_array(*text)) {
        std::vector<GrammarReading> readings;
        readings.reserve(quick->size());
        for (auto& [pos, form] : *quick) readings.push_back({std::move(pos), std::move(form)});
        return normalize_grammar_readings(readings);
    }
    auto doc = parse_strict(*text);
    if (!doc) return {};
    auto readings = read_grammar_readings(*doc);
    if (!readings) return {};
    return normalize_grammar_readings(*readings);
}

bool grammar_is_empty(const std::optional<std::string>& text) {
    return normalize_grammar(text).empty();
}

std::string grammar_json(const std::vector<GrammarReading>& readings) {
    JsonWriter w;
    w.value(readings);
    auto text = std::move(w).finish();
    return text ? std::move(*text) : std::string("[]");
}

}  // namespace vellumora::vocabulary
