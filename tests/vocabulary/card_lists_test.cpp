// The read side of the card table: the due rule and order, the two card lists, the statistics
// and the counts, on a real database.

#include <time.h>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/record_reader.hpp"
#include "core/time.hpp"
#include "db/sqlite.hpp"
#include "vocabulary/card_lists.hpp"
#include "vocabulary/fixture.hpp"
#include "vocabulary/vocab.hpp"

namespace vellumora::vocabulary {
namespace {

// Seeds cards through the base fixture, then bends their columns with plain SQL to reach states
// that normal creation would not give, and compares what the list and statistics queries answer.
// Every test in the class shares one video item and a fixed UTC zone, so the day buckets do not
// depend on the machine.
class CardListsTest : public testing::CardStoreTest {
  protected:
    void SetUp() override {
        CardStoreTest::SetUp();
        // The zone member has already set TZ when SetUp runs, but the C library may still hold the
        // old zone until tzset reads the variable again.
        tzset();
        video = add_video("Film");
    }
    void TearDown() override {
        CardStoreTest::TearDown();
        tzset();
    }
    // The assignments are pasted into the statement unescaped, so they must be valid SQL with
    // their own quotes.
    void set(const std::string& id, const std::string& assignments) {
        sql("UPDATE vocab_cards SET " + assignments + " WHERE card_id = '" + id + "'");
    }
    std::vector<std::string> ids(const std::vector<VocabCard>& cards) {
        std::vector<std::string> out;
        for (const auto& c : cards) out.push_back(c.card_id);
        return out;
    }
    // The day column is left empty on purpose of the check: the statistics below still separate
    // these ratings by day, so their buckets must come from created_at.
    void review(const std::string& card, std::int64_t at) {
        sql("INSERT INTO review_logs (card_id, rating, learning_state, created_at, day) VALUES ('" +
            card + "', 'Good', 'New', " + std::to_string(at) + ", '')");
    }

    testing::ScopedEnv zone{"TZ", "UTC0"};
    std::int64_t video = 0;
};

// A fixed clock in milliseconds lets the cases sit exactly on the due boundary and one millisecond
// past it.
constexpr std::int64_t kNow = 1'800'000'000'000;

TEST_F(CardListsTest, DueRuleAndDueOrder) {
    struct Case {
        const char* id;
        const char* assignments;
        bool due;
    };
    // The due time matters only for cards in Review: New and Learning count as due even with a
    // time in the future. For Review the comparison is inclusive, so 1800000000000 is due at kNow
    // and 1800000000001 is not. Suspension wins over any state.
    const Case cases[] = {
        {"new_future", "learning_state = 'New', due_at_ms = 1900000000000", true},
        {"learning_future", "learning_state = 'Learning', due_at_ms = 1900000000000", true},
        {"review_none", "learning_state = 'Review', due_at_ms = NULL, last_review_ms = 5", true},
        {"review_now", "learning_state = 'Review', due_at_ms = 1800000000000", true},
        {"review_later", "learning_state = 'Review', due_at_ms = 1800000000001", false},
        {"suspended", "learning_state = 'New', suspended_at = 1", false},
        {"bare", "learning_state = 'Relearning'", true},
    };
    std::int64_t n = 0;
    for (const auto& c : cases) {
        // The id doubles as the word and the counter as the cue, which keeps the cards from being
        // taken for duplicates of one another.
        card(c.id, video, c.id, ++n);
        set(c.id, c.assignments);
    }
    auto due = list_due_cards_at(pool, std::nullopt, false, kNow);
    ASSERT_TRUE(due) << due.error().text();
    // No due time and no review sorts as 0; then by due time or last review; no tie-break
    // between the two future ones.
    const auto got = ids(*due);
    // Five of the seven cases are marked due. The sort keys of the first three are 0 for "bare", 5
    // for "review_none" from its last review, and kNow for "review_now"; the two cards due at
    // 1900000000000 follow in either order.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "bare");
    EXPECT_EQ(got[1], "review_none");
    EXPECT_EQ(got[2], "review_now");

    set("bare", "deck_id = 'd1'");
    EXPECT_EQ(ids(*list_due_cards_at(pool, std::string("d1"), false, kNow)),
              std::vector<std::string>{"bare"});
    // With the flag set, the answer turns from the one card in d1 to the other four due cards,
    // which have no deck.
    EXPECT_EQ(list_due_cards_at(pool, std::string("d1"), true, kNow)->size(), 4u);
    EXPECT_TRUE(list_due_cards_at(pool, std::string("nobody"), false, kNow)->empty());
}

TEST_F(CardListsTest, TheTwoListsDifferInDeckAndTags) {
    card("old", video, "a");
    card("new", video, "b");
    sql("INSERT INTO vocab_decks (id, name, position, created_at) VALUES ('d1', 'Verbs', 1, 0)");
    set("new",
        "deck_id = 'd1', tags = '[\"x\",\"y\"]', audio_uk_file = 'uk.wav', audio_path = '/a', "
        "grammar = '[{\"pos\":\" Noun\",\"form\":\"plural\"},{\"pos\":\"x\",\"form\":\"y\"}]', "
        "lexical_features = 'oops', learning_state = 'Relearning'");
    set("old", "tags = 'not json', deck_id = 'gone'");
    // A second occurrence beside the primary one that card creation made, which is why forms_count
    // is 2 further down.
    sql("INSERT INTO vocab_occurrences (card_id, sentence, surface, span_start, span_end, "
        "created_at) VALUES ('new', 's', 'b', 0, 1, 0)");

    auto all = list_all_cards(pool);
    ASSERT_TRUE(all) << all.error().text();
    ASSERT_EQ(all->size(), 2u);
    const auto& n = (*all)[0];
    EXPECT_EQ(n.card_id, "new");
    EXPECT_EQ(n.deck_name, "Verbs");
    EXPECT_EQ(n.tags, (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(n.has_audio);
    EXPECT_TRUE(n.has_audio_uk);
    EXPECT_FALSE(n.has_audio_us);
    // Stored readings are normalised on the way out: " Noun" is trimmed and lower-cased to "noun",
    // and the entry with the part of speech "x" is dropped without failing the card.
    EXPECT_EQ(n.grammar, (std::vector<GrammarReading>{{"noun", "plural"}}));
    // The stored text "oops" is not JSON; it reads as no features, and the rest of the card still
    // loads.
    EXPECT_TRUE(n.analysis.lexical_features.empty());
    EXPECT_EQ(n.forms_count, 2u);
    // Both lists carry the stored learning state, which the card browser shows.
    EXPECT_EQ(n.learning_state, "Relearning");
    const auto& o = (*all)[1];
    EXPECT_EQ(o.learning_state, "New");
    // The deck id is returned as stored even though no such deck row exists; only the name is
    // absent. A join that required the deck would lose this card from the list.
    EXPECT_EQ(o.deck_id, "gone");
    EXPECT_FALSE(o.deck_name);
    EXPECT_TRUE(o.tags.empty());

    auto media = list_cards_for_media(pool, video);
    ASSERT_TRUE(media);
    EXPECT_EQ((*media)[0].card_id, "new");
    // The same card has a deck and two tags in the database, but the list for one media item
    // leaves these fields empty, so a caller must not read that as "no deck".
    EXPECT_FALSE((*media)[0].deck_id);
    EXPECT_FALSE((*media)[0].deck_name);
    EXPECT_TRUE((*media)[0].tags.empty());
    EXPECT_EQ((*media)[0].forms_count, 2u);
    EXPECT_EQ((*media)[0].learning_state, "Relearning");
    EXPECT_TRUE(list_cards_for_media(pool, 999)->empty());
}

TEST_F(CardListsTest, StatisticsCountsBucketsAndRanges) {
    const std::int64_t now = now_ms();
    const std::int64_t day = 86'400'000;
    struct Card {
        const char* id;
        const char* assignments;
    };
    // The values sit on the edges of the groups: 20 and 21 days fall on either side of the young
    // and mature split, and 0 days still counts as young. The suspended card is counted as new
    // although it can never be due.
    const Card cards[] = {
        {"young",
         "learning_state = 'Review', interval_days = 20, difficulty = 0.53, stability = 0.5, "
         "due_at_ms = 9999999999999"},
        {"mature",
         "learning_state = 'Review', interval_days = 21, difficulty = 5.0, stability = 180, "
         "due_at_ms = 9999999999999"},
        {"zero",
         "learning_state = 'Review', interval_days = 0, stability = 7, due_at_ms = "
         "9999999999999"},
        {"learning", "learning_state = 'Learning'"},
        {"new", "learning_state = 'New', suspended_at = 1"},
    };
    std::int64_t n = 0;
    for (const auto& c : cards) {
        card(c.id, video, c.id, ++n);
        set(c.id, c.assignments);
    }
    set("new", "created_at = " + std::to_string(now - 100 * day));
    // Two ratings of one card on one day tell the two counts apart: today_reviewed counts the card
    // once, while the daily bucket counts both ratings.
    review("young", now);
    review("young", now);
    // 40 days lies outside the 30-day range but inside the 84 days of the heat map; 90 days lies
    // outside both.
    review("mature", now - 40 * day);
    review("mature", now - 90 * day);

    auto s = vocab_stats_queries(pool, 30);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->total, 5);
    EXPECT_EQ(s->new_count, 1);
    EXPECT_EQ(s->learning_count, 1);
    EXPECT_EQ(s->young_count, 2);  // 20 days and 0 days
    EXPECT_EQ(s->mature_count, 1);
    EXPECT_EQ(s->due_now, 1);  // the learning card; the suspended one never, reviews not due
    EXPECT_EQ(s->today_reviewed, 1);
    ASSERT_EQ(s->daily_reviews.size(), 1u);
    EXPECT_EQ(s->daily_reviews[0].count, 2);
    EXPECT_EQ(s->heatmap.size(), 2u);  // today and 40 days ago; 90 days is past the 84
    // Three cards are in Review, yet the card with an interval of 0 gets no bucket, so the first
    // one is at 20.
    ASSERT_EQ(s->interval_histogram.size(), 2u);
    EXPECT_EQ(s->interval_histogram[0].x, 20.0);
    ASSERT_EQ(s->difficulty_histogram.size(), 2u);
    // Difficulty is scaled by 100 before it is bucketed: 0.53 becomes 53 and falls into the bucket
    // that starts at 50, and 5.0 becomes 500.
    EXPECT_EQ(s->difficulty_histogram[0].x, 50.0);
    EXPECT_EQ(s->difficulty_histogram[1].x, 500.0);
    ASSERT_EQ(s->stability_histogram.size(), 3u);
    // A bucket is named by its lower edge: 0.5 falls under 0, while 7 and 180 open buckets of
    // their own.
    EXPECT_EQ(s->stability_histogram[0].x, 0.0);
    EXPECT_EQ(s->stability_histogram[1].x, 7.0);
    EXPECT_EQ(s->stability_histogram[2].x, 180.0);
    EXPECT_EQ(s->recent_cards.size(), 5u);
    EXPECT_EQ(s->recent_cards.front().card_id, "new");  // the newest first

    // All time counts every rating and every card; the heat map stays at 84 days.
    auto all = vocab_stats_queries(pool, 0);
    ASSERT_TRUE(all);
    // The three buckets are today, 40 days ago and 90 days ago; the two ratings of today share
    // one.
    EXPECT_EQ(all->daily_reviews.size(), 3u);
    // The four cards whose created_at was not changed share one day, and "new" has its own.
    EXPECT_EQ(all->daily_added.size(), 2u);
    EXPECT_EQ(all->heatmap.size(), 2u);
}

TEST_F(CardListsTest, AnEmptyStoreAnswersZeros) {
    auto s = vocab_stats_queries(pool, 30);
    ASSERT_TRUE(s);
    JsonWriter w;
    write_json(w, *s);
    // Comparing the whole text fixes the key order and shows that empty lists are written as []
    // rather than left out.
    EXPECT_EQ(*std::move(w).finish(),
              R"({"total":0,"newCount":0,"learningCount":0,"relearningCount":0,"youngCount":0,)"
              R"("matureCount":0,"dueNow":0,"todayReviewed":0,"dailyReviews":[],"dailyAdded":[],)"
              R"("heatmap":[],"intervalHistogram":[],"difficultyHistogram":[],)"
              R"("stabilityHistogram":[],"recentCards":[]})");
    EXPECT_EQ(*count_vocab_cards(pool), 0);
}

TEST_F(CardListsTest, CountsOfCuesAndFileReferences) {
    card("a", video, "a", 5);
    card("b", video, "b", 5);
    card("c", video, "c", 6);
    EXPECT_EQ(*count_cards_for_subtitles(pool, {}), 0);
    // A cue given twice does not count its cards twice: cue 5 has two cards and cue 7 has none, so
    // the answer is 2.
    EXPECT_EQ(*count_cards_for_subtitles(pool, {5, 5, 7}), 2);
    EXPECT_EQ(*count_cards_for_subtitles(pool, {5, 6}), 3);

    set("a", "media_file = 'p.jpg', audio_us_file = 'p.jpg'");
    sql("INSERT INTO vocab_occurrences (card_id, sentence, surface, span_start, span_end, "
        "created_at, audio_uk_file) VALUES ('b', 's', 'b', 0, 1, 0, 'p.jpg')");
    // References are counted by row, not by column: card "a" names the file in two columns and
    // counts once, and the occurrence of "b" adds the second.
    EXPECT_EQ(*media_file_ref_count(pool, "p.jpg"), 2);
    EXPECT_EQ(*media_file_ref_count(pool, "q.jpg"), 0);
    EXPECT_EQ(*card_media_file(pool, "a"), "p.jpg");
    // A card without media and an unknown card give the same empty answer, so this lookup cannot
    // be used to test whether a card exists.
    EXPECT_FALSE(*card_media_file(pool, "b"));
    EXPECT_FALSE(*card_media_file(pool, "nope"));
}

TEST(CardTags, StrictReadingAndCompactWriting) {
    EXPECT_EQ(parse_tags(" [\"a\", \"b\"] "), (std::vector<std::string>{"a", "b"}));
    // Reading is all or nothing: one element that is not a string, or text after the closing
    // bracket, rejects the whole list.
    for (const char* bad : {"", "null", "{}", "[1]", "[\"a\"] x", "not json"}) {
        EXPECT_FALSE(parse_tags(bad)) << bad;
    }
    // Whether the quick reader answers or leaves the text to the strict one, the answer is the
    // strict reader's.
    for (const char* text : {R"(["a","b"])", " [ \"a\" ,\t\"b\" ] ", R"(["é\"\\\/\n"])",
                             R"(["\u0041"])", R"(["a",])", "[\"\xff\"]", R"(["a")"}) {
        // The expected answer is computed with the strict parser instead of being written out, so
        // the two readers cannot drift apart on escapes, a trailing comma, a byte that is not
        // UTF-8 or a missing bracket.
        auto doc = parse_strict(text);
        auto strict = doc ? read_text_list(*doc) : Result<std::vector<std::string>>(fail("x"));
        EXPECT_EQ(parse_tags(text), strict ? std::optional(*strict) : std::nullopt) << text;
    }
    EXPECT_EQ(tags_json({"a b", "é\""}), R"(["a b","é\""])");
    // A tag that is not valid UTF-8 cannot be written as JSON, and the result falls back to an
    // empty list instead of failing.
    EXPECT_EQ(tags_json({"\xff"}), "[]");
}

}  // namespace
}  // namespace vellumora::vocabulary
