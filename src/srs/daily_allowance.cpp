/*
 * Splits a day's remaining study budget between reviews and new cards, then lays the kept cards
 * out as queue slots. The two functions are independent: the caller passes the counts from the
 * first to the second. Slots hold only indexes, so the caller keeps the cards themselves.
 */
#include "srs/daily_allowance.hpp"

#include <algorithm>

namespace vellumora::srs {

Allowance daily_allowance(const StudyLimits& l, std::uint32_t new_today,
                          std::uint32_t reviews_today, std::uint32_t new_available,
                          std::uint32_t reviews_available) {
    Allowance a;
    if (l.new_ignores_review_limit) {
        a.reviews = std::min(reviews_available, sat_sub(l.reviews_per_day, reviews_today));
        a.new_cards = std::min(new_available, sat_sub(l.new_per_day, new_today));
        return a;
    }
    // With 100 reviews per day, 30 reviews and 10 new cards done, room is 60. If 50 reviews are
    // due, at most 10 new cards fit, even when new_per_day would allow more.
    const std::uint32_t room = sat_sub(l.reviews_per_day, sat_add(reviews_today, new_today));
    a.reviews = std::min(reviews_available, room);
    a.new_cards =
        std::min({sat_sub(room, a.reviews), sat_sub(l.new_per_day, new_today), new_available});
    return a;
}

std::vector<QueueSlot> place_new_cards(NewOrder order, std::size_t reviews, std::size_t new_cards) {
    std::vector<QueueSlot> out;
    out.reserve(reviews + new_cards);
    auto add_reviews = [&] {
        for (std::size_t i = 0; i < reviews; ++i) out.push_back({false, i});
    };
    auto add_new = [&](std::size_t from) {
        for (std::size_t i = from; i < new_cards; ++i) out.push_back({true, i});
    };
    switch (order) {
        case NewOrder::AfterReviews:
            add_reviews();
            add_new(0);
            break;
        case NewOrder::BeforeReviews:
            add_new(0);
            add_reviews();
            break;
        case NewOrder::Mixed: {
            // Without this case the loop below would not run and the new cards would be lost.
            if (reviews == 0) {
                add_new(0);
                break;
            }
            const auto r = static_cast<std::uint64_t>(reviews);
            const auto n = static_cast<std::uint64_t>(new_cards);
            std::size_t emitted = 0;
            for (std::size_t k = 1; k <= reviews; ++k) {
                out.push_back({false, k - 1});
                // Whole-number form of the ceiling rule, free of rounding. With 5 reviews and 2
                // new cards, the first follows review 3 (5 <= 6) and the second review 5 (10 <=
                // 10). At the last review the test holds for every card left, so none is dropped.
                while (emitted < new_cards && r * (emitted + 1) <= k * n) {
                    out.push_back({true, emitted});
                    ++emitted;
                }
            }
            break;
        }
    }
    return out;
}

}  // namespace vellumora::srs
