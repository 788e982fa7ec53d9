// The numbers behind the study queue: the daily-allowance rule as a table, the placement of new
// cards, and the counts over both card tables and both review logs by deck scope.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "srs/clock.hpp"
#include "srs/daily_allowance.hpp"
#include "srs/local_day.hpp"
#include "srs/queue_counts.hpp"
#include "support/study_db.hpp"

namespace vellumora::testing {
namespace {

using namespace vellumora::study;
using namespace vellumora::srs;

// The expected numbers follow one rule. With a shared budget, reviews and new cards done today
// both come off the review limit, due reviews use what is left, and new cards get the remainder,
// capped by their own limit and by what is due. In the first row 200 - 150 - 10 leaves 40, the 80
// due reviews take it all, and no new card fits. With separate budgets, 200 - 150 gives 50 reviews
// and 20 - 10 gives 10 new cards.
TEST(DailyAllowance, SharedAndSeparateBudgets) {
    struct Case {
        std::uint32_t new_per_day, reviews_per_day;
        bool separate;
        std::uint32_t new_today, reviews_today, new_due, reviews_due;
        std::uint32_t reviews, new_cards;
    };
    // An overspent budget stops at zero: 30 new cards done against a limit of 20 give 0. In the
    // last row the two done counts together exceed 32 bits; a wrapped sum of 4,294,967,294 would
    // leave 1 review instead of 0.
    const Case cases[] = {
        {20, 200, false, 10, 150, 30, 80, 40, 0},
        {20, 200, true, 10, 150, 30, 80, 50, 10},
        {20, 200, false, 0, 250, 30, 80, 0, 0},
        {20, 200, false, 5, 10, 50, 300, 185, 0},
        {20, 200, true, 5, 10, 50, 300, 190, 15},
        {20, 200, false, 5, 10, 50, 100, 100, 15},
        {20, 0, false, 0, 0, 50, 300, 0, 0},
        {20, 200, false, 30, 0, 50, 0, 0, 0},
        {20, 200, false, 3, 195, 5, 2, 2, 0},
        {20, 4'294'967'295u, false, 4'294'967'295u, 4'294'967'295u, 5, 5, 0, 0},
    };
    for (const auto& c : cases) {
        StudyLimits l;
        l.new_per_day = c.new_per_day;
        l.reviews_per_day = c.reviews_per_day;
        l.new_ignores_review_limit = c.separate;
        const auto a = daily_allowance(l, c.new_today, c.reviews_today, c.new_due, c.reviews_due);
        EXPECT_EQ(a.reviews, c.reviews) << c.reviews_today << "/" << c.new_today;
        EXPECT_EQ(a.new_cards, c.new_cards) << c.reviews_today << "/" << c.new_today;
    }
}

// Spells a placement as text, reviews from 'A' and new cards from 'X'. The index of a slot counts
// within its own kind, so the letters also show that neither kind is reordered. More than three
// new cards would run past 'Z'.
std::string placed(NewOrder order, std::size_t reviews, std::size_t new_cards) {
    std::string out;
    for (const auto& slot : place_new_cards(order, reviews, new_cards)) {
        out +=
            slot.is_new ? static_cast<char>('X' + slot.index) : static_cast<char>('A' + slot.index);
    }
    return out;
}

TEST(DailyAllowance, NewCardPlacement) {
    EXPECT_EQ(placed(NewOrder::Mixed, 4, 2), "ABXCDY");
    EXPECT_EQ(placed(NewOrder::Mixed, 2, 2), "AXBY");
    EXPECT_EQ(placed(NewOrder::Mixed, 3, 1), "ABCX");
    EXPECT_EQ(placed(NewOrder::Mixed, 0, 2), "XY");
    EXPECT_EQ(placed(NewOrder::Mixed, 2, 0), "AB");
    EXPECT_EQ(placed(NewOrder::AfterReviews, 2, 2), "ABXY");
    EXPECT_EQ(placed(NewOrder::BeforeReviews, 2, 2), "XYAB");
    // 2 reviews, 4 new: review, new, new, review, new, new.
    const auto mixed = place_new_cards(NewOrder::Mixed, 2, 4);
    // Four new cards do not fit in the letters X to Z, so only the kind of each slot is compared
    // here.
    std::string shape;
    for (const auto& s : mixed) shape += s.is_new ? 'n' : 'r';
    EXPECT_EQ(shape, "rnnrnn");
}

class QueueCountsDb : public StudyDb {
  protected:
    void add_vocab(const std::string& id, const std::string& state, std::optional<std::int64_t> due,
                   std::optional<std::string> deck = std::nullopt, bool suspended = false) {
        // The media row is made on first use and shared by the later cards of the test; 0 means
        // that none exists yet.
        if (video == 0) video = add_video("/m/v.mp4");
        auto r = db().execute(
            "INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
            "surface_form, target_start, target_end, start_ms, end_ms, learning_state, due_at_ms, "
            "created_at, deck_id, suspended_at) VALUES (?1, ?2, 1, 's', ?1, ?1, 0, 1, 0, 1, ?3, "
            "?4, 0, ?5, ?6)",
            id, video, state, due, deck, suspended ? std::optional<std::int64_t>(1) : std::nullopt);
        // A failed assertion leaves only this helper, not the calling test, which runs on without
        // the card.
        ASSERT_TRUE(r) << r.error().text();
    }
    std::int64_t video = 0;
    static constexpr std::int64_t kNow = 1'735'819'200'000;
    ScopedTimeZone zone{"UTC0"};
    ScopedStudyClock clock{[] { return kNow; }};
};

// Learning and relearning cards share one count and are included shortly before they are due, here
// up to 300,000 ms ahead, while a review card due 1 ms from now is left out. A review card without
// a due time counts as due.
TEST_F(QueueCountsDb, DueByStateOverBothTablesAndScopes) {
    add_deck("d1", "Deck", 0);
    add_vocab("v-new", "New", std::nullopt);
    add_vocab("v-learning", "Learning", kNow + 300'000, std::string("d1"));
    add_vocab("v-review", "Review", kNow - 1);
    add_vocab("v-later", "Review", kNow + 1);
    add_vocab("v-suspended", "New", std::nullopt, std::nullopt, true);
    add_card("s-relearning", "Relearning", kNow + 999);
    add_card("s-review", "Review", std::nullopt, std::string("d1"));
    add_card("s-pending", "New", std::nullopt, std::nullopt, "pending");
    // A state name outside the known ones adds to none of the three counts.
    add_card("s-odd", "Suspicious");

    struct Case {
        DeckScope scope;
        std::uint32_t new_cards, learning, review;
    };
    // The last row passes both a deck and the no-deck flag and gets the numbers of the no-deck
    // row, not those of d1: the flag wins.
    const Case cases[] = {
        {DeckScope{}, 1, 2, 2},
        {DeckScope::from_args(std::nullopt, true), 1, 1, 1},
        {DeckScope::from_args(std::string("d1"), false), 0, 1, 1},
        {DeckScope::from_args(std::string("d1"), true), 1, 1, 1},
    };
    for (const auto& c : cases) {
        auto due = count_due_by_state(pool, c.scope, kNow);
        ASSERT_TRUE(due) << due.error().text();
        EXPECT_EQ(due->new_cards, c.new_cards);
        EXPECT_EQ(due->learning, c.learning);
        EXPECT_EQ(due->review, c.review);
    }
}

// The state comes from the log row, but the deck comes from the card as it is now. So "moved",
// today a review card in d1, still counts as one new card there.
TEST_F(QueueCountsDb, StudiedTodayByLoggedStateAndCurrentDeck) {
    add_deck("d1", "Deck", 0);
    const std::string today = local_day_string(kNow);
    add_card("moved", "Review", std::nullopt, std::string("d1"));
    add_log("sentence_review_logs", "moved", "New", today);       // moved into d1 since
    add_log("sentence_review_logs", "moved", "Learning", today);  // counts for neither
    add_log("sentence_review_logs", "gone", "Review", today);     // its card was deleted
    add_log("sentence_review_logs", "gone", "Review", "2000-01-01");
    add_vocab("v", "Review", kNow);
    add_log("review_logs", "v", "Review", today);

    auto all = count_reviews_today(pool, DeckScope{});
    ASSERT_TRUE(all);
    EXPECT_EQ(all->new_cards, 1u);
    EXPECT_EQ(all->review, 2u);
    // The log of the deleted card has no deck to look up, so it shows in the unscoped count only;
    // the one review left here is that of "v".
    auto none = count_reviews_today(pool, DeckScope::from_args(std::nullopt, true));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->new_cards, 0u);
    EXPECT_EQ(none->review, 1u);
    auto deck = count_reviews_on_day(pool, DeckScope::from_args(std::string("d1"), false), today);
    ASSERT_TRUE(deck);
    EXPECT_EQ(deck->new_cards, 1u);
    EXPECT_EQ(deck->review, 0u);
}

TEST_F(QueueCountsDb, CountsAfterTheLimits) {
    for (int i = 0; i < 6; ++i) add_card("r" + std::to_string(i), "Review", kNow - 1);
    for (int i = 0; i < 4; ++i) add_card("n" + std::to_string(i), "New");
    add_card("l", "Learning", kNow + 300'000);
    const std::string today = local_day_string(kNow);
    // No card "x" exists, which is enough because the unscoped count needs only the log rows. With
    // 195 reviews and 3 new cards done, a shared limit of 200 leaves 2 of the 6 due reviews and
    // nothing for the 4 new cards.
    for (int i = 0; i < 195; ++i) add_log("sentence_review_logs", "x", "Review", today);
    for (int i = 0; i < 3; ++i) add_log("sentence_review_logs", "x", "New", today);

    auto counts = queue_counts_with_limits(pool, DeckScope{}, StudyLimits{});
    ASSERT_TRUE(counts);
    // The learning card is still counted although the budget is used up.
    EXPECT_EQ(counts->learning, 1u);
    EXPECT_EQ(counts->review, 2u);
    EXPECT_EQ(counts->new_cards, 0u);
    nlohmann::ordered_json j = *counts;
    EXPECT_EQ(j.dump(), R"({"new":0,"learning":1,"review":2})");
}

}  // namespace
}  // namespace vellumora::testing
