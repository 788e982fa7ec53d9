#pragma once
// The learner model's four skill axes measured from stored practice: listening (dictation
// accuracy and the words most often missed or misheard), pronunciation (assessment scores and
// the phonemes most often said badly), prosody (the melody, emphasis, stress and rhythm scores of
// pronunciation attempts) and production (the weak-point categories the agent recorded). The
// axis functions are pure: each is a function of the lists given (recent lists newest first,
// early lists oldest first, at most 50 each); unreadable JSON counts as no data. Safe from any
// thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "memory/weak_points.hpp"
#include "study/practice.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::prosody {

struct WeakItem {
    std::string label;
    std::uint64_t count = 0;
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

// One scored attempt of an axis, in list order.
struct ScoredItem {
    std::int64_t id = 0;
    std::int64_t subtitle_id = 0;
    float score = 0;
};

// The long-term view of an axis: the gain on sentences repeated among the recent items, the
// level of the earliest items and the growth from it to `score`. None when there is neither an
// early level nor a repeated sentence.
[[nodiscard]] std::optional<AxisTrajectory> axis_trajectory(std::span<const ScoredItem> recent,
                                                            std::span<const ScoredItem> early,
                                                            std::optional<float> score);

// (phoneme, accuracy) pairs of an assessment reply: its "phoneme_breakdown", else the words of
// its first "NBest" entry. Unreadable text gives none.
[[nodiscard]] std::vector<std::pair<std::string, float>> phoneme_results(std::string_view raw_json);

// Scored from pron_score (else accuracy_score); weak items are phonemes seen at least 3 times
// averaging below 80. None with neither a scored attempt nor a weak phoneme.
[[nodiscard]] std::optional<AxisScore> pronunciation_axis(
    std::span<const study::PronunciationAttempt> attempts);
// Categories in store order with a total of at least 2, "other" left out, at most 5.
[[nodiscard]] std::optional<AxisScore> production_axis(
    std::span<const memory::WeakpointCategory> categories);

struct LearnerAxes {
    std::optional<AxisScore> listening;
    std::optional<AxisScore> pronunciation;
    std::optional<AxisScore> prosody;
    std::optional<AxisScore> production;
};

[[nodiscard]] LearnerAxes compute_learner_axes(
    std::span<const study::DictationAttempt> recent_dictation,
    std::span<const study::PronunciationAttempt> recent_pronunciation,
    std::span<const memory::WeakpointCategory> categories,
    std::span<const study::DictationAttempt> early_dictation,
    std::span<const study::PronunciationAttempt> early_pronunciation);

// Reads the 50 newest and 50 oldest attempts of both tables and the weak-point categories. A
// failure of the recent lists or the categories is the error; failed early lists count as empty.
[[nodiscard]] Result<LearnerAxes> learner_axes_report(const db::DbPool& pool);

// {"listening","pronunciation","prosody","production"}, null for an absent axis.
[[nodiscard]] OrderedJson learner_axes_json(const LearnerAxes& axes);

}  // namespace vellumora::prosody
