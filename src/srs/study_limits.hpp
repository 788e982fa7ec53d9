#pragma once
// The learner's daily study limits, kept as compact JSON in the settings table under
// "study_daily_limits_v1", and their reader and writer.
//
// Nothing is cached: every queue computation loads them anew. Safe from any thread.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::srs {

inline constexpr const char* kStudyLimitsKey = "study_daily_limits_v1";
// Saving lowers larger values to these.
inline constexpr std::uint32_t kMaxNewPerDay = 9'999;
inline constexpr std::uint32_t kMaxReviewsPerDay = 99'999;

// Where new cards stand among the reviews of a queue.
enum class NewOrder { AfterReviews, Mixed, BeforeReviews };

struct StudyLimits {
    std::uint32_t new_per_day = 20;
    std::uint32_t reviews_per_day = 200;
    NewOrder new_order = NewOrder::AfterReviews;
    // New cards are limited by new_per_day alone, not by the review budget too.
    bool new_ignores_review_limit = false;
};

// {"newPerDay","reviewsPerDay","newOrder","newIgnoresReviewLimit"} in this order.
void to_json(nlohmann::ordered_json& j, const StudyLimits& limits);
// An object whose every key is optional (absent: the default); unknown keys are skipped.
// Refused, with the reader's detail: anything but an object ("invalid type: ..., expected struct
// StudyLimits"), a count that is not an integer of 0..4294967295, null where a value is given,
// a newOrder other than the three spellings ("unknown variant `Mixed`, expected one of
// `afterReviews`, `mixed`, `beforeReviews`"), a non-boolean newIgnoresReviewLimit.
[[nodiscard]] Result<StudyLimits> study_limits_from_json(const nlohmann::json& value);
// The stored form: the text read strictly (a key given twice is refused) and then as above.
[[nodiscard]] Result<StudyLimits> study_limits_from_text(std::string_view text);

// The stored limits as they are; the defaults when there is no row, the read fails or the text
// is refused (as a whole: one bad key gives every default). Never fails.
[[nodiscard]] StudyLimits load_study_limits(const db::DbPool& pool);
// Stores the limits with newPerDay at most 9999 and reviewsPerDay at most 99999; the settings
// write's error.
[[nodiscard]] Result<void> save_study_limits(const db::DbPool& pool, StudyLimits limits);

}  // namespace vellumora::srs
