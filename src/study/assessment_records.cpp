/*
 * Builds the JSON for assessment results and request parameters by assigning keys one at a time to
 * an ordered object, so the order of the statements is the order of the output. Optional fields go
 * through score or text, which write null rather than leave the key out.
 */
#include "study/assessment_records.hpp"

#include "core/json.hpp"

namespace vellumora::study {
namespace {

using OJ = nlohmann::ordered_json;

OJ score(const std::optional<float>& v) { return v ? OJ(f32_for_json(*v)) : OJ(nullptr); }
OJ text(const std::optional<std::string>& v) { return v ? OJ(*v) : OJ(nullptr); }

}  // namespace

void to_json(OJ& j, const PronunciationResult& r) {
    j = OJ::object();
    j["id"] = r.id;
    j["accuracy_score"] = score(r.accuracy_score);
    j["fluency_score"] = score(r.fluency_score);
    j["completeness_score"] = score(r.completeness_score);
    j["pron_score"] = score(r.pron_score);
    j["display_text"] = text(r.display_text);
    j["status"] = r.status;
    j["raw"] = OJ(r.raw);
}

void to_json(OJ& j, const SrsAssessment& a) {
    j = OJ::object();
    j["pronScore"] = score(a.pron_score);
    j["accuracyScore"] = score(a.accuracy_score);
    j["fluencyScore"] = score(a.fluency_score);
    j["completenessScore"] = score(a.completeness_score);
    j["prosodyScore"] = score(a.prosody_score);
    j["status"] = a.status;
    j["suggestedRating"] = a.suggested_rating;
    // raw_json is already text, so it goes out as one JSON string, while raw in
    // PronunciationResult is a parsed value and is written as nested JSON.
    j["rawJson"] = text(a.raw_json);
}

void to_json(OJ& j, const AssessmentParams& p) {
    j = OJ::object();
    j["ReferenceText"] = p.reference_text;
    j["GradingSystem"] = "HundredMark";
    j["Granularity"] = "Phoneme";
    j["Dimension"] = "Comprehensive";
    j["EnableMiscue"] = true;
    j["PhonemeAlphabet"] = "IPA";
}

}  // namespace vellumora::study
