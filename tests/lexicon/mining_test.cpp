// Mining words into cards through the host, on real cues and tokens.

#include <gtest/gtest.h>

#include "lexicon/fixture.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

// The helper below sends every mining request in this file, so each test states just the words
// and, if it matters, the card type.
class MiningWords : public LexiconTest {
  protected:
    // Leaving out the type sends an explicit JSON null as cardTypeId rather than dropping the key.
    json mine(std::int64_t v, json words, json type = nullptr) {
        return ok("vocab_add_cards_bulk", {{"videoId", v}, {"words", words}, {"cardTypeId", type}});
    }
};

// The test adds no video 12345, so an empty word list has to answer with zero counts and empty
// arrays instead of an error about the id.
TEST_F(MiningWords, NoWordsTouchNothing) {
    EXPECT_EQ(mine(12345, json::array()),
              json::parse(R"({"created":0,"skipped":0,"anchors":[],"cardIds":[]})"));
}

TEST_F(MiningWords, ChoosesTheLongestLineAndLocatesTheWord) {
    const auto v = add_video("en", "Show");
    const auto short_cue = add_cue(v, std::string(40, 'x') , 1.0, 2.0);
    // This line has 55 characters against 40 for the other "run" cue, so it wins although its
    // token starts later. "Running" also occurs twice here, at offsets 0 and 20, and the span 0 to
    // 7 checked below is the first.
    const auto long_cue = add_cue(v, "Running late again, running all the way to the station.", 3.25, 4.5);
    const auto hidden = add_cue(v, "The outrunning fox.", 5.0, 6.0);
    add_token(v, short_cue, "run", "run", std::string("VERB"), 1000);
    add_token(v, long_cue, "run", "Running", std::string("VERB"), 3250);
    // With "foxes" missing from the text, the anchor falls back to "fox", which does stand there
    // as a word.
    add_token(v, hidden, "fox", "foxes", std::string("NOUN"), 5000);  // surface not in the line
    add_token(v, hidden, "outrun", "outrunning", std::string("VERB"), 5000);

    // A word may be an object with a lemma and optional pos, or an array that starts with the
    // lemma. "RUN" and "run" count as the same word, so the second is the repeat.
    const auto r = mine(v, json::array({{{"lemma", "RUN"}, {"pos", "VERB"}}, json::array({"run"}),
                                        {{"lemma", "fox"}}, {{"lemma", "absent"}}}),
                        "classic");
    EXPECT_EQ(r["created"], 2);
    EXPECT_EQ(r["skipped"], 2);  // the repeat and the word without tokens
    EXPECT_EQ(r["anchors"], json::array({{{"subtitleId", long_cue}, {"surfaceForm", "Running"}},
                                         {{"subtitleId", hidden}, {"surfaceForm", "fox"}}}));
    ASSERT_EQ(r["cardIds"].size(), 2u);
    const auto id = r["cardIds"][0].get<std::string>();
    // The type "classic" in lower case is stored as no type, hence the "-", while "Classic" is
    // kept in the next test. The times are the cue's seconds in milliseconds: 3.25 gives 3250.
    EXPECT_EQ(text("SELECT target_word || '|' || surface_form || '|' || target_start || '|' || "
                   "target_end || '|' || start_ms || '|' || end_ms || '|' || source_title || '|' || "
                   "COALESCE(card_type_id, '-') || '|' || analysis_state FROM vocab_cards WHERE "
                   "card_id = '" + id + "'"),
              "run|Running|0|7|3250|4500|Show|-|pending");

    // Carded now: a second run skips both.
    EXPECT_EQ(mine(v, json::array({{{"lemma", "run"}}, {{"lemma", "Fox"}}}))["skipped"], 2);
}

TEST_F(MiningWords, AWordFoundOnlyInsideAnotherIsStillCarded) {
    const auto v = add_video();
    const auto cue = add_cue(v, "The outrunning fox.");
    // Both "running" and "run" occur in the line merely as part of "outrunning". The card is then
    // made from the token's surface with the empty span 0 to 0, and no anchor is returned.
    add_token(v, cue, "run", "running", std::string("VERB"));
    const auto r = mine(v, json::array({{{"lemma", "run"}}}), "Classic");
    EXPECT_EQ(r["created"], 1);
    EXPECT_EQ(r["anchors"], json::array());
    EXPECT_EQ(text("SELECT surface_form || '|' || target_start || '|' || target_end || '|' || "
                   "card_type_id FROM vocab_cards"),
              "running|0|0|Classic");
}

TEST_F(MiningWords, EqualLinesTakeTheEarlierToken) {
    const auto v = add_video();
    const auto a = add_cue(v, "We walk here.", 1.0);
    const auto b = add_cue(v, "We walk there", 2.0);
    // The later token is stored first, so a choice by order of insertion would pick the wrong cue;
    // 1000 has to beat 2000.
    add_token(v, b, "walk", "walk", std::nullopt, 2000);
    add_token(v, a, "walk", "walk", std::nullopt, 1000);
    const auto r = mine(v, json::array({{{"lemma", "walk"}}}));
    EXPECT_EQ(r["anchors"][0]["subtitleId"], a);
}

}  // namespace
}  // namespace vellumora::testing
