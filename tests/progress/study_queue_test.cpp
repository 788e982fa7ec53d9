// The combined study queue: the merge of the two due lists, the daily limits on the list, the
// placement of new cards, the kinds of entries, the vocabulary cards from the card store, and the
// deck list and totals.

#include "progress/study_queue.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "srs/study_limits.hpp"
#include "support/progress_db.hpp"

namespace vellumora::testing {
namespace {

using namespace vellumora::study;
using namespace vellumora::srs;
using namespace vellumora::progress;

// The vocabulary cards the test gives the queue.
struct ListedVocab {
    // Kept in the order given. The queue does not sort these cards, so their order is part of what
    // a test sets up.
    std::vector<VocabQueueCard> cards;
};

// The due time goes into the field the merge reads, while the JSON text always says null. A queue
// entry that repeats the JSON unchanged can therefore be told from one rebuilt from the fields.
VocabQueueCard vocab_card(const std::string& id, const std::string& state,
                          std::optional<std::int64_t> due) {
    return VocabQueueCard{id, state, due,
                          R"({"cardId":")" + id + R"(","targetWord":"w","dueAtMs":null})"};
}

// Joins the card ids in queue order into one text, so that a whole order can be compared at once.
// A vocabulary entry has its id inside the JSON text, a sentence entry in its card row.
std::string ids(const std::vector<StudyQueueItem>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ' ';
        if (item.kind == QueueKind::Vocab) {
            out += nlohmann::json::parse(item.vocab_card_json)["cardId"].get<std::string>();
        } else {
            out += item.sentence->card_id;
        }
    }
    return out;
}

// In the expected pairs true means the vocabulary list, and the number is the index in that list.
// The smaller of the two front keys is taken, and a tie goes to vocabulary. For {10, 20} and {15,
// 5}: 10, then 15 before 20, then 5 before 20, then 20. Neither list is reordered inside, so the 5
// stays behind the 15.
TEST(StudyQueueRules, MergeLooksOnlyAtTheNextCardOfEachList) {
    using Merged = std::vector<std::pair<bool, std::size_t>>;
    const struct {
        std::vector<std::int64_t> vocab, sentences;
        Merged merged;
    } cases[] = {
        {{100, 0}, {50}, {{false, 0}, {true, 0}, {true, 1}}},
        {{5}, {5}, {{true, 0}, {false, 0}}},
        {{10, 20}, {15, 5}, {{true, 0}, {false, 0}, {false, 1}, {true, 1}}},
        {{}, {1, 2}, {{false, 0}, {false, 1}}},
        {{3, 1}, {}, {{true, 0}, {true, 1}}},
        {{-5}, {-6}, {{false, 0}, {true, 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(merge_by_due_key(c.vocab, c.sentences), c.merged);

    // The comparison is exact: other spellings, and the empty text, fall back to shadowing.
    EXPECT_EQ(sentence_queue_kind("dictation"), QueueKind::Dictation);
    EXPECT_EQ(sentence_queue_kind("Dictation"), QueueKind::Shadowing);
    EXPECT_EQ(sentence_queue_kind(""), QueueKind::Shadowing);
    EXPECT_EQ(card_class("Relearning"), CardClass::Learning);
    EXPECT_EQ(card_class("New"), CardClass::New);
    // Names of states are case-sensitive too, and an unknown one is treated as a review.
    EXPECT_EQ(card_class("new"), CardClass::Review);

    // The key is the due time, else the last review, else 0, so a card that was never scheduled or
    // reviewed sorts as the oldest.
    SentenceCardRow row;
    EXPECT_EQ(sentence_queue_key(row), 0);
    row.last_review_ms = 7;
    EXPECT_EQ(sentence_queue_key(row), 7);
    row.due_at_ms = 9;
    EXPECT_EQ(sentence_queue_key(row), 9);
}

class StudyQueue : public ProgressDb {
  protected:
    // The id also serves as target word and surface form, and the rows share one video. A non-null
    // suspended_at is what marks a card as suspended; its value of 1 has no further meaning here.
    void add_vocab(const std::string& id, const std::string& state, std::optional<std::int64_t> due,
                   std::optional<std::string> deck = std::nullopt, bool suspended = false) {
        auto r = db().execute(
            "INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
            "surface_form, target_start, target_end, start_ms, end_ms, learning_state, due_at_ms, "
            "created_at, deck_id, suspended_at) VALUES (?1, ?2, 1, 's', ?1, ?1, 0, 1, 0, 1, ?3, "
            "?4, 0, ?5, ?6)",
            id, video(), state, due, deck,
            suspended ? std::optional<std::int64_t>(1) : std::nullopt);
        ASSERT_TRUE(r) << r.error().text();
    }
    // The limits are stored in the database and read again by the queue calls, which take no
    // limits themselves. They stay in force until the next call of this helper.
    void limits(std::uint32_t new_per_day, std::uint32_t reviews_per_day, bool separate,
                NewOrder order = NewOrder::AfterReviews) {
        StudyLimits l;
        l.new_per_day = new_per_day;
        l.reviews_per_day = reviews_per_day;
        l.new_ignores_review_limit = separate;
        l.new_order = order;
        ASSERT_TRUE(save_study_limits(pool, l));
    }
    // Merges the cards the test hands in, bypassing the card store; study_queue_due is the call
    // that reads vocabulary cards from the store.
    std::vector<StudyQueueItem> due(const ListedVocab& vocab,
                                    std::optional<std::string> deck = std::nullopt,
                                    bool default_only = false) {
        auto items = merge_study_queue(pool, deck, default_only, vocab.cards);
        EXPECT_TRUE(items) << items.error().text();
        return items ? std::move(*items) : std::vector<StudyQueueItem>{};
    }
    QueueCounts today(std::optional<std::string> deck = std::nullopt, bool default_only = false) {
        auto c = study_queue_today(pool, deck, default_only);
        EXPECT_TRUE(c) << c.error().text();
        return c ? *c : QueueCounts{};
    }
    // Counts a list by the same classes as study_queue_today, so that the two can be compared
    // field by field.
    static QueueCounts classes(const std::vector<StudyQueueItem>& items) {
        QueueCounts out;
        for (const auto& item : items) {
            switch (card_class(item.learning_state)) {
                case CardClass::Learning:
                    ++out.learning;
                    break;
                case CardClass::New:
                    ++out.new_cards;
                    break;
                case CardClass::Review:
                    ++out.review;
                    break;
            }
        }
        return out;
    }
    ListedVocab no_vocab;
};

TEST_F(StudyQueue, DailyLimitsOnTheListMatchTheCounts) {
    for (int i = 0; i < 50; ++i) add_card(fmt::format("n{:03}", i), "New");
    // These are due from 1000 to 701 ms ago, so all 300 are ready; the card called "later" misses
    // by one millisecond.
    for (int i = 0; i < 300; ++i) add_card(fmt::format("r{:03}", i), "Review", kNow - 1000 + i);
    add_card("later", "Review", kNow + 1);
    add_card("step-running", "Learning", kNow + 60'000);
    add_card("relearning", "Relearning", kNow - 5);
    add_card("suspended", "New");
    sql("UPDATE sentence_cards SET suspended_at = 1 WHERE card_id = 'suspended'");
    add_card("draft", "Review", kNow - 1, std::nullopt, "pending");
    // The day's use is read from the logs, by day and by the state in the log row, over both log
    // tables. The logged id need not belong to a listed card.
    for (int i = 0; i < 5; ++i) add_log("sentence_review_logs", "x", "New", day(0));
    for (int i = 0; i < 10; ++i) add_log("review_logs", "x", "Review", day(0));
    add_log("sentence_review_logs", "x", "Review", day(-1));  // yesterday's do not count

    // Five new cards and ten reviews are already used today. With a shared budget of 200, 185
    // places remain, the due reviews take them and no new card fits. With separate limits, reviews
    // get 200 - 10 = 190 and new cards 20 - 5 = 15. A limit of 3 new cards is already exceeded and
    // gives 0, not a negative or wrapped number. At 400 the 300 reviews leave 85 places, enough
    // for the 15 new cards.
    const struct {
        std::uint32_t new_per_day, reviews_per_day;
        bool separate;
        std::uint32_t new_cards, review;
    } cases[] = {
        {20, 200, false, 0, 185}, {20, 200, true, 15, 190},  {20, 0, false, 0, 0},
        {3, 1000, false, 0, 300}, {20, 400, false, 15, 300},
    };
    for (const auto& c : cases) {
        limits(c.new_per_day, c.reviews_per_day, c.separate);
        const auto items = due(no_vocab);
        const auto counted = today();
        const auto listed = classes(items);
        EXPECT_EQ(listed.learning, 2u);  // a learning card waiting for its step is queued too
        EXPECT_EQ(listed.new_cards, c.new_cards) << c.reviews_per_day << " " << c.separate;
        EXPECT_EQ(listed.review, c.review) << c.reviews_per_day << " " << c.separate;
        // The counts and the list come from separate calls; the day's figures shown to the user
        // would disagree with the queue if one of them applied the limits differently.
        EXPECT_EQ(counted.learning, listed.learning);
        EXPECT_EQ(counted.new_cards, listed.new_cards);
        EXPECT_EQ(counted.review, listed.review);
        ASSERT_FALSE(items.empty());
        // Learning cards come before the others and are not cut by the limits, not even when the
        // review limit is 0.
        EXPECT_EQ(card_class(items[0].learning_state), CardClass::Learning);
    }

    // With 100 reviews due and the shared budget: 100 reviews and 15 new cards.
    sql("DELETE FROM sentence_cards WHERE card_id GLOB 'r[12][0-9][0-9]'");
    // The pattern removed r100 to r299. Of the 185 places left today, 100 go to reviews, and the
    // other 85 hold the 15 new cards.
    limits(20, 200, false);
    const auto listed = classes(due(no_vocab));
    EXPECT_EQ(listed.review, 100u);
    EXPECT_EQ(listed.new_cards, 15u);
}

// Mixed spreads the new cards evenly and begins with a review if there is one. After r reviews, r
// × new / reviews new cards have been placed, rounded down: with 4 reviews and 2 new cards that is
// one after the second review and one after the fourth.
TEST_F(StudyQueue, NewCardsArePlacedAsTheLimitsAsk) {
    const struct {
        int reviews, fresh;
        NewOrder order;
        std::string shape;
    } cases[] = {
        {4, 2, NewOrder::Mixed, "rrnrrn"},       {2, 4, NewOrder::Mixed, "rnnrnn"},
        {3, 1, NewOrder::Mixed, "rrrn"},         {0, 2, NewOrder::Mixed, "nn"},
        {2, 2, NewOrder::BeforeReviews, "nnrr"}, {2, 2, NewOrder::AfterReviews, "rrnn"},
    };
    for (const auto& c : cases) {
        sql("DELETE FROM sentence_cards");
        add_card("learning", "Learning", kNow);
        for (int i = 0; i < c.reviews; ++i)
            add_card(fmt::format("r{}", i), "Review", kNow - 100 + i);
        for (int i = 0; i < c.fresh; ++i) add_card(fmt::format("n{}", i), "New");
        // Nothing has been studied in this test, so 20 and 200 cut nothing and the shape depends
        // on the order setting alone.
        limits(20, 200, false, c.order);
        std::string shape;
        const auto items = due(no_vocab);
        ASSERT_EQ(items.size(), static_cast<std::size_t>(1 + c.reviews + c.fresh));
        EXPECT_EQ(items[0].sentence->card_id, "learning");
        // Starts at 1 because the learning card keeps the first place under each order setting.
        for (std::size_t i = 1; i < items.size(); ++i) {
            shape += card_class(items[i].learning_state) == CardClass::New ? 'n' : 'r';
        }
        EXPECT_EQ(shape, c.shape) << c.reviews << "/" << c.fresh;
    }
}

TEST_F(StudyQueue, MergedEntriesCarryTheirKindAndCard) {
    add_deck("d1", "Deck", 0);
    add_card("sentence", "Review", 50, std::string("d1"));
    add_card("dictation", "Review", 150, std::string("d1"));
    sql("UPDATE sentence_cards SET card_kind = 'dictation' WHERE card_id = 'dictation'");
    add_card("Dictation", "Review", 200, std::string("d1"));
    sql("UPDATE sentence_cards SET card_kind = 'Dictation' WHERE card_id = 'Dictation'");
    ListedVocab vocab;
    // A missing due time gives key 0. These cards have no deck field either, so a list handed in
    // for a deck is taken as it is.
    vocab.cards = {vocab_card("v100", "Review", 100), vocab_card("v0", "Review", std::nullopt)};

    const auto items = due(vocab, std::string("d1"));
    // The sentence card (50) goes before v100; v0 follows v100 although its key is 0.
    EXPECT_EQ(ids(items), "sentence v100 v0 dictation Dictation");

    auto j = study_queue_json(items);
    ASSERT_TRUE(j) << j.error().text();
    // The card text becomes a real object with its keys in their original order, not a quoted
    // string.
    EXPECT_EQ((*j)[1].dump(),
              R"({"kind":"vocab","card":{"cardId":"v100","targetWord":"w","dueAtMs":null}})");
    EXPECT_EQ((*j)[0]["kind"], "shadowing");
    EXPECT_EQ((*j)[0]["card"]["cardId"], "sentence");
    EXPECT_EQ((*j)[0]["card"].size(), 27u);
    EXPECT_EQ((*j)[3]["kind"], "dictation");
    // The card kind "Dictation" with a capital is not the dictation kind, so this entry is
    // shadowing.
    EXPECT_EQ((*j)[4]["kind"], "shadowing");

    // Equal keys put the vocabulary card first.
    vocab.cards = {vocab_card("v50", "Review", 50)};
    EXPECT_EQ(ids(due(vocab, std::string("d1"))), "v50 sentence dictation Dictation");
}

TEST_F(StudyQueue, VocabularyCardsComeFromTheCardStore) {
    add_card("s", "New");
    add_vocab("suspended", "New", std::nullopt, std::nullopt, true);
    // The card store reads due times against its own clock: "later" is far in the future.
    add_vocab("later", "Review", std::numeric_limits<std::int64_t>::max() / 2);
    add_deck("d1", "Deck", 0);
    // A learning card is queued even with a due time still ahead of the test's clock.
    add_vocab("in-deck", "Learning", kNow + 5000, std::string("d1"));
    add_vocab("due", "Review", kNow);
    // Sorts the ids because this test is about which cards are chosen, not about their order.
    const auto sorted_ids = [&](std::optional<std::string> deck, bool default_only) {
        auto items = study_queue_due(pool, deck, default_only);
        EXPECT_TRUE(items) << items.error().text();
        std::vector<std::string> out;
        if (!items) return out;
        for (const auto& item : *items) {
            out.push_back(
                item.kind == QueueKind::Vocab
                    ? nlohmann::json::parse(item.vocab_card_json)["cardId"].get<std::string>()
                    : item.sentence->card_id);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    using Ids = std::vector<std::string>;
    // No deck with default_only set means the cards outside any deck; without it, the cards of all
    // decks. The suspended card and the one far in the future appear in none of the three lists.
    EXPECT_EQ(sorted_ids(std::nullopt, true), (Ids{"due", "s"}));
    EXPECT_EQ(sorted_ids(std::string("d1"), false), (Ids{"in-deck"}));
    EXPECT_EQ(sorted_ids(std::nullopt, false), (Ids{"due", "in-deck", "s"}));
    // The day's counts cover vocabulary and sentence cards together: one vocabulary card under
    // review, one in learning, and one new sentence card.
    EXPECT_EQ(today().review, 1u);
    EXPECT_EQ(today().learning, 1u);
    EXPECT_EQ(today().new_cards, 1u);
}

TEST_F(StudyQueue, DeckListAndTotals) {
    add_deck("b", "Second", 1);
    add_deck("a", "First", 0);
    add_card("loose", "New");
    add_card("a-new", "New", std::nullopt, std::string("a"));
    add_card("a-new2", "New", std::nullopt, std::string("a"));
    add_card("b-review", "Review", kNow - 1, std::string("b"));
    // A pending draft is left out of the deck's total as well as its due count.
    add_card("b-draft", "New", std::nullopt, std::string("b"), "pending");
    add_vocab("v-a", "Review", kNow + 99'999, std::string("a"));  // in the deck, not due
    // One new card a day makes the allowance visible: a single logged card uses it up.
    limits(1, 200, false);
    // A new card studied today in deck a leaves b's allowance alone but uses up all cards'.
    add_log("sentence_review_logs", "a-new", "New", day(0));

    auto rows = build_study_deck_list(pool);
    ASSERT_TRUE(rows) << rows.error().text();
    std::vector<nlohmann::ordered_json> shown;
    for (const auto& r : *rows) shown.push_back(r);
    // Cards without a deck form the first row, with a null id and an empty name. The decks follow
    // by position, so a comes before b although it was added later.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(
        shown[0].dump(),
        R"({"id":null,"name":"","total":1,"due":1,"today":{"new":1,"learning":0,"review":0}})");
    // The total holds two new sentence cards and one vocabulary card. The log row names no deck;
    // its card a-new ties it to this one, so the allowance here is 1 - 1 = 0 and nothing is left
    // for today.
    EXPECT_EQ(
        shown[1].dump(),
        R"({"id":"a","name":"First","total":3,"due":0,"today":{"new":0,"learning":0,"review":0}})");
    EXPECT_EQ(
        shown[2].dump(),
        R"({"id":"b","name":"Second","total":1,"due":1,"today":{"new":0,"learning":0,"review":1}})");

    // The totals are not the sum of the rows. The rows show 1 + 0 + 1 cards for today, because
    // each deck has its own allowance of new cards, while over all cards the one logged card has
    // used it up.
    auto totals = study_queue_counts(pool);
    ASSERT_TRUE(totals);
    // Today over all cards: one review, no new card left; 1 vocabulary + 4 ready sentence cards.
    EXPECT_EQ(*totals, (std::array<std::int64_t, 2>{1, 5}));
}

}  // namespace
}  // namespace vellumora::testing
