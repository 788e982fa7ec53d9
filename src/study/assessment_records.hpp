#pragma once
// The records of pronunciation assessment that practice commands send to the page, and the
// parameters sent to the assessment service with each request. The pronunciation practice area
// fills their values; their shapes live here beside the attempts they are stored as.
//
// Written only, as compact JSON with every key in the order given; a score that is absent or not
// finite is written as null.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vellumora::study {

// The answer of an assessment or a mock save.
struct PronunciationResult {
    std::int64_t id = 0;
    std::optional<float> accuracy_score;
    std::optional<float> fluency_score;
    std::optional<float> completeness_score;
    std::optional<float> pron_score;
    std::optional<std::string> display_text;
    std::string status;  // "Mock" for an attempt stored without a scoring service
    nlohmann::json raw;  // the reply as parsed; its objects are written with sorted keys
};
// {"id","accuracy_score","fluency_score","completeness_score","pron_score","display_text",
// "status","raw"}.
void to_json(nlohmann::ordered_json& j, const PronunciationResult& r);

// The assessment of a sentence-card recording.
struct SrsAssessment {
    std::optional<float> pron_score;
    std::optional<float> accuracy_score;
    std::optional<float> fluency_score;
    std::optional<float> completeness_score;
    std::optional<float> prosody_score;
    std::string status;  // "Unknown" when the reply has none
    std::string suggested_rating;
    std::optional<std::string> raw_json;
};
// {"pronScore","accuracyScore","fluencyScore","completenessScore","prosodyScore","status",
// "suggestedRating","rawJson"}.
void to_json(nlohmann::ordered_json& j, const SrsAssessment& a);

// The assessment parameters for a reference text: {"ReferenceText", "GradingSystem":
// "HundredMark", "Granularity": "Phoneme", "Dimension": "Comprehensive", "EnableMiscue": true,
// "PhonemeAlphabet": "IPA"}, the key spellings the service's own.
struct AssessmentParams {
    std::string reference_text;
};
void to_json(nlohmann::ordered_json& j, const AssessmentParams& p);

}  // namespace vellumora::study
