// The sentence card store: the due rule, counts by deck, tags, the subtitle check and the review
// log with its lucky bonus.

#include <gtest/gtest.h>

#include "srs/clock.hpp"
#include "srs/draws.hpp"
#include "study/sentence_srs.hpp"
#include "support/study_db.hpp"

namespace vellumora::testing {
namespace {

using namespace vellumora::study;
using namespace vellumora::srs;

// Tests the sentence card store with the clock stopped at noon UTC on 2025-01-02, so that due
// times can sit a millisecond to either side of now. Rows are planted with helpers or plain SQL, a
// store function runs, and the outcome is read back through the store or by SQL. Plain SQL also
// plants damaged data, such as broken tag text or a column of the wrong type. A card's status
// matters throughout, as pending cards stay out of the due list, the deck counts and the subtitle
// check.
constexpr std::int64_t kNow = 1'735'819'200'000;

class SentenceStore : public StudyDb {
  protected:
    // Keeps the order the query returned, so callers can check sorting. A failed read records a
    // test failure and gives an empty list.
    std::vector<std::string> ids(const Result<std::vector<SentenceCardRow>>& rows) {
        EXPECT_TRUE(rows) << rows.error().text();
        std::vector<std::string> out;
        if (rows) {
            for (const auto& r : *rows) out.push_back(r.card_id);
        }
        return out;
    }
    // A failed query, a missing card and a null column all come back as "?", which matches none of
    // the expected lists.
    std::string tags_of(const std::string& id) {
        auto r = db().query_scalar<std::string>(
            "SELECT tags FROM sentence_cards WHERE card_id = ?1", id);
        return r && *r ? **r : "?";
    }
    // A member, so it is in force for the whole of each test.
    ScopedStudyClock clock{[] { return kNow; }};
};

TEST_F(SentenceStore, TheDueRule) {
    add_card("new", "New");
    // A day ahead and still due: for Learning and Relearning cards the due time is not consulted.
    add_card("learning-tomorrow", "Learning", kNow + 86'400'000);
    add_card("relearning", "Relearning", kNow + 1);
    // For Review cards the limit is inclusive: kNow is due, kNow + 1 is not, and a card without a
    // date is due.
    add_card("review-now", "Review", kNow);
    add_card("review-undated", "Review");
    add_card("review-later", "Review", kNow + 1);
    add_card("pending", "New", std::nullopt, std::nullopt, "pending");
    add_card("suspended", "New");
    sql("UPDATE sentence_cards SET suspended_at = 5 WHERE card_id = 'suspended'");
    // States are matched by exact case, so this card counts towards the total but is never due.
    add_card("odd-state", "review");

    auto counts = sentence_card_counts(pool);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->first, 5);   // due
    // Nine cards were added and only the pending one is left out.
    EXPECT_EQ(counts->second, 8);  // ready, suspended included

    auto due = ids(sentence_cards_due_in_deck(pool, std::nullopt, false));
    // Several of these cards have no due time, so the list is sorted here to compare the set and
    // not the order.
    std::sort(due.begin(), due.end());
    EXPECT_EQ(due, (std::vector<std::string>{"learning-tomorrow", "new", "relearning", "review-now",
                                             "review-undated"}));
}

TEST_F(SentenceStore, DueCardsByDeckScopeInDueOrder) {
    add_deck("d1", "Travel", 0);
    add_card("a", "Review", kNow - 10, "d1");
    add_card("b", "Review", kNow - 30);
    add_card("c", "New", std::nullopt, "d1");
    add_card("d", "Review", kNow - 20);
    // The card without a due time comes first, then the longest overdue: kNow - 30, - 20, - 10. No
    // deck id means all decks.
    EXPECT_EQ(ids(sentence_cards_due_in_deck(pool, std::nullopt, false)),
              (std::vector<std::string>{"c", "b", "d", "a"}));
    EXPECT_EQ(ids(sentence_cards_due_in_deck(pool, std::string("d1"), false)),
              (std::vector<std::string>{"c", "a"}));
    // The default-only flag wins over a deck id.
    EXPECT_EQ(ids(sentence_cards_due_in_deck(pool, std::string("d1"), true)),
              (std::vector<std::string>{"b", "d"}));
    // An unknown deck gives an empty list, not an error.
    EXPECT_EQ(ids(sentence_cards_due_in_deck(pool, std::string("nope"), false)),
              std::vector<std::string>{});
}

TEST_F(SentenceStore, DeckCounts) {
    auto none = sentence_deck_counts(pool);
    ASSERT_TRUE(none);
    // The group for cards without a deck is listed even when there are no cards; it has no id and
    // an empty name.
    ASSERT_EQ(none->size(), 1u);
    EXPECT_FALSE(none->front().id);
    EXPECT_EQ(none->front().name, "");

    // The second deck goes in first, so the order checked below cannot come from insertion.
    add_deck("d2", "Second", 1);
    add_deck("d1", "First", 0);
    add_card("a", "New", std::nullopt, "d1");
    add_card("b", "Review", kNow + 5, "d1");
    add_card("c", "New");
    add_card("p", "New", std::nullopt, "d1", "pending");
    auto decks = sentence_deck_counts(pool);
    ASSERT_TRUE(decks);
    ASSERT_EQ(decks->size(), 3u);
    // Index 0 is the group without a deck, which holds only c.
    EXPECT_EQ((*decks)[0].total, 1);
    EXPECT_EQ((*decks)[0].due, 1);
    EXPECT_EQ((*decks)[1].id, "d1");
    // Both a and b count, while the pending p does not. Only a is due, as b comes up 5 ms from
    // now.
    EXPECT_EQ((*decks)[1].total, 2);
    EXPECT_EQ((*decks)[1].due, 1);
    EXPECT_EQ((*decks)[2].id, "d2");
    // A deck without cards is still listed.
    EXPECT_EQ((*decks)[2].total, 0);
}

TEST_F(SentenceStore, ASubtitleHasACardOnlyWhenAReadyNonDrillCardExists) {
    struct Case {
        const char* source;
        const char* status;
        bool has;
    };
    const Case cases[] = {{"manual", "ready", true},
                          {"mined", "ready", true},
                          {"drill", "ready", false},
                          {"mined", "pending", false}};
    for (const auto& c : cases) {
        // Each round reuses the card id x and subtitle 7, so the previous row has to go first.
        sql("DELETE FROM sentence_cards");
        sql(
            fmt::format("INSERT INTO sentence_cards (card_id, subtitle_id, text, start_ms, end_ms, "
                        "created_at, source, status) VALUES ('x', 7, 't', 0, 1, 0, '{}', '{}')",
                        c.source, c.status));
        auto has = count_cards_for_subtitle(db(), 7);
        ASSERT_TRUE(has);
        EXPECT_EQ(*has, c.has) << c.source << " " << c.status;
    }
}

TEST_F(SentenceStore, InsertReadAndIgnoreARepeatedId) {
    SentenceCardRow row;
    row.card_id = "sc_1";
    row.subtitle_id = 3;
    row.text = "Hello there.";
    row.start_ms = 1234;
    row.end_ms = 2500;
    row.segments_json = "[]";
    row.card_kind = "dictation";
    row.last_score = 0.1f;
    ASSERT_TRUE(insert_sentence_card(pool, row));
    // The second insert reports success but changes nothing: the row keeps its first text.
    row.text = "changed";
    ASSERT_TRUE(insert_sentence_card(pool, row));
    auto back = sentence_card_get(pool, "sc_1");
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->text, "Hello there.");
    // The row has no library item, and the missing title reads as empty text, not as an error.
    EXPECT_EQ(back->media_title, "");
    EXPECT_EQ(back->tags, std::vector<std::string>{});
    EXPECT_EQ(back->card_kind, "dictation");
    EXPECT_EQ(back->last_score, 0.1f);
    EXPECT_FALSE(back->deck_id);

    auto missing = sentence_card_get(pool, "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Query returned no rows");

    // A column of the wrong type fails the whole read.
    sql("UPDATE sentence_cards SET start_ms = 'soon' WHERE card_id = 'sc_1'");
    // SQLite lets an integer column hold text it cannot convert, so the update succeeds and the
    // fault only surfaces on reading. The index in the message counts from zero.
    auto bad = sentence_cards_all(pool);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "Invalid column type Text at index: 5, name: start_ms");
    // A fraction cannot be stored as an integer without loss, so it stays a real number, and the
    // read refuses it instead of cutting it to 1.
    sql("UPDATE sentence_cards SET start_ms = 1.5 WHERE card_id = 'sc_1'");
    EXPECT_FALSE(sentence_card_get(pool, "sc_1"));

    ASSERT_TRUE(delete_sentence_card(pool, "sc_1"));
    // Deleting a card that is already gone is a success.
    ASSERT_TRUE(delete_sentence_card(pool, "sc_1"));
}

TEST_F(SentenceStore, TagsAddRemoveRenameDelete) {
    add_card("a", "New");
    add_card("b", "New");
    add_card("c", "New");
    sql("UPDATE sentence_cards SET tags = '[\"urgent\"]' WHERE card_id = 'b'");
    sql("UPDATE sentence_cards SET tags = 'not json' WHERE card_id = 'c'");

    // The result counts changed cards. The tag is trimmed before it is compared or stored, and
    // ghost matches no card and is passed over without an error.
    auto added = set_sentence_cards_tag(pool, {"a", "b", "c", "ghost"}, " urgent ", true);
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, 2);  // b had it already; c's unreadable list is replaced
    EXPECT_EQ(tags_of("a"), "[\"urgent\"]");
    EXPECT_EQ(tags_of("c"), "[\"urgent\"]");
    // A tag that is blank once trimmed, or an empty id list, changes nothing and reports 0.
    EXPECT_EQ(*set_sentence_cards_tag(pool, {"a"}, "   ", true), 0);
    EXPECT_EQ(*set_sentence_cards_tag(pool, {}, "x", true), 0);

    // Removal takes out both copies of x, yet the result is 1, because it counts cards and not
    // copies.
    sql("UPDATE sentence_cards SET tags = '[\"x\",\"y\",\"x\"]' WHERE card_id = 'a'");
    EXPECT_EQ(*set_sentence_cards_tag(pool, {"a"}, "x", false), 1);
    EXPECT_EQ(tags_of("a"), "[\"y\"]");

    // The card already has the new name, so renaming x to y must merge the two: y, x, z becomes y,
    // z with no repeat.
    sql("UPDATE sentence_cards SET tags = '[\"y\",\"x\",\"z\"]' WHERE card_id = 'a'");
    sql("UPDATE sentence_cards SET tags = 'broken' WHERE card_id = 'c'");
    EXPECT_EQ(*rename_sentence_tag(pool, "x", "y"), 1);
    EXPECT_EQ(tags_of("a"), "[\"y\",\"z\"]");
    // Renaming leaves an unreadable list as it is, whereas adding a tag replaced one.
    EXPECT_EQ(tags_of("c"), "broken");
    EXPECT_EQ(*delete_sentence_tag(pool, "urgent"), 1);
    // Removing the last tag leaves an empty JSON list, not null.
    EXPECT_EQ(tags_of("b"), "[]");
}

TEST_F(SentenceStore, BatchUpdatesAndEdits) {
    add_deck("d1", "Travel", 0);
    add_card("a", "New");
    add_card("b", "New");
    // An empty id list is accepted as nothing to do.
    ASSERT_TRUE(set_sentence_cards_deck(pool, {}, std::string("d1")));
    ASSERT_TRUE(set_sentence_cards_deck(pool, {"a", "b"}, std::string("d1")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_cards WHERE deck_id = 'd1'"), 2);
    ASSERT_TRUE(set_sentence_cards_suspended(pool, {"a"}, true));
    // Suspending stores the moment it happened, not a flag; resuming sets the column back to null.
    EXPECT_EQ(count("SELECT suspended_at FROM sentence_cards WHERE card_id = 'a'"), kNow);
    ASSERT_TRUE(set_sentence_cards_suspended(pool, {"a"}, false));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_cards WHERE suspended_at IS NULL"), 2);

    // An edit replaces all these fields together: passing no deck takes b out of d1, and the tags
    // arrive as ready JSON text.
    ASSERT_TRUE(update_sentence_card(pool, "b", "new text", std::string("a note"), std::nullopt,
                                     "[\"t\"]"));
    auto b = sentence_card_get(pool, "b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->text, "new text");
    EXPECT_EQ(b->note, "a note");
    EXPECT_FALSE(b->deck_id);
    EXPECT_EQ(b->tags, std::vector<std::string>{"t"});
    auto a = sentence_card_get(pool, "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->deck_name, "Travel");
}

TEST_F(SentenceStore, ReviewLogCarriesTheLocalDayAndMayDrawTheBonus) {
    ScopedTimeZone zone("EST5");
    // Must be in place before the insert, which consumes the draws. With these two values the
    // bonus comes up and pays 20 XP.
    ScriptedDraws lucky({u64_for_unit(0.01), u64_for_unit(0.96)});
    // 2025-01-02 04:59 UTC is still the 1st in UTC−5.
    ASSERT_TRUE(insert_sentence_review_log(pool, "a", "Good", "New", 1'735'793'940'000));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_review_logs WHERE day = '2025-01-01' AND "
                    "learning_state = 'New' AND rating = 'Good'"),
              1);
    // The ref carries the id of the log row, 1 for the first review in the table.
    EXPECT_EQ(count("SELECT xp_delta FROM reward_events WHERE ref = 'srev:1'"), 20);
}

}  // namespace
}  // namespace vellumora::testing
