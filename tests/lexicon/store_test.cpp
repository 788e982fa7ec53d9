// The word tokens and word marks stores on a real database.

#include <gtest/gtest.h>

#include "lexicon/fixture.hpp"
#include "lexicon/overrides.hpp"
#include "lexicon/tokens.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;
using vocabulary::WordState;

// The tests seed videos, cues, tokens and cards with the add helpers and raw SQL, then act on them
// either through named commands (ok and error) or through lexicon functions called with pool().
// Both routes reach the same tables, so a result can be checked with plain SQL through text and
// number. Later steps of a test build on rows its earlier steps left behind, so their order
// matters.
class Stores : public LexiconTest {};

// The sources rank: lemma tokens first, then timed words, then cue text, and a lower one is used
// when those above it have no rows for the video. The four videos below have all three sources,
// words alone, a cue alone, and nothing.
TEST_F(Stores, VocabularyListFromTokensWordsOrCues) {
    const auto v = add_video();
    const auto cue = add_cue(v, "ignored");
    exec("INSERT INTO words (video_id, start_time, end_time, text, confidence) VALUES (?1, 0, 1, "
         "'ignored', 0.1)",
         v);
    // Rows are grouped by exact lemma: run twice, Run once, the twice, so three entries, and the
    // seeded cue and word add no fourth. The run at 5000 goes in before the one at 1000, so the
    // sorted occurrences cannot come from insertion order.
    add_token(v, cue, "run", "runs", std::string("VERB"), 5000);
    add_token(v, cue, "run", "ran", std::string("VERB"), 1000);
    add_token(v, cue, "Run", "Run", std::string("VERB"), 3000);  // no case folding
    add_token(v, cue, "the", "the", std::nullopt, 10);
    add_token(v, cue, "the", "The", std::string(""), 20);
    const auto list = ok("get_vocabulary", {{"videoId", v}});
    ASSERT_EQ(list.size(), 3u) << list;
    // Higher counts come first. Two entries tie at 2, so the loop finds its entries by text and
    // not by position.
    EXPECT_EQ(list[0]["count"], 2);
    EXPECT_EQ(list[1]["count"], 2);
    for (const auto& w : list) {
        EXPECT_EQ(w["avg_confidence"], 1.0);
        if (w["text"] == "run") {
            EXPECT_EQ(w["first_start_time"], 1000);
            EXPECT_EQ(w["occurrences"], json::array({1000, 5000}));
            EXPECT_EQ(w["pos"], "VERB");
            EXPECT_EQ(w["kind"], "word");
        }
        if (w["text"] == "the") {
            EXPECT_FALSE(w.contains("pos")) << w;  // NULL and "" as one
        }
    }

    // Unlike the list, these counts fold case: run 2 plus Run 1 gives 3. Capitalized looks at the
    // surface form, since The has a lower-case lemma and still counts.
    auto counts = lexicon::lemma_counts_for_video(pool(), v);
    ASSERT_TRUE(counts);
    for (const auto& c : *counts) {
        if (c.lemma == "run") {
            EXPECT_EQ(c.count, 3);
            EXPECT_EQ(c.capitalized, 1);
        }
        if (c.lemma == "the") {
            EXPECT_EQ(c.capitalized, 1);
        }
    }

    const auto timed = add_video();
    // Case and punctuation are dropped, so two rows become hello with confidence (0.5 + 1.0) / 2 =
    // 0.75. The row of digits makes no entry.
    exec("INSERT INTO words (video_id, start_time, end_time, text, confidence) VALUES (?1, 100, "
         "200, 'Hello,', 0.5), (?1, 300, 400, 'HELLO!', 1.0), (?1, 500, 600, '2024', 1.0)",
         timed);
    EXPECT_EQ(ok("get_vocabulary", {{"videoId", timed}}),
              json::parse(R"([{"text":"hello","count":2,"first_start_time":100,)"
                          R"("avg_confidence":0.75,"occurrences":[100,300],"is_phrase":false}])"));

    const auto cued = add_video();
    // The text is split at runs of whitespace into three words. They share the cue's start, given
    // as 12.5 seconds and listed as 12500 ms.
    add_cue(cued, "  We   went\thome.  ", 12.5);
    const auto words = ok("get_vocabulary", {{"videoId", cued}});
    ASSERT_EQ(words.size(), 3u);
    for (const auto& w : words) EXPECT_EQ(w["first_start_time"], 12500);
    EXPECT_EQ(ok("get_vocabulary", {{"videoId", add_video()}}), json::array());
}

TEST_F(Stores, ReplacingTokensIsAllOrNothing) {
    const auto v = add_video();
    add_token(v, std::nullopt, "old", "old");
    std::vector<lexicon::LemmaToken> rows{{std::nullopt, "a", std::nullopt, "a", 1, false, "word", "local"},
                                          {std::int64_t{999999}, "b", std::nullopt, "b", 2, false, "word", "local"}};
    // Row a could be stored by itself; row b fails. That the table still holds just old shows that
    // both the removal of old and the insert of a were rolled back.
    EXPECT_FALSE(lexicon::replace_lemma_tokens(pool(), v, rows));  // no such cue
    EXPECT_EQ(text("SELECT group_concat(lemma) FROM lemma_tokens"), "old");
    // An empty list is a valid replacement and clears the video's tokens.
    ASSERT_TRUE(lexicon::replace_lemma_tokens(pool(), v, {}));
    EXPECT_EQ(number("SELECT COUNT(*) FROM lemma_tokens"), 0);
}

TEST_F(Stores, CardedWordsTakeTheItemsCardsThenAnalysedLemmasOfItsLanguage) {
    const auto en = add_video("en");
    const auto other = add_video("en");
    const auto it = add_video("it");
    auto card = [&](const std::string& id, std::int64_t media, const std::string& word,
                    std::optional<std::string> lemma, std::optional<std::string> lang) {
        // analyzed_at is filled exactly when a lemma is given, so a card with a lemma also counts
        // as analysed.
        exec("INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
             "surface_form, target_start, target_end, start_ms, end_ms, created_at, lemma, analyzed_at, lang) VALUES (?1, ?2, 1, 's', ?3, ?3, 0, 0, 0, 0, "
             "1, ?4, ?5, ?6)",
             id, media, word, lemma, lemma ? std::optional<std::int64_t>(5) : std::nullopt, lang);
    };
    card("c1", en, "Dog", std::string("dog"), std::string("en"));
    card("c2", other, "cats", std::string("Cat"), std::string("pt"));  // judged by its item: en
    card("c3", it, "casa", std::string("casa"), std::string("it"));
    card("c4", other, "dogs", std::string("dog"), std::string("en"));  // listed once
    // The item's own dog leads, then cat from the other English item, folded from Cat. The Italian
    // casa stays out.
    EXPECT_EQ(ok("vocab_carded_words", {{"videoId", en}}), json::array({"dog", "cat"}));
}

TEST_F(Stores, WordMarks) {
    // The lemma is folded to lower case before it is used as a key, so the first two calls hit one
    // mark and clearing RUN removes it. The mark with an empty pos has its own key and stays.
    ASSERT_TRUE(lexicon::set_word_override(pool(), "Run", "VERB", WordState::Known));
    ASSERT_TRUE(lexicon::set_word_override(pool(), "run", "VERB", WordState::Unknown));
    ASSERT_TRUE(lexicon::set_word_override(pool(), "run", "", WordState::Excluded));
    ASSERT_TRUE(lexicon::clear_word_override(pool(), "RUN", "VERB"));
    ASSERT_TRUE(lexicon::clear_word_override(pool(), "never", ""));
    EXPECT_EQ(text("SELECT group_concat(lemma || '/' || pos || '/' || state) FROM word_overrides"),
              "run//excluded");
    // The setter takes an enum and cannot write this state, so the row goes in by SQL. The map
    // leaves it out and keeps the one for run.
    exec("INSERT INTO word_overrides VALUES ('odd', '', 'maybe', 1)");
    EXPECT_EQ(lexicon::word_overrides_map(pool())->size(), 1u);

    // The bulk change: a failing row undoes the rows before it.
    const std::vector<vocabulary::WordMarkRow> rows{{"a", "", WordState::Known},
                                                    {"b", "", WordState::Known},
                                                    {"c", "", WordState::Known}};
    // In SQLite, ABORT undoes just the failing statement, so a and b disappear only if the bulk
    // call rolls back its own transaction.
    exec("CREATE TRIGGER no_c BEFORE INSERT ON word_overrides WHEN NEW.lemma = 'c' BEGIN SELECT "
         "RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(lexicon::set_word_overrides_bulk(pool(), rows));
    EXPECT_EQ(number("SELECT COUNT(*) FROM word_overrides WHERE lemma IN ('a', 'b')"), 0);
    EXPECT_EQ(*lexicon::set_word_overrides_bulk(pool(), {}), 0);
}

TEST_F(Stores, MarkCommandsAndTheLevel) {
    // An excluded mark is stored without the given pos, which the next check reads as null, while
    // the known mark on dog keeps its NOUN.
    EXPECT_EQ(ok("vocab_mark_word", {{"lemma", "Casa"}, {"pos", "VERB"}, {"mark", "excluded"}}),
              nullptr);
    EXPECT_EQ(ok("vocab_excluded_words"), json::parse(R"([{"lemma":"casa","pos":null}])"));
    EXPECT_EQ(error("vocab_mark_word", {{"lemma", "x"}, {"mark", "maybe"}}), "invalid mark: maybe");
    EXPECT_EQ(ok("vocab_mark_words_bulk",
                 {{"words", json::array({{{"lemma", "Dog"}, {"pos", "NOUN"}}, {{"lemma", "cat"}}})},
                  {"mark", "known"}}),
              2);
    EXPECT_EQ(text("SELECT pos FROM word_overrides WHERE lemma = 'dog'"), "NOUN");
    ok("vocab_mark_word", {{"lemma", "casa"}, {"pos", "NOUN"}, {"mark", "clear"}});
    EXPECT_EQ(ok("vocab_excluded_words").size(), 1u);  // a mark under another pos stays
    ok("vocab_mark_word", {{"lemma", "casa"}, {"pos", nullptr}, {"mark", "clear"}});
    EXPECT_EQ(ok("vocab_excluded_words"), json::array());

    // A level that was not set reads as null. Setting one folds its case, and the word none is
    // refused, so it is no way back to null.
    EXPECT_EQ(ok("vocab_get_level"), nullptr);
    ok("vocab_set_level", {{"level", "B2"}});
    EXPECT_EQ(ok("vocab_get_level"), "b2");
    EXPECT_EQ(error("vocab_set_level", {{"level", "b3"}}), "invalid level: b3");
    EXPECT_EQ(error("vocab_set_level", {{"level", "none"}}), "invalid level: none");
}

}  // namespace
}  // namespace vellumora::testing
