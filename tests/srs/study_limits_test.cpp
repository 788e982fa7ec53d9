// The daily limits: the reader's rules, the stored form, and loading that never fails.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "db/settings.hpp"
#include "srs/study_limits.hpp"
#include "support/study_db.hpp"

namespace vellumora::testing {
namespace {

using namespace vellumora::study;
using namespace vellumora::srs;

// Goes through the struct's own JSON conversion, so one string comparison checks the fields, their
// names and their order together. The ordered type matters: plain nlohmann::json would sort the
// keys.
std::string text_of(const StudyLimits& l) {
    nlohmann::ordered_json j = l;
    return *dump_compact(j);
}

TEST(StudyLimitsReader, AcceptsAndRefuses) {
    struct Case {
        const char* text;
        const char* limits;  // the written form, or nullptr when refused
        const char* error;
    };
    // Absent fields take their defaults and unknown keys are skipped, even with nested values, but
    // a null in a known field is an error and not the same as absence. 4294967295 passes and
    // 4294967296 does not: the reader checks the u32 range and applies no lower bound of its own.
    // In the duplicate case the closing quote of the second key is character 26, the column
    // reported.
    const Case cases[] = {
        {"{}",
         R"({"newPerDay":20,"reviewsPerDay":200,"newOrder":"afterReviews","newIgnoresReviewLimit":false})",
         nullptr},
        {R"({"newOrder":"mixed","extra":[1,{"a":null}]})",
         R"({"newPerDay":20,"reviewsPerDay":200,"newOrder":"mixed","newIgnoresReviewLimit":false})",
         nullptr},
        {R"({"newPerDay":0,"reviewsPerDay":4294967295,"newOrder":"beforeReviews","newIgnoresReviewLimit":true})",
         R"({"newPerDay":0,"reviewsPerDay":4294967295,"newOrder":"beforeReviews","newIgnoresReviewLimit":true})",
         nullptr},
        {R"({"newPerDay":null})", nullptr, "invalid type: null, expected u32"},
        {R"({"newPerDay":-1})", nullptr, "invalid value: integer `-1`, expected u32"},
        {R"({"newPerDay":1.5})", nullptr, "invalid type: floating point `1.5`, expected u32"},
        {R"({"newPerDay":4294967296})", nullptr,
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"newPerDay":"5"})", nullptr, "invalid type: string \"5\", expected u32"},
        {R"({"newOrder":"Mixed"})", nullptr,
         "unknown variant `Mixed`, expected one of `afterReviews`, `mixed`, `beforeReviews`"},
        {R"({"newIgnoresReviewLimit":1})", nullptr,
         "invalid type: integer `1`, expected a boolean"},
        {R"("limits")", nullptr, "invalid type: string \"limits\", expected struct StudyLimits"},
        {"null", nullptr, "invalid type: null, expected struct StudyLimits"},
        {R"({"newPerDay":5,"newPerDay":6})", nullptr,
         "duplicate field `newPerDay` at line 1 column 26"},
    };
    for (const auto& c : cases) {
        auto r = study_limits_from_text(c.text);
        // The ASSERTs end the table at the first case with the wrong outcome, since the lines
        // after them read a value or an error that would not be there.
        if (c.limits) {
            ASSERT_TRUE(r) << c.text << ": " << r.error().text();
            EXPECT_EQ(text_of(*r), c.limits);
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().text(), c.error);
        }
    }
}

class StudyLimitsStore : public StudyDb {};

TEST_F(StudyLimitsStore, LoadFallsBackToTheDefaultsAsAWhole) {
    EXPECT_EQ(text_of(load_study_limits(pool)), text_of(StudyLimits{}));
    // A field of the wrong type and text that is not JSON both yield 20, the default. 50000 comes
    // back as stored although saving caps the count at 9999, so loading does not bound.
    const std::pair<const char*, std::uint32_t> stored[] = {
        {R"({"newPerDay":5})", 5},         {R"({"newPerDay":"5"})", 20},       {"not json", 20},
        {R"({"newPerDay":50000})", 50000}, {R"({"newPerDay":7,"x":true})", 7},
    };
    for (const auto& [text, new_per_day] : stored) {
        // Writes the raw text past save_study_limits, which could not produce the malformed rows.
        ASSERT_TRUE(db::app_setting_set(pool, kStudyLimitsKey, text));
        EXPECT_EQ(load_study_limits(pool).new_per_day, new_per_day) << text;
    }
}

TEST_F(StudyLimitsStore, SaveBoundsTheCounts) {
    StudyLimits l;
    l.new_per_day = 100'000;
    l.reviews_per_day = 1'000'000;
    l.new_order = NewOrder::Mixed;
    ASSERT_TRUE(save_study_limits(pool, l));
    auto stored = db::app_setting_get(pool, kStudyLimitsKey);
    // The outer check is for a failed read, the inner one for a key without a value.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(
        **stored,
        R"({"newPerDay":9999,"reviewsPerDay":99999,"newOrder":"mixed","newIgnoresReviewLimit":false})");
    // Zero survives the round trip: the bound only lowers large counts and does not replace 0 with
    // a default.
    l.new_per_day = 0;
    ASSERT_TRUE(save_study_limits(pool, l));
    EXPECT_EQ(load_study_limits(pool).new_per_day, 0u);
}

}  // namespace
}  // namespace vellumora::testing
