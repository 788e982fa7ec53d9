// The local pipeline over real cues and a fixture dictionary, its splitters and the gate.

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "lexicon/fixture.hpp"
#include "lexicon/pipeline.hpp"

namespace vellumora::testing {
namespace {

using lexicon::split_cue_words;
using Strings = std::vector<std::string>;

class Pipeline : public LexiconTest {
  protected:
    // (lemma, surface, pos, kind) of the item's tokens in stored order.
    std::vector<std::string> rows(std::int64_t v) {
        auto conn = db::db_conn(pool());
        return *(*conn)->query_rows(
            "SELECT lemma || '|' || surface || '|' || COALESCE(pos,'-') || '|' || kind FROM "
            "lemma_tokens WHERE video_id = ?1 ORDER BY id",
            [](const db::Statement& s) { return s.get_text(0); }, v);
    }
};

TEST_F(Pipeline, PhrasesCoverTheirWordsAndTheRestAreLemmatised) {
    dictionary({{"give", "a1", "verb"},
                {"up", "a2", "adverb"},
                {"give up", "b1", "phrasal verb"},
                {"give up on sth", "b2", "phrasal verb"},
                {"look up\xE2\x80\xA6", "b1", std::nullopt},
                {"hope", "a2", "noun"},
                {"hope", "a1", "verb"}});
    const auto v = add_video();
    add_cue(v, "I gave up.", 1.0);
    add_cue(v, "She gave up on him", 2.0);
    add_cue(v, "Look up! Hoping, 2024 \xE2\x80\x94 Don't", 3.0);
    auto n = lexicon::local_lemma_tokens_locked(data_dir(), pool(), v);
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(rows(v), (Strings{"give up|gave up|phrasal verb|phrasal_verb", "i|I|-|word",
                                "give up on sth|gave up on him|phrasal verb|phrasal_verb",
                                "she|She|-|word",
                                "look up\xE2\x80\xA6|Look up|-|phrasal_verb",
                                "hope|Hoping|verb|word", "don't|Don't|-|word"}));
    EXPECT_EQ(*n, 7);
    EXPECT_EQ(number("SELECT COUNT(*) FROM lemma_tokens WHERE source <> 'local'"), 0);

    // Cues gone: the item's tokens are cleared.
    exec("DELETE FROM subtitles WHERE video_id = ?1", v);
    EXPECT_EQ(*lexicon::local_lemma_tokens_locked(data_dir(), pool(), v), 0);
    EXPECT_TRUE(rows(v).empty());
}

TEST_F(Pipeline, WithoutADictionaryItFailsAndKeepsTheTokens) {
    const auto v = add_video();
    add_cue(v, "Hello");
    add_token(v, std::nullopt, "old", "old");
    auto n = lexicon::local_lemma_tokens_locked(data_dir(), pool(), v);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().text(), "dictionary.db not found at " + dict_path().string());
    EXPECT_EQ(rows(v), (Strings{"old|old|-|word"}));
}

TEST(PipelineText, Splitters) {
    EXPECT_EQ(split_cue_words("  U.S. well-known, \xE2\x80\x99" "cause 2024 \xE2\x80\x94 ok"),
              (Strings{"U.S", "well-known", "cause", "ok"}));
    EXPECT_EQ(lexicon::sentence_word_tokens("'Well,' she said \xE2\x80\x94 don't!"),
              (Strings{"well", "she", "said", "don't"}));
    EXPECT_EQ(lexicon::clean_selection_word("\xE2\x80\x9C" "Don\xE2\x80\x99t!\xE2\x80\x9D"),
              "Don't");
    EXPECT_EQ(lexicon::clean_selection_word("\xE2\x80\x94"), std::nullopt);
    EXPECT_EQ(lexicon::clean_selection_word("'n'"), "n");
    EXPECT_EQ(lexicon::seconds_to_ms(12.5), 12500);
    EXPECT_EQ(lexicon::seconds_to_ms(std::nan("")), 0);
    EXPECT_EQ(lexicon::seconds_to_ms(1e300), std::numeric_limits<std::int64_t>::max());
}

// Phrases are looked up by their first token, yet the first phrase in the list's order that
// matches still wins, whether it starts with a placeholder or with the word itself.
TEST(PipelineText, PhrasesMatchInTheirListsOrder) {
    auto phrase = [](Strings tokens) {
        std::string text;
        for (const auto& t : tokens) text += (text.empty() ? "" : " ") + t;
        return lexicon::LexiconPhrase{text, tokens, "", ""};
    };
    const std::vector<lexicon::LexiconPhrase> phrases{phrase({"sth", "up", "now"}),
                                                      phrase({"give", "up", "now"}),
                                                      phrase({"give", "up"}), phrase({"sb", "up"})};
    const std::pair<Strings, Strings> cases[] = {
        {{"give", "up", "now"}, {"sth up now@0"}},
        {{"i", "give", "up"}, {"give up@1"}},
        {{"tom", "up", "2024"}, {"sb up@0"}},
        {{"1999", "up", "give", "up"}, {"give up@2"}},
    };
    for (const auto& [lemmas, want] : cases) {
        Strings got;
        for (const auto& m : lexicon::match_phrases(phrases, lemmas)) {
            got.push_back(m.text + "@" + std::to_string(m.first));
        }
        EXPECT_EQ(got, want) << lemmas.front();
    }
}

TEST(PipelineGate, AnExceptionPoisonsItAnErrorDoesNot) {
    lexicon::NlpGate gate;
    EXPECT_FALSE(gate.run([]() -> Result<void> { return fail("plain error"); }));
    EXPECT_FALSE(gate.poisoned());
    EXPECT_TRUE(gate.run([]() -> Result<void> { return {}; }));
    EXPECT_THROW((void)gate.run([]() -> Result<void> { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_TRUE(gate.poisoned());
    bool ran = false;
    auto r = gate.run([&]() -> Result<void> {
        ran = true;
        return {};
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "nlp gate poisoned");
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vellumora::testing
