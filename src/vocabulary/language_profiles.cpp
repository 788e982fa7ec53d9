/*
 * Holds the language-dependent rules for a card's analysis: feature tables, Italian articles, and
 * the step from a grammar reading to features. Stripping an article and putting one in front are
 * separate rules: the first matches fixed prefixes, the second works from gender, number and the
 * first letters. The summary builder parses the stored texts and uses the article rule for both
 * the current and the proposed citation. No state is kept between calls.
 */
#include "vocabulary/language_profiles.hpp"

#include <array>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "vocabulary/grammar.hpp"

namespace vellumora::vocabulary {

namespace {

// The letter h counts as a vowel because it is silent at the start of Italian words: "hotel" takes
// "l'".
bool is_vowel_start(char32_t c) {
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'h';
}

// Used for the second letter, where h must count as a consonant: "shampoo" starts with s and h and
// so takes "lo".
bool is_plain_vowel(char32_t c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

}  // namespace

FeatureProfile feature_profile(std::string_view lang) {
    // Every feature and value that grammar_label_features can give is in this table, including
    // Case=Gen for a possessive noun; a change to one should be checked against the other.
    if (lang == "en") {
        return {{"Number", {"Sing", "Plur"}},
                {"Person", {"1", "2", "3"}},
                {"Tense", {"Pres", "Past"}},
                {"Mood", {"Ind", "Sub", "Imp"}},
                {"VerbForm", {"Fin", "Inf", "Part", "Ger"}},
                {"Degree", {"Pos", "Cmp", "Sup"}},
                {"Case", {"Gen"}}};
    }
    // The compound tenses stand under a feature name of their own, so Tense keeps only the simple
    // values.
    if (lang == "it") {
        return {{"Gender", {"Masc", "Fem"}},
                {"Number", {"Sing", "Plur"}},
                {"Person", {"1", "2", "3"}},
                {"Tense", {"Pres", "Past", "Fut", "Imp"}},
                {"Mood", {"Ind", "Sub", "Cnd", "Imp"}},
                {"VerbForm", {"Fin", "Inf", "Part", "Ger"}},
                {"Degree", {"Pos", "Cmp", "Sup"}},
                {"x-it:Tense",
                 {"PassatoProssimo", "TrapassatoProssimo", "TrapassatoRemoto", "FuturoAnteriore",
                  "CondizionalePassato", "CongiuntivoPassato", "CongiuntivoTrapassato"}}};
    }
    return {{"Gender", {"Masc", "Fem", "Neut"}},
            {"Number", {"Sing", "Plur"}},
            {"Person", {"1", "2", "3"}},
            {"Tense", {"Pres", "Past", "Fut", "Imp", "Pqp"}},
            {"Mood", {"Ind", "Sub", "Cnd", "Imp"}},
            {"VerbForm", {"Fin", "Inf", "Part", "Ger"}},
            {"Degree", {"Pos", "Cmp", "Sup"}},
            {"Case", {"Nom", "Acc", "Gen", "Dat"}},
            {"Definite", {"Def", "Ind"}},
            {"Polite", {"Form", "Infm"}},
            {"Voice", {"Act", "Pass"}},
            {"Aspect", {"Perf", "Imp", "Prog"}}};
}

std::pair<std::string, std::optional<std::string>> strip_noun_article(std::string_view lang,
                                                                      std::string_view lemma) {
    std::string t = trim_unicode(lemma);
    if (lang != "it") return {std::move(t), std::nullopt};
    // This view points into `t`, so `t` must not be moved or changed until the last use of `v`;
    // the final return moves it after the loop.
    const std::string_view v(t);
    // The elided article stands before both genders ("l'amico", "l'amica"), so no gender can be
    // given.
    if (ascii_istarts_with(v, "l'")) return {trim_unicode(v.substr(2)), std::nullopt};
    if (ascii_istarts_with(v, "l\u2019")) {
        // The curly apostrophe takes several bytes in UTF-8, so the length is taken from the
        // literal instead of being a fixed 2.
        return {trim_unicode(v.substr(std::string_view("l\u2019").size())), std::nullopt};
    }
    // The trailing space makes the article a whole word: "lago" is not cut by "la ". It also keeps
    // any entry from being the start of another, so their order does not matter.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kArticles{{
        {"il ", "Masc"},
        {"lo ", "Masc"},
        {"i ", "Masc"},
        {"gli ", "Masc"},
        {"la ", "Fem"},
        {"le ", "Fem"},
    }};
    for (const auto& [article, gender] : kArticles) {
        if (!ascii_istarts_with(v, article)) continue;
        // Trimming again removes further spaces after the article: "la  casa" gives "casa" with
        // "Fem".
        std::string rest = trim_unicode(v.substr(article.size()));
        if (rest.empty()) continue;
        return {std::move(rest), std::string(gender)};
    }
    return {std::move(t), std::nullopt};
}

std::string format_lexical_features(std::string_view lang, std::string_view lemma,
                                    std::string_view upos, const FeatureMap& features) {
    if (lang != "it" || (upos != "NOUN" && upos != "PROPN")) return std::string(lemma);
    const auto gender = features.find("Gender");
    if (gender == features.end()) return std::string(lemma);
    const auto number = features.find("Number");
    // A missing Number counts as singular.
    const bool plural = number != features.end() && number->second == "Plur";

    // The letter tests need characters, not bytes, in lower case. An empty lemma gives 0 for the
    // first letter, which matches no test.
    const auto chars = decode_utf8(to_lower_unicode(lemma));
    const char32_t c = chars.empty() ? 0 : chars[0].cp;
    const bool has_d = chars.size() > 1;
    const char32_t d = has_d ? chars[1].cp : 0;
    const std::string w = to_lower_unicode(lemma);
    const bool vowel = is_vowel_start(c);
    // These openings take "lo" and "gli": "zaino", "studente" (s before a consonant), "gnomo",
    // "psicologo", and "iato" (i before a vowel). A lone "s" has no second letter and does not
    // qualify.
    const bool strong = c == 'x' || c == 'y' || c == 'z' ||
                        (c == 's' && has_d && !is_plain_vowel(d)) || w.starts_with("gn") ||
                        w.starts_with("ps") || w.starts_with("pn") ||
                        (c == 'i' && has_d && is_plain_vowel(d));

    std::string_view article;
    if (gender->second == "Fem") {
        // The feminine forms ignore `strong`, and only the singular elides: "l'amica" but "le
        // amiche".
        article = plural ? "le " : (vowel ? "l'" : "la ");
    } else if (gender->second == "Masc") {
        if (plural) {
            article = (vowel || strong) ? "gli " : "i ";
        } else {
            // `strong` is tested before `vowel` because "iato" meets both and needs "lo".
            // Otherwise "amico" gives "l'amico" and "libro" gives "il libro"; in the plural,
            // "amici" takes "gli" and "libri" takes "i".
            article = strong ? "lo " : (vowel ? "l'" : "il ");
        }
    } else {
        return std::string(lemma);
    }
    // The lemma goes in as it was passed, so its capitals survive the lower-casing done for the
    // tests.
    return std::string(article) + std::string(lemma);
}

// An empty map and no map mean different things: verb/base is a known pair that sets no feature,
// while noun/past is not known and gives nullopt. The comparison is exact, so the reading should
// be normalised first.
std::optional<FeatureMap> grammar_label_features(const GrammarReading& r) {
    const auto& p = r.pos;
    const auto& f = r.form;
    if (p == "noun") {
        if (f == "plural") return FeatureMap{{"Number", "Plur"}};
        if (f == "singular") return FeatureMap{{"Number", "Sing"}};
        if (f == "possessive") return FeatureMap{{"Case", "Gen"}};
    } else if (p == "verb") {
        if (f == "base") return FeatureMap{};
        if (f == "past") return FeatureMap{{"Mood", "Ind"}, {"Tense", "Past"}, {"VerbForm", "Fin"}};
        if (f == "third_person") {
            return FeatureMap{{"Mood", "Ind"},
                              {"Tense", "Pres"},
                              {"Person", "3"},
                              {"Number", "Sing"},
                              {"VerbForm", "Fin"}};
        }
        if (f == "past_participle") return FeatureMap{{"Tense", "Past"}, {"VerbForm", "Part"}};
        if (f == "gerund_participle") return FeatureMap{{"VerbForm", "Ger"}};
    } else if (p == "adjective" || p == "adverb") {
        if (f == "base") return FeatureMap{{"Degree", "Pos"}};
        if (f == "comparative") return FeatureMap{{"Degree", "Cmp"}};
        if (f == "superlative") return FeatureMap{{"Degree", "Sup"}};
    } else if (p == "phrase" || p == "pronoun" || p == "determiner" || p == "preposition" ||
               p == "conjunction" || p == "interjection") {
        if (f == "invariable") return FeatureMap{};
    }
    return std::nullopt;
}

std::optional<FeatureMap> features_from_grammar(const std::optional<std::string>& grammar) {
    const auto readings = normalize_grammar(grammar);
    // The count is taken after normalising, so noun/plural stored twice is one reading and gives
    // Number=Plur. Two different readings leave no single answer and give nothing.
    if (readings.size() != 1) return std::nullopt;
    return grammar_label_features(readings.front());
}

CardAnalysisSummary build_card_analysis_view(std::string_view lang, std::string analysis_state,
                                             std::optional<std::string> lemma,
                                             std::optional<std::string> upos,
                                             const std::optional<std::string>& lexical_features,
                                             const std::optional<std::string>& proposed_analysis,
                                             std::optional<std::string> analysis_error) {
    CardAnalysisSummary s;
    s.analysis_state = std::move(analysis_state);
    // The features are parsed before the citation is built, since the article depends on their
    // gender and number.
    s.lexical_features = parse_feature_map(lexical_features).value_or(FeatureMap{});
    if (proposed_analysis) {
        if (auto a = parse_analysis(*proposed_analysis)) s.proposed_analysis = std::move(*a);
    }
    if (lemma && upos)
        s.citation = format_lexical_features(lang, *lemma, *upos, s.lexical_features);
    if (s.proposed_analysis) {
        const auto& a = *s.proposed_analysis;
        // The proposal is cited from its own lemma, part of speech and features, so it can differ
        // from the card's current citation.
        s.proposed_citation = format_lexical_features(lang, a.lemma, a.upos, a.lexical_features);
    }
    // The lemma and part of speech are moved only now because the citation above still reads them.
    s.lemma = std::move(lemma);
    s.upos = std::move(upos);
    s.analysis_error = std::move(analysis_error);
    return s;
}

}  // namespace vellumora::vocabulary
