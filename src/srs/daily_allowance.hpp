#pragma once
// The daily-allowance rule of every study queue and its counts: how many of the due new cards
// and reviews today's limits still let through, and where the kept new cards stand among the
// kept reviews. Pure; safe from any thread.
//
// All counts are unsigned 32-bit and saturate: a subtraction below 0 gives 0, the sum of the
// day's reviews and new cards stops at 4294967295.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "srs/study_limits.hpp"

namespace vellumora::srs {

struct Allowance {
    std::uint32_t reviews = 0;
    std::uint32_t new_cards = 0;
};

// With new_ignores_review_limit the two limits are separate; otherwise reviews are served first
// from one budget of reviews_per_day − (reviews_today + new_today), and new cards take what is
// left of it, at most new_per_day − new_today. Learning cards are never limited.
[[nodiscard]] Allowance daily_allowance(const StudyLimits& limits, std::uint32_t new_today,
                                        std::uint32_t reviews_today, std::uint32_t new_available,
                                        std::uint32_t reviews_available);

// One slot of a queue after its learning cards: the index-th kept review or new card.
struct QueueSlot {
    bool is_new = false;
    std::size_t index = 0;
};
// The order of `reviews` kept reviews and `new_cards` kept new cards: after the reviews, before
// them, or ("mixed") new card j right after review ⌈R × j ÷ N⌉ (never before the first review;
// all of them when there are no reviews).
[[nodiscard]] std::vector<QueueSlot> place_new_cards(NewOrder order, std::size_t reviews,
                                                     std::size_t new_cards);

// a − b, 0 below 0.
[[nodiscard]] constexpr std::uint32_t sat_sub(std::uint32_t a, std::uint32_t b) {
    return a > b ? a - b : 0;
}
[[nodiscard]] constexpr std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t s = static_cast<std::uint64_t>(a) + b;
    return s > 0xFFFF'FFFFu ? 0xFFFF'FFFFu : static_cast<std::uint32_t>(s);
}

}  // namespace vellumora::srs
