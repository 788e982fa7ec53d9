#pragma once
// What a finished comparison job becomes: the learner's phoneme breakdown, the mean phoneme
// accuracy, the raw record stored with the attempt and the answer to the page. Pure.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/json.hpp"
#include "prosody/fidelity.hpp"
#include "prosody/records.hpp"

namespace vellumora::prosody {

// Every word of the analysis that has phonemes, in order.
[[nodiscard]] std::vector<PhonemeBreakdownWord> phoneme_breakdown(const AnalysisResult& learner);
// The mean in 32-bit arithmetic, summed in order; none for an empty list.
[[nodiscard]] std::optional<float> mean_value(std::span<const float> values);
// The mean accuracy of every phoneme of the breakdown.
[[nodiscard]] std::optional<float> mean_accuracy(const std::vector<PhonemeBreakdownWord>& words);
// {"phoneme_breakdown":...,"report":...,"source":"prosody_compare"}, keys sorted at every level.
[[nodiscard]] Json comparison_attempt_raw_json(const std::vector<PhonemeBreakdownWord>& breakdown,
                                               const CompareReport& report);

struct ProsodyCompareResult {
    CompareReport report;
    ProsodyFidelity fidelity;
    std::vector<PhonemeBreakdownWord> phoneme_breakdown;
    std::optional<std::int64_t> attempt_id;
    std::optional<float> accuracy;
};
[[nodiscard]] OrderedJson compare_result_json(const ProsodyCompareResult& result);

}  // namespace vellumora::prosody
