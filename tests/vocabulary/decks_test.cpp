// Decks, card types and review logs, and the one-row questions about a card.

#include <gtest/gtest.h>

#include "study/sentence_srs.hpp"
#include "vocabulary/decks.hpp"
#include "vocabulary/fixture.hpp"

namespace vellumora::vocabulary {
namespace {

// Checks deck listing, creation, renaming and deletion, the review log with its bonus, and the
// small lookups on one card, all against a real database. Cards are inserted through the store and
// then moved or marked with direct SQL. Deck deletion also needs a helper that releases the
// sentence cards, supplied here by a small adapter.
class DecksTest : public testing::CardStoreTest {};

// The sentence cards' side of a deck's deletion, as the study area registers it.
class StudyDeckCards final : public DeckSentenceCards {
  public:
    // Works on the connection it is given instead of taking another from a pool, so the release
    // can belong to the caller's transaction.
    Result<void> release_deck_cards(db::Connection& conn, std::string_view deck_id) override {
        return study::release_sentence_deck_cards(conn, deck_id);
    }
};

// A fixed moment keeps the due counts independent of the day the tests run.
constexpr std::int64_t kNow = 1'800'000'000'000;

TEST_F(DecksTest, DeckListCountsCardsAndDueCardsPerDeck) {
    auto empty = list_decks_with_due_at(pool, kNow);
    ASSERT_TRUE(empty);
    // Even without decks the list has one row, with no id and an empty name, for cards that are in
    // no deck. Real decks therefore start at index 1.
    ASSERT_EQ(empty->size(), 1u);
    EXPECT_FALSE((*empty)[0].id);
    EXPECT_EQ((*empty)[0].name, "");

    ASSERT_TRUE(create_deck(pool, "d2", "Second", 5));
    ASSERT_TRUE(create_deck(pool, "d1", "First", 9));
    // Positions follow the order of creation, not id or name, and the list below is sorted the
    // same way: "d2" comes before "d1".
    EXPECT_EQ(count("SELECT position FROM vocab_decks WHERE id = 'd2'"), 1);
    EXPECT_EQ(count("SELECT position FROM vocab_decks WHERE id = 'd1'"), 2);
    EXPECT_FALSE(create_deck(pool, "d1", "Again", 10));  // a taken id

    const auto video = add_video();
    card("a", video, "a", 1);
    card("b", video, "b", 2);
    card("c", video, "c", 3);
    sql("UPDATE vocab_cards SET deck_id = 'd2', suspended_at = 1 WHERE card_id IN ('a', 'b')");
    sql("UPDATE vocab_cards SET deck_id = 'unknown' WHERE card_id = 'c'");
    auto decks = list_decks_with_due_at(pool, kNow);
    ASSERT_TRUE(decks);
    ASSERT_EQ(decks->size(), 3u);
    EXPECT_EQ((*decks)[0].total, 0);  // "c" is in a deck that does not exist: counted nowhere
    EXPECT_EQ((*decks)[1].id, "d2");
    EXPECT_EQ((*decks)[1].total, 2);
    EXPECT_EQ((*decks)[1].due, 0);  // suspended
    EXPECT_EQ((*decks)[2].name, "First");

    // Deleting a deck keeps its cards of both kinds, now without a deck.
    sql("INSERT INTO sentence_cards (card_id, subtitle_id, text, start_ms, end_ms, created_at, "
        "deck_id) VALUES ('s1', 1, 't', 0, 1, 0, 'd2')");
    StudyDeckCards sentence_cards;
    // Deletion is given the helper even for a deck that does not exist, and still succeeds.
    ASSERT_TRUE(delete_deck(pool, "d2", sentence_cards));
    ASSERT_TRUE(delete_deck(pool, "never", sentence_cards));
    // "a" and "b" lose their deck; "c" keeps the id 'unknown' and is not among the 2.
    EXPECT_EQ(count("SELECT COUNT(*) FROM vocab_cards WHERE deck_id IS NULL"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_cards WHERE deck_id IS NULL"), 1);
    // The freed vocabulary cards now count in the row without a deck. The sentence card has no
    // deck either but is left out, or the total would be 3.
    EXPECT_EQ((*list_decks_with_due_at(pool, kNow))[0].total, 2);
    ASSERT_TRUE(rename_deck(pool, "d1", "Renamed"));
    ASSERT_TRUE(rename_deck(pool, "nope", "x"));
    // With "d2" gone, "d1" has moved up to index 1.
    EXPECT_EQ((*list_decks_with_due_at(pool, kNow))[1].name, "Renamed");
}

TEST_F(DecksTest, ReviewLogAndItsBonusStandOrFallTogether) {
    const auto video = add_video();
    card("a", video);
    // 2026-03-07 12:00 UTC: the day follows the given time, not the moment of the insert.
    ASSERT_TRUE(log_review(pool, "a", "Good", "New", 1'772'884'800'000));
    // The pattern leaves the last digit open, so a neighbouring date, as another time zone may
    // give, passes too.
    EXPECT_EQ(count("SELECT COUNT(*) FROM review_logs WHERE day LIKE '2026-03-0%'"), 1);

    // Without this table the bonus cannot be written. The log row must then go as well, so the
    // count stays at the 1 from the first call.
    sql("DROP TABLE reward_events");
    EXPECT_FALSE(log_review(pool, "a", "Good", "Learning", 1'772'884'900'000));
    EXPECT_EQ(count("SELECT COUNT(*) FROM review_logs"), 1);
}

TEST_F(DecksTest, OneRowQuestions) {
    const auto video = add_video();
    card("a", video, "a", 1);
    card("b", video, "b", 2);
    EXPECT_TRUE(*card_is_untouched(pool, "a"));
    EXPECT_FALSE(*card_is_organized(pool, "a"));
    EXPECT_EQ(*card_entry_kind(pool, "a"), "word");
    // The kind is "word" from the start, but this variant gives an empty value until the card has
    // been analysed.
    EXPECT_FALSE(*card_entry_kind_if_analyzed(pool, "a"));

    sql("UPDATE vocab_cards SET tags = '[\"x\"]', analyzed_at = 5, entry_kind = 'expression' "
        "WHERE card_id = 'a'");
    sql("INSERT INTO review_logs (card_id, rating, learning_state, created_at) VALUES ('a', "
        "'Good', 'New', 1)");
    EXPECT_TRUE(*card_is_organized(pool, "a"));
    EXPECT_FALSE(*card_is_untouched(pool, "a"));
    EXPECT_EQ(*card_entry_kind_if_analyzed(pool, "a"), "expression");
    // A note alone is enough to make a card count as touched; "b" has no review and no tags.
    sql("UPDATE vocab_cards SET user_note = 'n' WHERE card_id = 'b'");
    EXPECT_FALSE(*card_is_untouched(pool, "b"));

    for (auto r : {card_is_untouched(pool, "nope"), card_is_organized(pool, "nope")}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "Query returned no rows");
    }
    // A missing card is a failure here, while the variant below succeeds with an empty value.
    // Callers of that one cannot tell "not analysed" from "no such card".
    EXPECT_FALSE(card_entry_kind(pool, "nope"));
    EXPECT_FALSE(*card_entry_kind_if_analyzed(pool, "nope"));

    auto types = list_card_types(pool);
    ASSERT_TRUE(types);
    ASSERT_EQ(types->size(), 2u);
    EXPECT_EQ((*types)[0].id, "classic");
    EXPECT_TRUE((*types)[1].builtin);
}

}  // namespace
}  // namespace vellumora::vocabulary
