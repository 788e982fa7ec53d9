#pragma once
// What a card's analysis depends on by study language: the feature profile (which features and
// values an analysis may carry), the Italian article of a noun lemma (stripped and put back as the
// citation form), the features that follow from a card's single grammar reading, and the analysis
// summary of a card that card lists and study cards carry. Pure; safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vocabulary/analysis_records.hpp"

namespace vellumora::vocabulary {

// Feature names in order, each with its allowed values in order.
using FeatureProfile = std::vector<std::pair<std::string, std::vector<std::string>>>;

// "en" and "it" have profiles of their own; every other code gets the general one.
[[nodiscard]] FeatureProfile feature_profile(std::string_view lang);

// For "it": the lemma without a leading article ("l'" or "l’" in either case, which gives no
// gender, or "il ", "lo ", "i ", "gli ", "la ", "le " followed by something), trimmed, with the
// article's gender ("Masc" or "Fem"). For other languages the trimmed lemma and no gender.
[[nodiscard]] std::pair<std::string, std::optional<std::string>> strip_noun_article(
    std::string_view lang, std::string_view lemma);

// The citation form: for "it" with upos "NOUN" or "PROPN" and Gender "Masc" or "Fem" the lemma
// behind its definite article (l', il, lo, i, gli, la, le by gender, number and first letters);
// otherwise the lemma unchanged.
[[nodiscard]] std::string format_lexical_features(std::string_view lang, std::string_view lemma,
                                                  std::string_view upos,
                                                  const FeatureMap& features);

// The features of one grammar reading (noun plural gives Number=Plur, verb base gives an empty
// map); none for a pair without a mapping.
[[nodiscard]] std::optional<FeatureMap> grammar_label_features(const GrammarReading& reading);
// The features of a stored grammar text with exactly one reading; none otherwise.
[[nodiscard]] std::optional<FeatureMap> features_from_grammar(
    const std::optional<std::string>& grammar);

// The summary of a card's analysis columns. Unreadable lexical features count as none (written
// {}); an unreadable proposal as none. `citation` needs both lemma and upos. Never fails.
[[nodiscard]] CardAnalysisSummary build_card_analysis_view(
    std::string_view lang, std::string analysis_state, std::optional<std::string> lemma,
    std::optional<std::string> upos, const std::optional<std::string>& lexical_features,
    const std::optional<std::string>& proposed_analysis, std::optional<std::string> analysis_error);

}  // namespace vellumora::vocabulary
