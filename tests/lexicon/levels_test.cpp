// The level lookup through the host and, for its statements, directly.

#include <gtest/gtest.h>

#include "lexicon/fixture.hpp"
#include "lexicon/levels.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

// Checks how word and pos pairs become CEFR levels and scores, from dictionary entries first and
// frequencies where no entry gives a level. The tests fill the fixture's dictionary, then call the
// host command through lookup(), which wraps the pairs as its argument. The batching test calls
// the library function itself, since only there can it watch the SQL.
class Levels : public LexiconTest {
  protected:
    json lookup(json pairs) { return ok("lookup_cefr_with_pos", {{"pairs", pairs}}); }
};

TEST_F(Levels, RatesWordsPhrasesAndFrequencies) {
    dictionary({{"run", "b1", "noun"},
                {"run", "a2", "verb"},
                {"must", "a1", "modal verb"},
                {"give", "a1", "verb"},
                {"up", "a2", "adverb"},
                {"zany", "c2", "adjective"},
                {"fellow", "", "noun"}},
               {{"lantern", 4.0}, {"gizmo", 3.0}, {"often", 5.2}, {"zyx", 2.0}, {"they", 4.0}});
    // The explicit json::array calls keep this a list: a plain brace list of two-element arrays
    // headed by strings would turn into a JSON object.
    const auto r = lookup(json::array({json::array({"run", "verb"}),
                                       json::array({"must", "verb"}),
                                       json::array({"give up", nullptr}),
                                       json::array({"zany up", nullptr}),
                                       json::array({"lantern", "noun"}),
                                       json::array({"gizmo", "noun"}),
                                       json::array({"often", "adverb"}),
                                       json::array({"zyx", "noun"}),
                                       json::array({"they", "pronoun"}),
                                       json::array({"fellow", "noun"}),
                                       json::array({"up", "adverb"}),
                                       json::array({"up", nullptr})}));
    auto near = [&](const char* word, const char* cefr, double score) {
        // ASSERT leaves only this lambda, not the test, but that is enough to keep the const r
        // from being indexed with a missing key.
        ASSERT_TRUE(r.contains(word)) << word << " in " << r;
        EXPECT_EQ(r[word]["cefr"], cefr) << word;
        EXPECT_NEAR(r[word]["score"].get<double>(), score, 1e-6) << word;
    };
    near("run", "a2", 0.2);
    near("must", "a1", 0.0);
    // The phrase scores above both its words: a1 counts 0.0 and a2 0.2, yet the pair gives 0.45
    // and moves up to b1.
    near("give up", "b1", 0.45);
    near("zany up", "c2", 1.0);  // never above c2
    near("lantern", "c1", 0.9);
    near("gizmo", "c2", 1.0);
    near("up", "a2", 0.2 * 0.85);  // the later pair of a word wins
    // A frequency alone does not earn a level: "they" has the same 4.0 as "lantern" but is a
    // pronoun, and "zyx" is a noun like "gizmo" but at 2.0 instead of 3.0.
    for (const char* absent : {"often", "zyx", "they", "fellow"}) {
        EXPECT_FALSE(r.contains(absent)) << absent;
    }
    EXPECT_EQ(lookup(json::array()), json::object());
}

TEST_F(Levels, LooksWordsUpNinetyNineAtATime) {
    dictionary({{"w7", "b2", "noun"}});
    std::vector<lexicon::WordPosPair> pairs;
    for (int i = 0; i < 250; ++i) pairs.push_back({"w" + std::to_string(i), std::nullopt});
    pairs.push_back({"w7", std::string("noun")});  // a repeat is not looked up again
    std::vector<std::size_t> sizes;
    auto r = lexicon::lookup_cefr_with_pos(dict_path(), pairs, [&](std::string_view sql) {
        sizes.push_back(static_cast<std::size_t>(std::count(sql.begin(), sql.end(), '?')));
    });
    ASSERT_TRUE(r) << r.error().text();
    // One "?" is bound per distinct word, so 250 words split as 99 + 99 + 52. A second lookup of
    // "w7" would make the last 53.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{99, 99, 52}));
    ASSERT_EQ(r->items.size(), 1u);
    EXPECT_EQ(r->items[0].second.cefr, "b2");
}

TEST_F(Levels, NoDictionaryFile) {
    // Even an empty list fails here, whereas with a dictionary present it gives an empty object.
    EXPECT_EQ(error("lookup_cefr_with_pos", {{"pairs", json::array()}}),
              "dictionary.db not found at " + dict_path().string());
}

}  // namespace
}  // namespace vellumora::testing
