#pragma once
// The spaced-repetition scheduler of every card, sentence and vocabulary alike: short learning
// steps in minutes, then a two-component memory model (stability in days, difficulty 1..10,
// power forgetting curve) that sets whole-day intervals, and one relearning step after a lapse.
//
// Pure: a card's memory state, a rating and the current instant in, the new state out. It reads
// no storage and keeps nothing; all arithmetic on stability, difficulty and retrievability is
// single precision, exactly as the constants below are given. Safe from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace vellumora::srs {

enum class LearningState { New, Learning, Review, Relearning };
enum class Rating { Again = 1, Hard = 2, Good = 3, Easy = 4 };

// Exact, case-sensitive names: "Learning", "Review" and "Relearning" give theirs; every other
// text, "New" included, gives New.
[[nodiscard]] LearningState learning_state_from_name(std::string_view name);
[[nodiscard]] std::string_view learning_state_name(LearningState s);
// "Again", "Hard", "Good" or "Easy", compared exactly; anything else fails with
// "Unknown rating: " and the text.
[[nodiscard]] Result<Rating> parse_rating(std::string_view text);

// The answer of a rating: {"learningState","currentStepIndex","dueAtMs"}.
struct SrsState {
    std::string learning_state;
    std::uint32_t current_step_index = 0;
    std::int64_t due_at_ms = 0;
};
void to_json(nlohmann::ordered_json& j, const SrsState& s);

struct SrsCardState {
    LearningState learning_state = LearningState::New;
    std::uint32_t current_step_index = 0;
    std::optional<float> stability;   // days; absent until the card graduates
    std::optional<float> difficulty;  // 1..10; absent until the card graduates
    std::uint32_t interval_days = 0;
    std::optional<std::int64_t> last_review_ms;
    std::optional<std::int64_t> due_at_ms;  // always set in a result
};

struct MemoryUpdate {
    float stability = 0;
    float difficulty = 0;
    std::uint32_t interval_days = 0;
};

inline constexpr std::int64_t kDayMs = 86'400'000;

// The state after `rating` at `now_ms`; an unknown rating fails with "Unknown rating: {text}".
[[nodiscard]] Result<SrsCardState> schedule_review_at(const SrsCardState& state,
                                                      std::string_view rating, std::int64_t now_ms);
// The same at the current time (0 when the clock reads before 1970).
[[nodiscard]] Result<SrsCardState> schedule_review(const SrsCardState& state,
                                                   std::string_view rating);
[[nodiscard]] SrsCardState schedule(const SrsCardState& state, Rating rating, std::int64_t now_ms);

// How far from `now_ms` the card would be due after Again, Hard, Good and Easy, in milliseconds:
// always what schedule() would set as the due time, minus now.
[[nodiscard]] std::array<std::int64_t, 4> preview_intervals_at(const SrsCardState& state,
                                                               std::int64_t now_ms);
[[nodiscard]] std::array<std::int64_t, 4> preview_intervals(const SrsCardState& state);

// The memory step of a successful review (Hard, Good or Easy) of a Review card.
[[nodiscard]] MemoryUpdate review_memory_update(const SrsCardState& state, Rating rating,
                                                std::int64_t now_ms);

// Whole days from a stability: max(1, round(S / F × K)), saturating to 32 bits.
[[nodiscard]] std::uint32_t interval_from_stability(float stability);

}  // namespace vellumora::srs
