// The learner's review of proposed analyses: the view, the decision, where a confirmed analysis
// came from, and confirming many at once.

#include "card_content/analysis_review.hpp"

#include <gtest/gtest.h>

#include "vocabulary/fixture.hpp"

namespace vellumora::testing {
namespace {

using namespace vocabulary;
using namespace card_content;

// Cards are put into a test database and given proposals by direct SQL, then taken through the
// review calls: parsing a decision, viewing a proposal, matching an entry, confirming one card or
// many. Each test checks both the returned value and the columns left in `vocab_cards`. A proposal
// has to be stored before a card is confirmed, because the outcome depends on comparing the
// submitted analysis with it. The entry that a proposal is matched against is an earlier card with
// the same lemma and part of speech, either confirmed or marked as analysed by SQL.
constexpr const char* kProposal =
    R"({"entryKind":"word","lemma":"word","upos":"NOUN","lexicalFeatures":{},"occurrenceFeatures":{"Number":"Sing"},"uncertainty":"sense?"})";

class AnalysisReviewTest : public CardStoreTest {
  protected:
    void SetUp() override {
        CardStoreTest::SetUp();
        video = add_video();
        add_cue(video, "A word here.");
    }
    void propose(const std::string& id, const std::string& json = kProposal) {
        sql("UPDATE vocab_cards SET analysis_state = 'proposed', proposed_analysis = '" + json +
            "' WHERE card_id = '" + id + "'");
    }
    // Equals `kProposal` in everything but the uncertainty, so the argument alone decides whether
    // the proposal counts as unchanged: "sense?" matches it, nullopt does not.
    Analysis submitted(std::optional<std::string> uncertainty) {
        return Analysis{"word", "word", "NOUN", {}, {{"Number", "Sing"}}, std::move(uncertainty)};
    }
    std::int64_t video = 0;
};

TEST_F(AnalysisReviewTest, DecisionWordsAreExact) {
    // "attach" is a known word but needs a target card, so without one it gets the same error as a
    // misspelt word. "Attach" shows that case matters.
    for (const std::string word : {"attach", "Attach", "merge"}) {
        auto d = parse_decision(word, std::nullopt);
        ASSERT_FALSE(d) << word;
        EXPECT_EQ(d.error().text(), "unknown decision: " + word);
    }
    EXPECT_TRUE(parse_decision("attach", std::string("c1")));
    EXPECT_TRUE(parse_decision("separate", std::nullopt));
}

TEST_F(AnalysisReviewTest, ProvenanceIsTheModelsOnlyForTheProposalUnchanged) {
    card("a", video, "word");
    card("b", video, "other");
    propose("a");
    propose("b");
    auto same = confirm_analysis(pool, "a", submitted("sense?"), "new", std::nullopt);
    ASSERT_TRUE(same) << same.error().text();
    EXPECT_EQ(text("SELECT analysis_source FROM vocab_cards WHERE card_id = 'a'"), "llm");

    // Dropping the uncertainty is the only difference from the stored proposal, and it is enough
    // to make the source "user". Card a already holds word/NOUN, so b is kept apart from it with
    // homograph number 1.
    auto edited = confirm_analysis(pool, "b", submitted(std::nullopt), "separate", std::nullopt);
    ASSERT_TRUE(edited) << edited.error().text();
    EXPECT_EQ(
        text("SELECT analysis_source || ' ' || homograph FROM vocab_cards WHERE card_id = 'b'"),
        "user 1");

    // Parts of speech are matched by exact case: "noun" is refused where "NOUN" was accepted
    // above.
    auto bad = confirm_analysis(pool, "b", Analysis{"word", "x", "noun", {}, {}, {}}, "new", {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "unknown part of speech: noun");
}

TEST_F(AnalysisReviewTest, ViewShowsTheProposalBesideTheExistingEntry) {
    card("base", video, "word");
    card("a", video, "words");
    sql("UPDATE vocab_cards SET analyzed_at = 1, lemma = 'word', upos = 'NOUN' WHERE card_id = "
        "'base'");
    propose("a");
    auto v = analysis_view(pool, "a");
    ASSERT_TRUE(v) << v.error().text();
    ASSERT_TRUE(v->proposed);
    EXPECT_EQ(v->proposed->lemma, "word");
    ASSERT_TRUE(v->existing);
    EXPECT_EQ(v->existing->card_id, "base");
    EXPECT_EQ(v->existing->forms, 1u);
    EXPECT_TRUE(v->foldable);
    EXPECT_EQ(v->lang, "en");

    // The spaces around the lemma must not prevent the match with base.
    auto m = analysis_match(pool, "a", "  word ", "NOUN");
    ASSERT_TRUE(m) << m.error().text();
    ASSERT_TRUE(m->existing);
    EXPECT_EQ(m->existing->card_id, "base");
}

TEST_F(AnalysisReviewTest, ConfirmManySkipsWhatItCannotConfirm) {
    card("pending", video, "word");
    // An unknown id and a card without a proposal are both reported as skipped; neither makes the
    // whole call fail.
    auto r = confirm_many_analyses(pool, {"nope", "pending"});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->confirmed, 0u);
    EXPECT_EQ(r->skipped, (std::vector<std::string>{"nope", "pending"}));

    // With an entry present: an untouched card waits for the learner, a reviewed one becomes a
    // further homograph to merge later.
    card("base", video, "wordy");
    sql("UPDATE vocab_cards SET analyzed_at = 1, lemma = 'word', upos = 'NOUN' WHERE card_id = "
        "'base'");
    card("fresh", video, "words");
    card("studied", video, "Word");
    propose("fresh");
    propose("studied");
    // Both proposals name word/NOUN, as base does. The note marks this card as touched by the
    // learner, so it is confirmed while fresh is skipped.
    sql("UPDATE vocab_cards SET user_note = 'mine' WHERE card_id = 'studied'");
    r = confirm_many_analyses(pool, {"fresh", "studied"});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->confirmed, 1u);
    EXPECT_EQ(r->to_merge, 1u);
    EXPECT_EQ(r->skipped, std::vector<std::string>{"fresh"});
    EXPECT_EQ(text("SELECT count(*) FROM vocab_merge_dismissals"), "0");
}

}  // namespace
}  // namespace vellumora::testing
