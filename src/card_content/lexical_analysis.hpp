#pragma once
// Asking the model for the lexical analysis of one saved item: the prompt, the request, the
// reading of the reply and the normalisation every analysis passes (from the model, from word
// extraction, from the learner's confirmation). Pure apart from analyze_item's model call.

#include <array>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "vocabulary/analysis_records.hpp"

namespace vellumora::card_content {

class AnalysisModel;

inline constexpr std::array<std::string_view, 17> kUposTags{
    "ADJ",  "ADP",  "ADV",   "AUX",   "CCONJ", "DET", "INTJ", "NOUN", "NUM",
    "PART", "PRON", "PROPN", "PUNCT", "SCONJ", "SYM", "VERB", "X"};

// The tags joined by ", ".
[[nodiscard]] std::string upos_tag_list();
// The English name of the content language, or "the study language".
[[nodiscard]] std::string language_name(std::string_view code);
// One line per profile feature: two spaces, the name, ": ", the values joined by ", ".
[[nodiscard]] std::string feature_lines(std::string_view lang);

[[nodiscard]] std::string analysis_prompt(std::string_view lang, std::string_view saved_item,
                                          std::string_view form, std::string_view sentence);

// Entry kind "word" or "expression", a known tag, the lemma trimmed, freed of an Italian article
// (whose gender it keeps), lower-cased but for PROPN, not empty; features only as the language's
// profile allows (lexical ones only Gender and Number).
[[nodiscard]] Result<vocabulary::Analysis> normalize_analysis(vocabulary::Analysis a,
                                                              std::string_view lang);

[[nodiscard]] Result<vocabulary::Analysis> parse_analysis_reply(std::string_view reply,
                                                                std::string_view lang);

// One request: the system prompt and "Return the analysis as JSON.", 300 tokens, JSON mode, 45 s.
[[nodiscard]] Result<vocabulary::Analysis> analyze_item(AnalysisModel& model, std::string_view lang,
                                                        std::string_view sentence,
                                                        std::string_view saved_item,
                                                        std::string_view form, float temperature);

}  // namespace vellumora::card_content
