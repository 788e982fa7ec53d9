#pragma once
// Two axes of the learner model measured from stored attempts: listening (dictation accuracy
// and the words most often missed or misheard) and prosody (the melody, emphasis, stress and
// rhythm scores of pronunciation attempts). Pure: each is a function of the attempts given
// (newest first, at most 50); unreadable JSON counts as no data. Safe from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "study/practice.hpp"

namespace vellumora::prosody {

struct WeakItem {
    std::string label;
    std::uint32_t count = 0;
    std::optional<float> score;
};

struct AxisTrajectory {
    std::optional<float> initial_score;
    std::optional<float> growth;
    std::optional<float> retry_gain;
    std::uint64_t retry_items = 0;
};

struct AxisScore {
    std::optional<float> score;
    std::optional<float> trend;
    std::uint64_t attempts = 0;
    std::vector<WeakItem> weak_items;
    std::optional<AxisTrajectory> trajectory;
};

// score: mean of the first min(n, 20) values; trend (n >= 20): mean of values 1-10 minus mean
// of values 11-20; attempts: n.
[[nodiscard]] AxisScore axis_from_values(std::span<const float> values);

// ("melody"|"emphasis"|"stress"|"rhythm", score) found in the attempt's fidelity object, else in
// its raw record's report dimensions, in that fixed order.
[[nodiscard]] std::vector<std::pair<std::string, double>> prosody_dimension_scores(
    const study::PronunciationAttempt& attempt);

[[nodiscard]] std::optional<AxisScore> prosody_axis(
    std::span<const study::PronunciationAttempt> attempts);
[[nodiscard]] std::optional<AxisScore> listening_axis(
    std::span<const study::DictationAttempt> attempts);

[[nodiscard]] OrderedJson axis_score_json(const std::optional<AxisScore>& axis);

}  // namespace vellumora::prosody
