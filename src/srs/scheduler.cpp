/*
 * Turns a rating into a card's next state. Ratings arrive as text, are parsed once, and go to
 * schedule(), which branches on the learning state: fixed delays while learning or relearning, the
 * memory formulas for cards in review. The previews take the same starting state and work out the
 * delay of each rating without changing the card. The Review branches of both share
 * review_memory_update, but the step delays are written out in each, so a change to one must be
 * made in the other.
 */
#include "srs/scheduler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/time.hpp"

namespace vellumora::srs {
namespace {

// One minute, then ten minutes; the graduation delays below are 3 and 7 days.
constexpr std::int64_t kLearningSteps[] = {60'000, 600'000};
constexpr std::int64_t kRelearningStep = 600'000;
constexpr std::int64_t kGraduateGood = 259'200'000;
constexpr std::int64_t kGraduateEasy = 604'800'000;

// Initial stability by rating (Again, Hard, Good, Easy).
constexpr float kInitialStability[] = {0.4072f, 1.1829f, 3.1262f, 7.4634f};
constexpr float kW4 = 5.1043f;
constexpr float kW5 = 1.1303f;
constexpr float kW6 = 0.8971f;
constexpr float kOneMinusW7 = 0.9661f;
// This is 0.0339 × 5.1043, where 0.0339 is 1 − kOneMinusW7. It must be recomputed if either factor
// changes.
constexpr float kW7TimesW4 = 0.17303577f;
constexpr float kExpW8 = 2.900839f;
constexpr float kW9 = 0.1544f;
constexpr float kW10 = 1.0071f;
constexpr float kW11 = 1.9395f;
constexpr float kW12 = 0.11f;
constexpr float kW13 = 0.29f;
constexpr float kW14 = 2.27f;
constexpr float kHardFactor = 0.24f;
constexpr float kEasyFactor = 2.9898f;
constexpr float kCurveF = 0.2345679f;
constexpr float kIntervalK = 0.234568f;
constexpr float kMinStability = 0.1f;
constexpr float kMaxStability = 36'500.0f;
constexpr float kDefaultDifficulty = 5.0f;
constexpr float kDefaultLapseStability = 1.0f;

// Saturating conversion: negative and NaN give 0, values beyond the range the largest value.
std::uint32_t to_u32(float v) {
    // Written as a negated comparison because every comparison with NaN is false, so NaN lands
    // here as well.
    if (!(v > 0.0f)) return 0;
    // The bound is 2^32, since a float cannot hold 2^32 − 1 exactly. Converting a float beyond the
    // target's range is undefined behaviour, so the test has to come before the cast.
    if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) {
        // A sum overflows only when both operands have the same sign, so the sign of b tells which
        // end was passed.
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return out;
}

// Even the largest day count gives about 3.7 × 10^17 ms, well inside 64 bits, so only the later
// addition to now needs saturation.
std::int64_t days_ms(std::uint32_t days) { return static_cast<std::int64_t>(days) * kDayMs; }

std::int64_t step_delay(std::uint32_t step) {
    // Index 1 means ten minutes; every other index, also one past the last step, falls back to one
    // minute.
    return step == 1 ? kLearningSteps[1] : kLearningSteps[0];
}

float grade(Rating r) { return static_cast<float>(static_cast<int>(r)); }

std::uint32_t elapsed_days(const SrsCardState& s, std::int64_t now) {
    if (!s.last_review_ms) return 0;
    // A last review after now (the clock was set back) counts as no time elapsed.
    const std::int64_t diff = now - *s.last_review_ms;
    if (diff <= 0) return 0;
    // Whole days, rounded down: a review 47 hours after the last one counts as 1 day.
    const std::int64_t days = diff / kDayMs;
    return days > std::numeric_limits<std::uint32_t>::max()
               ? std::numeric_limits<std::uint32_t>::max()
               : static_cast<std::uint32_t>(days);
}

float retrievability(std::uint32_t t, float s) {
    // At t = 0 this is 1. At t = s it is 1.2345679^-0.5, about 0.9, so a stability is the number
    // of days until the chance of recall falls to 90 percent.
    return std::pow(1.0f + kCurveF * static_cast<float>(t) / s, -0.5f);
}

float next_difficulty(float d, Rating r) {
    // Good leaves d itself alone, Again and Hard raise it and Easy lowers it; the result is then
    // pulled slightly towards 5.1043. From 5.0, Again gives about 6.74, Good 5.00 and Easy 4.14.
    const float v = (d - kW6 * (grade(r) - 3.0f)) * kOneMinusW7 + kW7TimesW4;
    return std::clamp(v, 1.0f, 10.0f);
}

float initial_difficulty(Rating r) {
    // Again gives 5.1043 and Hard about 3.01. Good and Easy fall below the range and are clamped
    // to 1.
    return std::clamp(kW4 - std::exp(kW5 * (grade(r) - 1.0f)) + 1.0f, 1.0f, 10.0f);
}

std::uint32_t easy_floor(std::uint32_t days) {
    // Rounding up keeps the result above the input even for short intervals: 1 day gives 2, 3 give
    // 4 and 7 give 10.
    return to_u32(std::ceil(static_cast<float>(days) * 1.3f));
}

struct Lapse {
    float stability;
    float difficulty;
};

Lapse lapse_step(const SrsCardState& s, std::int64_t now) {
    const float d = next_difficulty(s.difficulty.value_or(kDefaultDifficulty), Rating::Again);
    const float stab = s.stability.value_or(kDefaultLapseStability);
    const float r = retrievability(elapsed_days(s, now), stab);
    // Uses the difficulty already raised by the lapse. A card with stability 10 and difficulty 5,
    // forgotten after 10 days, drops to about 1.98.
    const float candidate = kW11 * std::pow(d, -kW12) * (std::pow(stab + 1.0f, kW13) - 1.0f) *
                            std::exp(kW14 * (1.0f - r));
    // The outer min comes last so that forgetting never raises a stability, not even one already
    // below the minimum.
    return Lapse{std::min(stab, std::max(kMinStability, candidate)), d};
}

}  // namespace

LearningState learning_state_from_name(std::string_view name) {
    if (name == "Review") return LearningState::Review;
    if (name == "Relearning") return LearningState::Relearning;
    if (name == "Learning") return LearningState::Learning;
    return LearningState::New;
}

std::string_view learning_state_name(LearningState s) {
    switch (s) {
        case LearningState::Learning:
            return "Learning";
        case LearningState::Review:
            return "Review";
        case LearningState::Relearning:
            return "Relearning";
        // New shares the return below the switch, which also covers a value outside the
        // enumerators.
        case LearningState::New:
            break;
    }
    return "New";
}

Result<Rating> parse_rating(std::string_view text) {
    if (text == "Again") return Rating::Again;
    if (text == "Hard") return Rating::Hard;
    if (text == "Good") return Rating::Good;
    if (text == "Easy") return Rating::Easy;
    return fail("Unknown rating: " + std::string(text));
}

std::uint32_t interval_from_stability(float stability) {
    // The two constants nearly cancel, so this is in effect the stability rounded: 3.1262 gives 3
    // days. A stability of 0.4 rounds to 0 and is raised to 1.
    return std::max<std::uint32_t>(1, to_u32(std::round(stability / kCurveF * kIntervalK)));
}

MemoryUpdate review_memory_update(const SrsCardState& s, Rating rating, std::int64_t now) {
    if (s.stability && s.difficulty) {
        const float stab = *s.stability;
        const float r = retrievability(elapsed_days(s, now), stab);
        const float d = std::clamp(next_difficulty(*s.difficulty, rating), 1.0f, 10.0f);
        const float hard = rating == Rating::Hard ? kHardFactor : 1.0f;
        const float easy = rating == Rating::Easy ? kEasyFactor : 1.0f;
        // Growth is larger the more was forgotten and smaller for stable or difficult cards. With
        // stability 10, difficulty 5 and 10 days elapsed, Hard gives about 12.7, Good 22.9 and
        // Easy 54.2.
        float next = stab * (1.0f + (std::exp(kW10 * (1.0f - r)) - 1.0f) * std::pow(stab, -kW9) *
                                        (11.0f - d) * kExpW8 * hard * easy);
        // A successful review never lowers the stability, except that the upper cap is applied
        // last and wins.
        next = std::min(std::max(next, std::max(stab, kMinStability)), kMaxStability);
        const std::uint32_t fresh = interval_from_stability(next);
        const std::uint32_t old = interval_from_stability(stab);
        // On the day of the last review r is 1 and the stability does not grow, so the floors are
        // what still separate the ratings: from 7 days, Hard stays at 7, Good gives 8 and Easy 10.
        std::uint32_t floor = 1;
        if (rating == Rating::Good) {
            // The largest value is kept as it is, because adding 1 would wrap to 0.
            floor = old == std::numeric_limits<std::uint32_t>::max() ? old : old + 1;
        } else if (rating == Rating::Easy) {
            floor = easy_floor(old);
        }
        return MemoryUpdate{next, d, std::max(fresh, floor)};
    }
    // A Review card without a memory model (older data) counts as reviewed for the first time.
    const float stab = kInitialStability[static_cast<int>(rating) - 1];
    const std::uint32_t interval = rating == Rating::Hard ? 1 : interval_from_stability(stab);
    return MemoryUpdate{stab, initial_difficulty(rating), interval};
}

SrsCardState schedule(const SrsCardState& s, Rating rating, std::int64_t now) {
    // Starting from a copy means that fields a branch does not set carry over. Learning steps thus
    // leave last_review_ms alone until graduation, and relearning keeps the stability and
    // difficulty set by the lapse.
    SrsCardState out = s;
    switch (s.learning_state) {
        case LearningState::New:
        case LearningState::Learning: {
            auto graduate = [&](float stab, std::uint32_t days, std::int64_t offset) {
                out.learning_state = LearningState::Review;
                out.current_step_index = 0;
                out.last_review_ms = now;
                out.stability = stab;
                // The value initial_difficulty gives for Good and for Easy, the only ratings that
                // graduate. The days passed in likewise match the rounded initial stabilities, and
                // the offset must equal the same number of days.
                out.difficulty = 1.0f;
                out.interval_days = days;
                out.due_at_ms = saturating_add(now, offset);
            };
            out.learning_state = LearningState::Learning;
            out.interval_days = 0;
            switch (rating) {
                case Rating::Again:
                    out.current_step_index = 0;
                    out.due_at_ms = saturating_add(now, kLearningSteps[0]);
                    break;
                case Rating::Hard:
                    // Hard repeats the current step without moving the index.
                    out.due_at_ms = saturating_add(now, step_delay(s.current_step_index));
                    break;
                case Rating::Good: {
                    // Widened to 64 bits so that the largest index cannot wrap to 0 and restart
                    // the steps. A card at index 0 moves to index 1 and is due in ten minutes; the
                    // next Good makes it 2 and graduates the card.
                    const std::uint64_t next = static_cast<std::uint64_t>(s.current_step_index) + 1;
                    if (next < 2) {
                        out.current_step_index = static_cast<std::uint32_t>(next);
                        out.due_at_ms = saturating_add(now, step_delay(out.current_step_index));
                    } else {
                        graduate(kInitialStability[2], 3, kGraduateGood);
                    }
                    break;
                }
                case Rating::Easy:
                    graduate(kInitialStability[3], 7, kGraduateEasy);
                    break;
            }
            return out;
        }
        case LearningState::Review: {
            if (rating == Rating::Again) {
                const Lapse lapse = lapse_step(s, now);
                out.learning_state = LearningState::Relearning;
                out.current_step_index = 0;
                out.last_review_ms = now;
                out.stability = lapse.stability;
                out.difficulty = lapse.difficulty;
                // Records the interval that Good will give after relearning; the card itself is
                // due in ten minutes.
                out.interval_days = interval_from_stability(lapse.stability);
                out.due_at_ms = saturating_add(now, kRelearningStep);
                return out;
            }
            const MemoryUpdate m = review_memory_update(s, rating, now);
            out.learning_state = LearningState::Review;
            out.current_step_index = 0;
            out.last_review_ms = now;
            out.stability = m.stability;
            out.difficulty = m.difficulty;
            out.interval_days = m.interval_days;
            out.due_at_ms = saturating_add(now, days_ms(m.interval_days));
            return out;
        }
        case LearningState::Relearning: {
            switch (rating) {
                case Rating::Again:
                    out.current_step_index = 0;
                    out.due_at_ms = saturating_add(now, kRelearningStep);
                    break;
                case Rating::Hard:
                    out.due_at_ms = saturating_add(now, kRelearningStep);
                    break;
                case Rating::Good:
                case Rating::Easy: {
                    std::uint32_t days = 0;
                    if (s.stability) {
                        const std::uint32_t base = interval_from_stability(*s.stability);
                        // The stability stays as the lapse left it, and only the interval differs:
                        // 1.98 gives 2 days for Good and 3 for Easy.
                        days = rating == Rating::Good ? base : easy_floor(base);
                    } else {
                        // The same as a base of 1 day, whose easy floor is 2.
                        days = rating == Rating::Good ? 1 : 2;
                    }
                    out.learning_state = LearningState::Review;
                    out.current_step_index = 0;
                    out.last_review_ms = now;
                    out.interval_days = days;
                    out.due_at_ms = saturating_add(now, days_ms(days));
                    break;
                }
            }
            return out;
        }
    }
    return out;
}

Result<SrsCardState> schedule_review_at(const SrsCardState& state, std::string_view rating,
                                        std::int64_t now) {
    // Parsing comes first, so an unknown rating fails before any state is computed.
    const Rating r = TRY(parse_rating(rating));
    return schedule(state, r, now);
}

Result<SrsCardState> schedule_review(const SrsCardState& state, std::string_view rating) {
    return schedule_review_at(state, rating, std::max<std::int64_t>(now_ms(), 0));
}

std::array<std::int64_t, 4> preview_intervals_at(const SrsCardState& s, std::int64_t now) {
    std::array<std::int64_t, 4> out{};
    switch (s.learning_state) {
        case LearningState::New:
        case LearningState::Learning: {
            const std::uint64_t next = static_cast<std::uint64_t>(s.current_step_index) + 1;
            // A new card at index 0 shows 1 minute, 1 minute, 10 minutes and 7 days; at index 1 it
            // is 1 minute, 10 minutes, 3 days and 7 days.
            out = {kLearningSteps[0], step_delay(s.current_step_index),
                   next < 2 ? step_delay(static_cast<std::uint32_t>(next)) : kGraduateGood,
                   kGraduateEasy};
            break;
        }
        case LearningState::Review:
            // Again needs no memory update, since a lapse is due after the fixed step whatever its
            // new stability.
            out = {kRelearningStep,
                   days_ms(review_memory_update(s, Rating::Hard, now).interval_days),
                   days_ms(review_memory_update(s, Rating::Good, now).interval_days),
                   days_ms(review_memory_update(s, Rating::Easy, now).interval_days)};
            break;
        case LearningState::Relearning:
            if (s.stability) {
                const std::uint32_t base = interval_from_stability(*s.stability);
                out = {kRelearningStep, kRelearningStep, days_ms(base), days_ms(easy_floor(base))};
            } else {
                out = {kRelearningStep, kRelearningStep, kDayMs, 2 * kDayMs};
            }
            break;
    }
    return out;
}

std::array<std::int64_t, 4> preview_intervals(const SrsCardState& state) {
    // The clock is read once, so all four delays are measured from the same instant.
    return preview_intervals_at(state, std::max<std::int64_t>(now_ms(), 0));
}

void to_json(nlohmann::ordered_json& j, const SrsState& s) {
    j = nlohmann::ordered_json::object();
    j["learningState"] = s.learning_state;
    j["currentStepIndex"] = s.current_step_index;
    j["dueAtMs"] = s.due_at_ms;
}

}  // namespace vellumora::srs
