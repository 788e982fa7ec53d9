// The analysis columns of vocab_cards: the worker's queue and guarded results, retry and reject,
// and confirming an analysis as a new entry, a separate homograph or a fold.

#include "vocabulary/analysis_store.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace vellumora::testing {
namespace {

using namespace vocabulary;

// Drives the analysis functions against a card database: a test puts cards into a state with raw
// SQL, calls the function through the pool, then reads the columns back with SQL. A card goes from
// pending, through a result guarded by the text it was asked for, to confirmed, failed or reset.
// SetUp gives the tests one video with one cue for their cards to point at, and analysed() stands
// in for an earlier confirmation, so homograph and fold rules can be tested without running one.
class AnalysisStoreTest : public CardStoreTest {
  protected:
    // Marks a card as an analysed card of the entry.
    void analysed(const std::string& id, const std::string& lemma, const std::string& upos,
                  int homograph = 0) {
        // The arguments are pasted into the statement unescaped, so an id or lemma containing a
        // single quote would break it.
        sql("UPDATE vocab_cards SET analyzed_at = 1, analysis_state = 'confirmed', lemma = '" +
            lemma + "', upos = '" + upos + "', homograph = " + std::to_string(homograph) +
            " WHERE card_id = '" + id + "'");
    }
    // A card whose row was deleted reads as "<gone>", which lets the fold test check for removal
    // with the same helper.
    std::string state(const std::string& id) {
        return text("SELECT analysis_state FROM vocab_cards WHERE card_id = '" + id + "'")
            .value_or("<gone>");
    }
    // The entry is singular and the occurrence plural on purpose: the differing values show which
    // of the two maps ended up in a column.
    Analysis noun(const std::string& lemma) {
        return Analysis{"word", lemma, "NOUN", {{"Number", "Sing"}}, {{"Number", "Plur"}}, {}};
    }
    std::int64_t video = 0;
    void SetUp() override {
        CardStoreTest::SetUp();
        video = add_video();
        add_cue(video, "A word here.");
    }
};

TEST_F(AnalysisStoreTest, QueueGivesOldestReadableCardAndMarksUnreadableOnesFailed) {
    // An empty queue is a success that holds nothing, so the outer result and the inner optional
    // are checked separately.
    auto empty = next_pending_analysis(pool);
    ASSERT_TRUE(empty) << empty.error().text();
    EXPECT_FALSE(*empty);

    auto b = make_card("b", video, "bee");
    auto a = make_card("a", video, "ant");
    a.created_at = b.created_at;  // equal times: the smaller id first
    insert(b);
    insert(a);
    // The byte FF is never valid UTF-8, and the cast stores it as text anyway. Card "a" comes
    // first in the queue, so the function has to get past it to reach "b" in the same call.
    sql("UPDATE vocab_cards SET sentence = CAST(X'FF' AS TEXT) WHERE card_id = 'a'");

    auto next = next_pending_analysis(pool);
    ASSERT_TRUE(next) << next.error().text();
    ASSERT_TRUE(*next);
    EXPECT_EQ((*next)->card_id, "b");
    // Leaving the pending state keeps the unreadable card from being met first again on the next
    // call.
    EXPECT_EQ(state("a"), "failed");
    EXPECT_EQ(text("SELECT analysis_error FROM vocab_cards WHERE card_id = 'a'")
                  ->rfind("unreadable card: ", 0),
              0u);
}

TEST_F(AnalysisStoreTest, ResultIsStoredOnlyForTheTextItWasAskedFor) {
    card("c", video, "word");
    // The snapshot holds the texts the analysis was requested for; the last one is the sentence
    // that the next step changes.
    const AnalysisSnapshot asked{"word", "word", "A word here."};

    sql("UPDATE vocab_cards SET sentence = 'Edited.' WHERE card_id = 'c'");
    auto stale = store_analysis_result(pool, "c", asked, noun("word"));
    ASSERT_TRUE(stale) << stale.error().text();
    EXPECT_EQ(*stale, AnalysisStoreOutcome::Stale);
    // A stale result writes nothing: the card stays pending and can be queued again with its new
    // sentence.
    EXPECT_EQ(state("c"), "pending");

    // A string in place of an Analysis reports that the analysis failed. A card that no longer
    // exists is an outcome here, not an error.
    auto gone = store_analysis_result(pool, "missing", asked, std::string("boom"));
    ASSERT_TRUE(gone);
    EXPECT_EQ(*gone, AnalysisStoreOutcome::CardGone);

    // Restoring the sentence makes the same snapshot valid again, since the guard compares texts
    // and does not care that an edit took place in between.
    sql("UPDATE vocab_cards SET sentence = 'A word here.' WHERE card_id = 'c'");
    auto stored = store_analysis_result(pool, "c", asked, std::string("model down"));
    ASSERT_TRUE(stored);
    // Stored means that the write happened, not that the analysis succeeded: the card is now
    // failed and carries the message.
    EXPECT_EQ(*stored, AnalysisStoreOutcome::Stored);
    EXPECT_EQ(state("c"), "failed");
    EXPECT_EQ(text("SELECT analysis_error FROM vocab_cards WHERE card_id = 'c'"), "model down");
}

TEST_F(AnalysisStoreTest, RetryAndRejectCountOnlyTheCardsTheyMove) {
    card("p", video, "pending");
    card("c", video, "confirmed");
    card("f", video, "failed");
    card("o", video, "old");
    analysed("c", "confirmed", "NOUN");
    sql("UPDATE vocab_cards SET analysis_state = 'failed' WHERE card_id = 'f'");
    // Confirmed once, then proposed again: a reject brings the old analysis back.
    analysed("o", "old", "NOUN");
    // The lemma and analyzed_at set by analysed() stay in place under the new proposal, so there
    // is an earlier analysis to return to.
    sql("UPDATE vocab_cards SET analysis_state = 'proposed', proposed_analysis = '{}' WHERE "
        "card_id = 'o'");

    struct Case {
        std::vector<std::string> ids;
        bool reject;
        std::uint64_t changed;
    };
    // The count is of cards changed, not ids given: "f" listed twice plus an unknown id gives 1.
    const Case cases[] = {
        {{"p"}, false, 0},  // already pending
        {{"c"}, true, 0},   // reject leaves confirmed cards alone
        {{"f", "f", "nope"}, true, 1},
        {{"o"}, true, 1},
    };
    // The cases run in order on the same database, but each names a different card, so none
    // depends on an earlier one.
    for (const auto& c : cases) {
        auto n = reset_card_analyses(pool, c.ids, c.reject);
        ASSERT_TRUE(n) << n.error().text();
        EXPECT_EQ(*n, c.changed) << c.ids.front();
    }
    // Where a reject leads depends on the card's past: "f" was never analysed and ends at none,
    // while "o" returns to confirmed with its old lemma.
    EXPECT_EQ(state("f"), "none");
    EXPECT_EQ(state("o"), "confirmed");
    EXPECT_EQ(text("SELECT lemma FROM vocab_cards WHERE card_id = 'o'"), "old");
}

TEST_F(AnalysisStoreTest, NewAndSeparateNumberHomographsAndRecordTheDismissal) {
    card("base", video, "bank", 1);
    card("h3", video, "banks", 1);
    card("fresh", video, "Bank", 1);  // keeps its word: "bank" is taken on its cue
    analysed("base", "bank", "NOUN", 0);
    analysed("h3", "bank", "NOUN", 3);

    // DecideNew is refused once the entry has an analysed card, and the error carries that card's
    // id.
    auto exists = confirm_card_analysis(pool, "fresh", noun("bank"), "en", DecideNew{}, "llm");
    ASSERT_FALSE(exists);
    EXPECT_EQ(exists.error().text(), "entry-exists: base");

    auto sep = confirm_card_analysis(pool, "fresh", noun("bank"), "en", DecideSeparate{}, "user");
    ASSERT_TRUE(sep) << sep.error().text();
    EXPECT_FALSE(sep->folded);
    // The new number follows the highest one in use, not the number of cards: with homographs 0
    // and 3 taken, the next is 4. The source is the last argument of the confirm call.
    EXPECT_EQ(text("SELECT homograph || ' ' || analysis_source || ' ' || analysis_state || ' ' || "
                   "target_word FROM vocab_cards WHERE card_id = 'fresh'"),
              "4 user confirmed Bank");
    // The primary occurrence receives the occurrence features, hence Plur and not the entry's
    // Sing.
    EXPECT_EQ(text("SELECT features FROM vocab_occurrences WHERE card_id = 'fresh' AND "
                   "is_primary = 1"),
              R"({"Number":"Plur"})");
    // The dismissal pairs the new card with the base entry; homograph 3 is not part of it.
    EXPECT_EQ(text("SELECT card_ids FROM vocab_merge_dismissals"), R"(["base","fresh"])");

    // With no other analysed card of the entry, a separate homograph is the entry itself.
    card("solo", video, "river", 1);
    ASSERT_TRUE(confirm_card_analysis(pool, "solo", noun("river"), "en", DecideSeparate{}, "llm"));
    EXPECT_EQ(text("SELECT homograph FROM vocab_cards WHERE card_id = 'solo'"), "0");
    EXPECT_EQ(text("SELECT count(*) FROM vocab_merge_dismissals WHERE lemma = 'river'"), "0");
}

TEST_F(AnalysisStoreTest, AttachFoldsOnlyAnUntouchedCardIntoTheBaseEntry) {
    card("base", video, "bank", 1);
    card("h1", video, "banks", 1);
    card("fresh", video, "banking", 1);
    analysed("base", "bank", "NOUN", 0);
    analysed("h1", "bank", "NOUN", 1);

    // "h1" is analysed under the same lemma and part of speech, but its homograph number is 1, and
    // a card can be attached just to the entry numbered 0.
    auto wrong =
        confirm_card_analysis(pool, "fresh", noun("bank"), "en", DecideAttach{"h1"}, "llm");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text(), "no-such-entry");

    // One review is enough to make the card unfoldable, as folding deletes its row.
    sql("INSERT INTO review_logs (card_id, rating, learning_state, created_at) VALUES ('fresh', "
        "'good', 'New', 1)");
    auto rated =
        confirm_card_analysis(pool, "fresh", noun("bank"), "en", DecideAttach{"base"}, "llm");
    ASSERT_FALSE(rated);
    EXPECT_EQ(rated.error().text(), "not-foldable");
    // The refusal changed nothing, so the same call can succeed once the review is gone.
    EXPECT_EQ(state("fresh"), "pending");

    sql("DELETE FROM review_logs");
    auto folded =
        confirm_card_analysis(pool, "fresh", noun("bank"), "en", DecideAttach{"base"}, "llm");
    ASSERT_TRUE(folded) << folded.error().text();
    // The result names the surviving card, not the one that was passed in.
    EXPECT_EQ(folded->card_id, "base");
    EXPECT_TRUE(folded->folded);
    EXPECT_EQ(state("fresh"), "<gone>");
    // The folded card's occurrence moves to the base entry without its primary mark: two rows, of
    // which one is primary.
    EXPECT_EQ(text("SELECT count(*) || ' ' || sum(is_primary) FROM vocab_occurrences WHERE card_id "
                   "= 'base'"),
              "2 1");
}

TEST_F(AnalysisStoreTest, EntriesAndWordMatchesStayWithinTheirLanguage) {
    card("en1", video, "casa", 1);
    auto it = make_card("it1", video, "casa", 1);
    it.target_word = "case";
    it.lang = "it";
    insert(it);
    analysed("en1", "casa", "NOUN");
    analysed("it1", "casa", "NOUN");

    // Both cards share lemma and part of speech, so the language alone has to keep "en1" out.
    auto hs = analysed_homographs(pool, "it", "casa", "NOUN", "");
    ASSERT_TRUE(hs) << hs.error().text();
    ASSERT_EQ(hs->size(), 1u);
    EXPECT_EQ(hs->front().card_id, "it1");

    // The blank word matches nothing, and "  Casa " is trimmed and compared without regard to
    // case. The word of "en1" is also "casa", so ignoring the language could return the wrong
    // card.
    auto m = cards_matching_word(pool, "it", {"", "  Casa "});
    ASSERT_TRUE(m) << m.error().text();
    ASSERT_TRUE(*m);
    EXPECT_EQ((*m)->card_id, "it1");  // through its lemma: its word is "case"
    EXPECT_EQ((*m)->target_word, "case");
}

}  // namespace
}  // namespace vellumora::testing
