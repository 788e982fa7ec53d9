// The scheduler on its own: every transition from the table of states and ratings, the memory
// model's numbers, and the preview agreeing with what a rating would set.

#include <gtest/gtest.h>

#include "srs/scheduler.hpp"

namespace vellumora::srs {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kMinute = 60'000;

// Stability, difficulty and last review stay empty, as they do for a card that has not graduated.
SrsCardState learning(std::uint32_t step) {
    SrsCardState s;
    s.learning_state = LearningState::Learning;
    s.current_step_index = step;
    return s;
}

SrsCardState review(float stability, float difficulty, std::int64_t days_ago) {
    SrsCardState s;
    s.learning_state = LearningState::Review;
    s.stability = stability;
    s.difficulty = difficulty;
    // The previous interval is 3 days whatever stability is passed in. Rows that keep the old
    // interval, such as "relearning hard", therefore expect 3.
    s.interval_days = 3;
    s.last_review_ms = kNow - days_ago * kDayMs;
    return s;
}

// One row of the table: a state, a rating and the result. An empty stability or difficulty means
// that the field must stay empty, not that it goes unchecked. The due offset is in milliseconds
// from the time of the rating.
struct Transition {
    const char* name;
    SrsCardState from;
    const char* rating;
    LearningState state;
    std::uint32_t step;
    std::optional<float> stability;
    std::optional<float> difficulty;
    std::uint32_t interval;
    std::int64_t due_offset;
};

TEST(Scheduler, TransitionsFollowTheTable) {
    // States without stability and difficulty must still schedule. A review card then gets
    // starting values from the rating, while a relearning card stays without them and waits 1 day
    // after Good or 2 after Easy.
    SrsCardState bare_review;
    bare_review.learning_state = LearningState::Review;
    SrsCardState relearning_without_model;
    relearning_without_model.learning_state = LearningState::Relearning;
    // Uses the stability and difficulty that the "lapse" row produces, so the relearning rows
    // carry on from it.
    SrsCardState lapsed = review(2.2617f, 3.0069f, 0);
    lapsed.learning_state = LearningState::Relearning;

    // Learning waits 1 minute at step 0 and 10 minutes at step 1; an index past these, such as 5,
    // falls back to 1 minute. A lapse stores its next interval at once, 2 days for a stability of
    // 2.2617, but is due in 10 minutes. With no time elapsed, stability stays at 3.1262, yet the
    // interval grows to 4 days rather than the 3 that rounding gives. Stability stops at 36,500,
    // but the Easy interval may go beyond it, to 47,450.
    const Transition cases[] = {
        {"new good", SrsCardState{}, "Good", LearningState::Learning, 1, {}, {}, 0, 10 * kMinute},
        {"new again", SrsCardState{}, "Again", LearningState::Learning, 0, {}, {}, 0, kMinute},
        {"new hard", SrsCardState{}, "Hard", LearningState::Learning, 0, {}, {}, 0, kMinute},
        {"new easy", SrsCardState{}, "Easy", LearningState::Review, 0, 7.4634f, 1.0f, 7,
         604'800'000},
        {"step 1 good graduates", learning(1), "Good", LearningState::Review, 0, 3.1262f, 1.0f, 3,
         259'200'000},
        {"step 1 hard stays",
         learning(1),
         "Hard",
         LearningState::Learning,
         1,
         {},
         {},
         0,
         10 * kMinute},
        {"step 1 again", learning(1), "Again", LearningState::Learning, 0, {}, {}, 0, kMinute},
        {"step 5 hard waits a minute",
         learning(5),
         "Hard",
         LearningState::Learning,
         5,
         {},
         {},
         0,
         kMinute},
        {"review hard", review(3.1262f, 1.0f, 3), "Hard", LearningState::Review, 0, 4.8023f,
         2.0058f, 5, 5 * kDayMs},
        {"review good", review(3.1262f, 1.0f, 3), "Good", LearningState::Review, 0, 10.7828f,
         1.1391f, 11, 11 * kDayMs},
        {"review easy", review(3.1262f, 1.0f, 3), "Easy", LearningState::Review, 0, 26.3408f, 1.0f,
         26, 26 * kDayMs},
        {"review good same day", review(3.1262f, 1.0f, 0), "Good", LearningState::Review, 0,
         3.1262f, 1.1391f, 4, 4 * kDayMs},
        {"review easy same day", review(3.1262f, 1.0f, 0), "Easy", LearningState::Review, 0,
         3.1262f, 1.0f, 4, 4 * kDayMs},
        {"stability cap", review(36'500.0f, 1.0f, 0), "Easy", LearningState::Review, 0, 36'500.0f,
         1.0f, 47'450, 47'450 * kDayMs},
        {"lapse", review(10.7828f, 1.1391f, 11), "Again", LearningState::Relearning, 0, 2.2617f,
         3.0069f, 2, 10 * kMinute},
        {"lapse without a model", bare_review, "Again", LearningState::Relearning, 0, 0.3501f,
         6.7369f, 1, 10 * kMinute},
        {"review without a model", bare_review, "Hard", LearningState::Review, 0, 1.1829f, 3.0077f,
         1, kDayMs},
        {"relearned", lapsed, "Good", LearningState::Review, 0, 2.2617f, 3.0069f, 2, 2 * kDayMs},
        {"relearned easily", lapsed, "Easy", LearningState::Review, 0, 2.2617f, 3.0069f, 3,
         3 * kDayMs},
        {"relearning hard", lapsed, "Hard", LearningState::Relearning, 0, 2.2617f, 3.0069f, 3,
         10 * kMinute},
        {"relearning good without a model",
         relearning_without_model,
         "Good",
         LearningState::Review,
         0,
         {},
         {},
         1,
         kDayMs},
        {"relearning easy without a model",
         relearning_without_model,
         "Easy",
         LearningState::Review,
         0,
         {},
         {},
         2,
         2 * kDayMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto next = schedule_review_at(c.from, c.rating, kNow);
        ASSERT_TRUE(next) << next.error().text();
        EXPECT_EQ(next->learning_state, c.state);
        EXPECT_EQ(next->current_step_index, c.step);
        EXPECT_EQ(next->interval_days, c.interval);
        ASSERT_TRUE(next->due_at_ms);
        EXPECT_EQ(*next->due_at_ms - kNow, c.due_offset);
        // Both sides must agree on having a value before either is read, since reading an empty
        // optional is undefined. The assertion ends the whole test, so later rows do not run after
        // a mismatch.
        ASSERT_EQ(next->stability.has_value(), c.stability.has_value());
        if (c.stability) {
            // The table holds four decimals and the model works in floats, so an exact comparison
            // would fail.
            EXPECT_NEAR(*next->stability, *c.stability, 0.0005);
        }
        ASSERT_EQ(next->difficulty.has_value(), c.difficulty.has_value());
        if (c.difficulty) {
            EXPECT_NEAR(*next->difficulty, *c.difficulty, 0.0005);
        }
    }
}

// Follows one card from new to relearning, feeding each result into the next rating. The first
// Good only moves it to step 1; the second graduates it, and only then is a last review time
// stored.
TEST(Scheduler, LearningStepsLeaveTheMemoryModelAloneUntilGraduation) {
    auto first = schedule_review_at(SrsCardState{}, "Good", kNow);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->last_review_ms);
    EXPECT_FALSE(first->stability);
    auto second = schedule_review_at(*first, "Good", kNow + 10 * kMinute);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->last_review_ms, kNow + 10 * kMinute);

    // Relearning Again and Hard keep the last review of the lapse.
    auto lapsed = schedule_review_at(*second, "Again", kNow + kDayMs);
    ASSERT_TRUE(lapsed);
    auto again = schedule_review_at(*lapsed, "Again", kNow + 2 * kDayMs);
    ASSERT_TRUE(again);
    // The time is that of the lapse, one day in, not that of this rating on day two. Storing the
    // later time would shorten the elapsed time that the next review is based on.
    EXPECT_EQ(again->last_review_ms, kNow + kDayMs);
    EXPECT_EQ(again->stability, lapsed->stability);
}

// The two kinds of name fail differently. An unknown rating is an error that repeats the text
// unchanged, with no trimming or case folding, while an unknown state name silently becomes New.
TEST(Scheduler, RatingsAndStateNamesAreExact) {
    for (const char* bad : {"good", "Good ", "", "GOOD", "Again\n"}) {
        auto r = schedule_review_at(SrsCardState{}, bad, kNow);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().text(), std::string("Unknown rating: ") + bad);
    }
    EXPECT_EQ(learning_state_from_name("Review"), LearningState::Review);
    EXPECT_EQ(learning_state_from_name("Relearning"), LearningState::Relearning);
    EXPECT_EQ(learning_state_from_name("Learning"), LearningState::Learning);
    EXPECT_EQ(learning_state_from_name("review"), LearningState::New);
    EXPECT_EQ(learning_state_from_name(""), LearningState::New);
}

TEST(Scheduler, PreviewIsWhatEachRatingWouldSet) {
    SrsCardState lapsed = review(2.2617f, 3.0069f, 0);
    lapsed.learning_state = LearningState::Relearning;
    SrsCardState bare_relearning;
    bare_relearning.learning_state = LearningState::Relearning;
    // The four waits are in the order Again, Hard, Good, Easy. For the review card, stabilities of
    // 4.8023, 10.7828 and 26.3408 round to 5, 11 and 26 days, hence 432,000,000, 950,400,000 and
    // 2,246,400,000 ms.
    const std::pair<SrsCardState, std::array<std::int64_t, 4>> known[] = {
        {SrsCardState{}, {60'000, 60'000, 600'000, 604'800'000}},
        {learning(1), {60'000, 600'000, 259'200'000, 604'800'000}},
        {review(3.1262f, 1.0f, 3), {600'000, 432'000'000, 950'400'000, 2'246'400'000}},
        {bare_relearning, {600'000, 600'000, 86'400'000, 172'800'000}},
    };
    for (const auto& [state, expected] : known)
        EXPECT_EQ(preview_intervals_at(state, kNow), expected);

    // Beyond the known values, these states reach the edges: a step index past the last step,
    // stability at its cap, and relearning with and without a memory model. A change to the rating
    // rules that misses the preview shows up here.
    const SrsCardState states[] = {SrsCardState{},
                                   learning(0),
                                   learning(1),
                                   learning(7),
                                   review(3.1262f, 1.0f, 3),
                                   review(120.0f, 7.5f, 400),
                                   review(36'500.0f, 10.0f, 0),
                                   lapsed,
                                   bare_relearning};
    // The order must match the positions in the preview, because the loop pairs them by index.
    const char* ratings[] = {"Again", "Hard", "Good", "Easy"};
    for (const auto& s : states) {
        const auto preview = preview_intervals_at(s, kNow);
        for (int i = 0; i < 4; ++i) {
            auto next = schedule_review_at(s, ratings[i], kNow);
            ASSERT_TRUE(next);
            EXPECT_EQ(*next->due_at_ms - kNow, preview[i]) << ratings[i];
        }
    }
}

// A half rounds up, so 2.5 gives 3 where rounding to even would give 2. The floor keeps 0.1 from
// becoming zero days, and a value too large for 32 bits stops at the maximum, since converting it
// directly would be undefined.
TEST(Scheduler, IntervalsRoundStabilityToWholeDaysWithAFloorOfOne) {
    EXPECT_EQ(interval_from_stability(0.1f), 1u);
    EXPECT_EQ(interval_from_stability(2.4999f), 2u);
    EXPECT_EQ(interval_from_stability(2.5f), 3u);
    EXPECT_EQ(interval_from_stability(10.7828f), 11u);
    EXPECT_EQ(interval_from_stability(1e12f), 4'294'967'295u);
}

}  // namespace
}  // namespace vellumora::srs
