// Duplicate cards of one entry: the groups offered, dismissals, and the merge itself.

#include "vocabulary/merge_store.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace vellumora::testing {
namespace {

using namespace vocabulary;

// Drives the merging of duplicate cards against a database, reached through the pool and the sql
// and text helpers. Cards made by entry share one lemma and part of speech, which is what lets
// merge_candidates offer them as a group. A group can then be dismissed, or folded by
// merge_vocab_cards into one survivor that takes over the others' sentences and reviews. The last
// test parses merge choices alone and touches no database.
class MergeStoreTest : public CardStoreTest {
  protected:
    void SetUp() override {
        CardStoreTest::SetUp();
        video = add_video();
        add_cue(video, "A run here.");
    }
    // The lemma and part of speech are the same whatever word is passed, so "run", "runs" and
    // "ran" become one entry. With analysed false the card lacks both and belongs to no entry.
    std::string entry(const std::string& id, const std::string& word, bool analysed = true) {
        card(id, video, word, 1);
        if (analysed) {
            sql("UPDATE vocab_cards SET analyzed_at = 1, lemma = 'run', upos = 'VERB' WHERE "
                "card_id = '" +
                id + "'");
        }
        return id;
    }
    // A failed query is reported here and then looks like an empty list, so a test that expects no
    // groups still fails.
    std::vector<std::vector<std::string>> groups() {
        auto g = merge_candidates(pool);
        EXPECT_TRUE(g) << g.error().text();
        std::vector<std::vector<std::string>> out;
        for (const auto& grp : g.value_or(std::vector<MergeGroup>{})) {
            std::vector<std::string> ids;
            for (const auto& c : grp.cards) ids.push_back(c.card_id);
            out.push_back(ids);
        }
        return out;
    }
    std::int64_t video = 0;
};

TEST_F(MergeStoreTest, DismissedGroupIsHiddenUntilAnotherCardJoins) {
    entry("a", "run");
    EXPECT_TRUE(groups().empty());  // one card is no group
    entry("b", "runs");
    EXPECT_EQ(groups().size(), 1u);
    // The ids are named in reverse order of creation, so the dismissal cannot depend on that
    // order.
    ASSERT_TRUE(dismiss_merge(pool, "en", "run", "VERB", {"b", "a"}));
    EXPECT_TRUE(groups().empty());
    // The set a, b, c differs from the dismissed a, b, so the whole group returns with three
    // cards, not just the newcomer.
    entry("c", "ran");
    const auto g = groups();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g.front().size(), 3u);
}

TEST_F(MergeStoreTest, SuggestedSurvivorPrefersRecentReviewThenReviewsThenAge) {
    entry("old", "run");
    entry("young", "runs");
    entry("reviewed", "ran");
    // This card has no review logs while "young" gets two, so its win shows that the time of the
    // last review outranks the number of reviews.
    sql("UPDATE vocab_cards SET last_review_ms = 5 WHERE card_id = 'reviewed'");
    sql("INSERT INTO review_logs (card_id, rating, learning_state, created_at) VALUES ('young', "
        "'good', 'New', 1), ('young', 'good', 'New', 2)");
    auto g = merge_candidates(pool);
    ASSERT_TRUE(g) << g.error().text();
    ASSERT_EQ(g->size(), 1u);
    EXPECT_EQ(g->front().suggested_survivor, "reviewed");

    sql("UPDATE vocab_cards SET last_review_ms = NULL");
    g = merge_candidates(pool);
    EXPECT_EQ(g->front().suggested_survivor, "young");  // more reviews
    sql("DELETE FROM review_logs");
    g = merge_candidates(pool);
    EXPECT_EQ(g->front().suggested_survivor, "old");  // earliest created
}

TEST_F(MergeStoreTest, MergeJoinsNotesAndTagsMovesHistoryAndDeletesTheOthers) {
    entry("s", "run");
    entry("b", "runs");
    entry("c", "ran");
    // Unreadable tags on the survivor count as none and do not stop the merge.
    sql("UPDATE vocab_cards SET user_note = 'same', tags = 'not json' WHERE card_id = 's'");
    sql("UPDATE vocab_cards SET user_note = 'same', tags = '[\"x\"]', homograph = 0 WHERE card_id "
        "= 'b'");
    sql("UPDATE vocab_cards SET user_note = 'other', tags = '[\"x\",\"y\"]' WHERE card_id = 'c'");
    sql("UPDATE vocab_cards SET homograph = 2 WHERE card_id = 's'");
    sql("INSERT INTO review_logs (card_id, rating, learning_state, created_at) VALUES ('b', "
        "'good', 'New', 1)");

    // The survivor named among the others and a repeated id are left out, never merged into
    // the survivor or deleted.
    auto r = merge_vocab_cards(pool, "s", {"b", "b", "s", "c"}, {});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->survivor, "s");
    // The four ids given come down to b and c, hence 2.
    EXPECT_EQ(r->merged, 2u);
    // The equal notes of s and b appear once, with c's after a blank line. The tag x is not
    // doubled, and b's homograph 0 replaces the survivor's 2.
    EXPECT_EQ(text("SELECT user_note || '|' || tags || '|' || homograph FROM vocab_cards WHERE "
                   "card_id = 's'"),
              "same\n\nother|[\"x\",\"y\"]|0");
    EXPECT_EQ(text("SELECT count(*) FROM vocab_cards"), "1");
    // The log was written for b, so it has to be moved to s before b goes.
    EXPECT_EQ(text("SELECT count(*) FROM review_logs WHERE card_id = 's'"), "1");
    // Each of the three cards brings its sentence, but just one may stay primary.
    EXPECT_EQ(text("SELECT count(*) || ' ' || sum(is_primary) FROM vocab_occurrences WHERE card_id "
                   "= 's'"),
              "3 1");
}

TEST_F(MergeStoreTest, MergeOfDifferentEntriesChangesNothing) {
    entry("s", "run");
    entry("raw", "runs", false);
    auto r = merge_vocab_cards(pool, "s", {"raw"}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "not-the-same-entry");
    EXPECT_EQ(text("SELECT count(*) FROM vocab_cards"), "2");

    // An unknown id fails the merge instead of being skipped.
    auto missing = merge_vocab_cards(pool, "s", {"nope"}, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), kNoRows);
}

TEST_F(MergeStoreTest, KeptRecordingOfAnotherCardMovesToItsFormerSentence) {
    entry("s", "run");
    entry("b", "runs");
    sql("UPDATE vocab_cards SET audio_us_file = 's.mp3'");
    sql("UPDATE vocab_cards SET audio_us_file = 'b.mp3', ipa_us = 'rʌnz' WHERE card_id = 'b'");
    MergeChoices choose;
    // Choices are made per field: the pronunciation comes from b, while the recording, left
    // unchosen, stays the survivor's.
    choose.ipa_from = "b";
    auto r = merge_vocab_cards(pool, "s", {"b"}, choose);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(text("SELECT audio_us_file || ' ' || ipa_us FROM vocab_cards"), "s.mp3 rʌnz");
    // The recording of b is not lost. It goes with b's sentence, now the occurrence that is not
    // primary.
    EXPECT_EQ(text("SELECT audio_file FROM vocab_occurrences WHERE is_primary = 0"), "b.mp3");
}

TEST(MergeChoicesRecord, ReadsObjectsAndSixElementArrays) {
    // Unknown keys are ignored, and a null choice is the same as one left out.
    auto obj = read_merge_choices(Json::parse(R"({"deckFrom":"a","other":1,"mediaFrom":null})"));
    ASSERT_TRUE(obj) << obj.error().text();
    EXPECT_EQ(obj->deck_from, "a");
    EXPECT_FALSE(obj->media_from);
    // In the array form the position names the field, the fourth being ipa_from. The length must
    // match exactly, so one element is refused below.
    auto arr = read_merge_choices(Json::parse(R"([null,null,null,"b",null,null])"));
    ASSERT_TRUE(arr) << arr.error().text();
    EXPECT_EQ(arr->ipa_from, "b");
    auto short_arr = read_merge_choices(Json::parse(R"([null])"));
    ASSERT_FALSE(short_arr);
    EXPECT_NE(short_arr.error().text().find("struct MergeChoices with 6 elements"),
              std::string::npos);
}

}  // namespace
}  // namespace vellumora::testing
