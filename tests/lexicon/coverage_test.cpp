// Coverage through the host: tokens made on demand, classes by the dictionary, the marks and
// the level, and the report's sums, bands and order.

#include <gtest/gtest.h>

#include "lexicon/coverage.hpp"
#include "lexicon/fixture.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

class Coverage : public LexiconTest {
  protected:
    json coverage(std::int64_t v) { return ok("vocab_coverage", {{"videoId", v}}); }
    // Gives null for a lemma that is not in the list, so a test can compare the whole entry with
    // nullptr to show that it is absent.
    static json find(const json& list, const std::string& lemma) {
        for (const auto& w : list) {
            if (w["lemma"] == lemma) return w;
        }
        return nullptr;
    }
};

// Fillers are stored as tokens but left out of the total, and the percentage of an empty total is
// 0.0, not 0 / 0. The bands are listed even when empty: index 6 is "none", for words without a
// level.
TEST_F(Coverage, FillersOnlyGiveAnEmptyTotal) {
    dictionary({{"hello", "a1", "exclamation"}});
    const auto v = add_video();
    add_cue(v, "uh um uh");
    const auto r = coverage(v);  // tokens made by the local pipeline on this first request
    EXPECT_EQ(r["total_tokens"], 0);
    EXPECT_EQ(r["token_pct"], 0.0);
    EXPECT_EQ(r["excluded_tokens"], 3);
    ASSERT_EQ(r["bands"].size(), 7u);
    EXPECT_EQ(r["bands"][6], (json{{"band", "none"}, {"known_types", 0}, {"unknown_types", 0}}));
    EXPECT_EQ(r["level"], nullptr);
    EXPECT_EQ(number("SELECT COUNT(*) FROM lemma_tokens WHERE source = 'local'"), 3);
}

TEST_F(Coverage, ClassesLevelsMarksAndSums) {
    dictionary({{"take", "a1", "verb"},
                {"off", "a2", "adverb"},
                {"walk", "b2", "verb"},
                {"walk", "a1", "noun"},  // the easiest entry counts, whatever the pos
                {"cat", "b1", "noun"},
                {"dog", "b2", "noun"},
                {"zebra", "c2", "noun"}});
    // From here a1 to b1 count as known and b2 upwards as unknown, unless a mark says otherwise.
    ok("vocab_set_level", {{"level", "b1"}});
    const auto v = add_video();
    // Its words are a1 and a2. A phrase without an entry of its own goes one above the harder of
    // them, which makes b1, just within the level set.
    add_token(v, std::nullopt, "take off", "took off", std::nullopt, 0, /*phrase=*/true);
    for (int i = 0; i < 3; ++i) add_token(v, std::nullopt, "walk", "walk", std::string("VERB"));
    add_token(v, std::nullopt, "cat", "cat", std::string("NOUN"));
    add_token(v, std::nullopt, "dog", "dog", std::string("NOUN"));
    // Neither this nor "gonna" has an entry in the dictionary, yet both count as known tokens.
    add_token(v, std::nullopt, "don't", "don't");
    add_token(v, std::nullopt, "gonna", "gonna");
    // Capitalised in 3 of 5 places, or 60 %, which makes it a name. "bo" below has 2 of 4, and 50
    // % is not enough.
    for (const char* s : {"Anna", "Anna", "Anna", "anna", "anna"}) add_token(v, std::nullopt, "anna", s);
    for (const char* s : {"Bo", "Bo", "bo", "bo"}) add_token(v, std::nullopt, "bo", s);
    add_token(v, std::nullopt, "zebra", "zebra", std::string("NOUN"));
    // Given without a part of speech, the mark holds for the noun too, and the capital in "Zebra"
    // does not keep it from matching.
    ok("vocab_mark_word", {{"lemma", "Zebra"}, {"mark", "known"}});
    ok("vocab_mark_word", {{"lemma", "dog"}, {"pos", "VERB"}, {"mark", "known"}});  // another pos

    const auto r = coverage(v);
    EXPECT_EQ(r["level"], "b1");
    EXPECT_EQ(find(r["known"], "take off")["cefr"], "b1");  // one above its hardest word
    EXPECT_EQ(find(r["known"], "walk")["cefr"], "a1");
    EXPECT_EQ(find(r["known"], "cat")["cefr"], "b1");
    EXPECT_EQ(find(r["known"], "zebra")["cefr"], "c2");  // marked: known, level kept
    EXPECT_EQ(find(r["unknown"], "dog")["cefr"], "b2");
    EXPECT_EQ(find(r["unknown"], "bo")["cefr"], nullptr);  // 2 of 4 capitalised: not a name
    EXPECT_EQ(find(r["unknown"], "anna"), nullptr);        // 3 of 5: a name, excluded
    EXPECT_EQ(find(r["known"], "don't"), nullptr);         // known, but without a level
    EXPECT_EQ(r["excluded_tokens"], 5);
    // known: take off 1, walk 3, cat 1, zebra 1, don't 1, gonna 1; unknown: dog 1, bo 4.
    EXPECT_EQ(r["known_tokens"], 8);
    // 8 known and 5 unknown. The 5 excluded tokens of "anna" are not part of the total.
    EXPECT_EQ(r["total_tokens"], 13);
    EXPECT_DOUBLE_EQ(r["token_pct"].get<double>(), 800.0 / 13.0);
    EXPECT_EQ(r["unknown"][0]["lemma"], "bo");
    // The most frequent word comes first. It shows the part of speech of its tokens, VERB,
    // although its level comes from the noun entry.
    EXPECT_EQ(r["known"][0], (json{{"lemma", "walk"}, {"pos", "VERB"}, {"cefr", "a1"},
                                   {"count", 3}, {"first_start_ms", 0}}));
    EXPECT_EQ(r["known"][1]["lemma"], "cat");  // equal counts by lemma
    // Bands count different words and not tokens, so "walk" is 1 here despite its three tokens.
    // The index follows the levels: 0 is a1, 3 is b2, 5 is c2.
    EXPECT_EQ(r["bands"][0]["known_types"], 1);  // walk
    EXPECT_EQ(r["bands"][3]["unknown_types"], 1);  // dog
    EXPECT_EQ(r["bands"][5]["known_types"], 1);  // zebra
}

// No tokens are made on demand for Italian, so cues alone give an error that names the language.
// With a token already stored, the same request is answered.
TEST_F(Coverage, OtherLanguagesNeedTokensAlready) {
    dictionary({{"casa", "a1", "noun"}});
    const auto it = add_video("it");
    add_cue(it, "casa");
    EXPECT_EQ(error("vocab_coverage", {{"videoId", it}}), "vocab-language-unsupported: it");
    add_token(it, std::nullopt, "casa", "casa");
    EXPECT_EQ(coverage(it)["total_tokens"], 1);
}

TEST(CoverageRules, StatusByMarkClassAndRank) {
    using lexicon::LemmaKind;
    using lexicon::WordStatus;
    const lexicon::LemmaClass b1{LemmaKind::Level, "b1"};
    // Rank 0 covers no level at all. Rank 3 reaches up to and including b1, so b2 stays unknown.
    EXPECT_EQ(lexicon::word_status(b1, std::nullopt, 0).first, WordStatus::Unknown);
    EXPECT_EQ(lexicon::word_status(b1, std::nullopt, 3).first, WordStatus::Known);
    EXPECT_EQ(lexicon::word_status({LemmaKind::Level, "b2"}, std::nullopt, 3).first,
              WordStatus::Unknown);
    // A mark goes before the level: even rank 6 does not make an excluded word known.
    EXPECT_EQ(lexicon::word_status(b1, vocabulary::WordState::Excluded, 6).first,
              WordStatus::Excluded);
    std::map<lexicon::WordKey, vocabulary::WordState> marks{
        {{"run", ""}, vocabulary::WordState::Known},
        {{"run", "noun"}, vocabulary::WordState::Unknown}};
    // The mark for the exact part of speech wins. "verb" has none of its own, so the mark stored
    // without one applies.
    EXPECT_EQ(lexicon::word_mark_for(marks, "run", "noun"), vocabulary::WordState::Unknown);
    EXPECT_EQ(lexicon::word_mark_for(marks, "run", "verb"), vocabulary::WordState::Known);
    EXPECT_EQ(lexicon::normalize_level("B1"), "b1");
    EXPECT_EQ(lexicon::normalize_level("b3"), std::nullopt);
}

}  // namespace
}  // namespace vellumora::testing
