/*
 * Turns a finished comparison into a phoneme list, a mean accuracy and two JSON documents. The
 * list made by phoneme_breakdown is the form that mean_accuracy and comparison_attempt_raw_json
 * take.
 */
#include "prosody/compare_result.hpp"

#include <nlohmann/json.hpp>

namespace vellumora::prosody {

std::vector<PhonemeBreakdownWord> phoneme_breakdown(const AnalysisResult& learner) {
    std::vector<PhonemeBreakdownWord> out;
    for (const auto& segment : learner.segments) {
        for (const auto& w : segment.words) {
            if (w.phonemes.empty()) continue;
            out.push_back({w.text, w.phonemes, w.expected_word, w.align_confidence});
        }
    }
    return out;
}

std::optional<float> mean_value(std::span<const float> values) {
    if (values.empty()) return std::nullopt;
    float sum = 0.0f;
    for (float v : values) sum += v;
    return sum / static_cast<float>(values.size());
}

std::optional<float> mean_accuracy(const std::vector<PhonemeBreakdownWord>& words) {
    // Phonemes are pooled before averaging, so longer words weigh more: accuracies {90} and {60,
    // 60} give 70, not the 75 of a mean per word.
    std::vector<float> values;
    for (const auto& w : words) {
        for (const auto& p : w.phonemes) values.push_back(static_cast<float>(p.accuracy));
    }
    return mean_value(values);
}

Json comparison_attempt_raw_json(const std::vector<PhonemeBreakdownWord>& breakdown,
                                 const CompareReport& report) {
    Json j = Json::object();
    j["source"] = "prosody_compare";
    // phoneme_results and prosody_dimension_scores in learner_axes.cpp look up "phoneme_breakdown"
    // and "report" in an attempt's raw_json, so these keys must change together with them.
    j["phoneme_breakdown"] = breakdown_document(breakdown);
    j["report"] = report_document(report);
    return j;
}

OrderedJson compare_result_json(const ProsodyCompareResult& r) {
    OrderedJson j = OrderedJson::object();
    j["report"] = report_json(r.report);
    j["fidelity"] = fidelity_json(r.fidelity);
    j["phoneme_breakdown"] = breakdown_json(r.phoneme_breakdown);
    // A missing id or accuracy is written as null, so both keys are present either way.
    j["attempt_id"] = r.attempt_id ? OrderedJson(*r.attempt_id) : OrderedJson(nullptr);
    j["accuracy"] = r.accuracy ? OrderedJson(json_f32(*r.accuracy)) : OrderedJson(nullptr);
    return j;
}

}  // namespace vellumora::prosody
