// The one-time silent-e repair over real tokens and cards.

#include <gtest/gtest.h>

#include "lexicon/fixture.hpp"
#include "lexicon/repair.hpp"

namespace vellumora::testing {
namespace {

// Runs the silent-e lemma repair against a small dictionary and the app's tables, and checks what
// it leaves behind in tokens, cards and settings. Each test fills the dictionary, tokens and cards
// it needs, calls the repair, then reads the tables back with SQL. The repair is steered by a
// marker row in app_settings: a successful run sets it, a failed run must not, and once it is
// there later calls change nothing.
class Repair : public LexiconTest {
  protected:
    // Cards start with an answer, a grammar note and the state 'failed', so a rename that resets
    // these fields shows up in the row.
    void card(const std::string& id, std::int64_t v, std::int64_t cue, const std::string& word,
              const std::string& surface) {
        exec("INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
             "surface_form, target_start, target_end, start_ms, end_ms, created_at, "
             "cached_answer, grammar, analysis_state) VALUES (?1, ?2, ?3, 's', ?4, ?5, 0, 0, 0, "
             "0, 1, 'answer', 'g', 'failed')",
             id, v, cue, word, surface);
    }
};

TEST_F(Repair, RevertsRestoresRenamesAndRunsOnce) {
    // "hope" and "hop" are both headwords, so "hoping" could come from either, while "walke" is
    // not a headword at all.
    dictionary({{"walk", "a1", "verb"}, {"hope", "a2", "verb"}, {"hop", "b1", "verb"},
                {"seat", "a2", "noun"}});
    const auto v = add_video();
    const auto cue = add_cue(v, "x");
    add_token(v, cue, "walke", "walking");                                  // reverted
    add_token(v, cue, "hop", "hoping", std::nullopt, 0, false, "spacy");    // restored
    add_token(v, cue, "hop", "hoping", std::nullopt, 0, false, "local");    // not the cloud's
    add_token(v, cue, "seat", "seating", std::nullopt, 0, false, "spacy");  // not c-v-c
    card("c1", v, cue, "hop", "hoping");
    card("c2", v, cue, "Walk", "walking");  // differs only by case: left alone
    ::testing::internal::CaptureStderr();
    auto r = lexicon::repair_silent_e_lemmas(dict(), pool());
    const auto err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_NE(err.find("[vocab] silent-e repair: 1 tokens reverted, 1 restored, 1 cards renamed"),
              std::string::npos)
        << err;
    // Ordering by id gives the lemmas in the order the tokens were added: walke became walk, the
    // first hop became hope, and the last two are unchanged.
    EXPECT_EQ(text("SELECT group_concat(lemma, ',') FROM (SELECT lemma FROM lemma_tokens ORDER BY "
                   "id)"),
              "walk,hope,hop,seat");
    // In SQLite, joining text with NULL gives NULL, so COALESCE turns the cleared fields into '-'
    // and keeps the rest readable.
    EXPECT_EQ(text("SELECT target_word || '|' || COALESCE(cached_answer, '-') || '|' || "
                   "COALESCE(grammar, '-') || '|' || analysis_state FROM vocab_cards WHERE "
                   "card_id = 'c1'"),
              "hope|-|-|pending");
    EXPECT_EQ(text("SELECT target_word FROM vocab_cards WHERE card_id = 'c2'"), "Walk");
    EXPECT_EQ(text("SELECT value FROM app_settings WHERE key = 'lemma_tokens_silent_e_dict_v2'"),
              "1");

    // The bad lemma is put back by hand; a second run that ignored the marker would turn it into
    // "walk" again.
    exec("UPDATE lemma_tokens SET lemma = 'walke' WHERE surface = 'walking'");
    EXPECT_FALSE(lexicon::repair_silent_e_lemmas(dict(), pool())->ran);
    EXPECT_EQ(number("SELECT COUNT(*) FROM lemma_tokens WHERE lemma = 'walke'"), 1);
}

TEST_F(Repair, ACardWhoseNewWordIsTakenStays) {
    dictionary({{"hope", "a2", "verb"}});
    const auto v = add_video();
    const auto cue = add_cue(v, "x");
    card("c1", v, cue, "hop", "hoping");
    // This card already has "hope" on the same video, so c1 keeps "hop" and the call still
    // succeeds.
    card("c2", v, cue, "hope", "hope");
    ASSERT_TRUE(lexicon::repair_silent_e_lemmas(dict(), pool()));
    EXPECT_EQ(text("SELECT target_word FROM vocab_cards WHERE card_id = 'c1'"), "hop");
}

TEST_F(Repair, AFailureRollsEverythingBack) {
    dictionary({{"walk", "a1", "verb"}, {"hope", "a2", "verb"}});
    const auto v = add_video();
    const auto cue = add_cue(v, "x");
    add_token(v, cue, "walke", "walking");
    card("c1", v, cue, "hop", "hoping");
    // The trigger makes the card rename fail inside SQLite, so the token fix and the marker must
    // be undone with it.
    exec("CREATE TRIGGER no_rename BEFORE UPDATE OF target_word ON vocab_cards BEGIN SELECT "
         "RAISE(ABORT, 'refused'); END");
    auto r = lexicon::repair_silent_e_lemmas(dict(), pool());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("refused"), std::string::npos);
    EXPECT_EQ(text("SELECT lemma FROM lemma_tokens"), "walke");
    // A marker left here would make the next start skip a repair that never took effect.
    EXPECT_EQ(number("SELECT COUNT(*) FROM app_settings WHERE key = "
                     "'lemma_tokens_silent_e_dict_v2'"),
              0);
}

// Once done, a start reads nothing of the dictionary: not even a file that is no database.
TEST_F(Repair, OnceDoneTheDictionaryIsNotRead) {
    // These bytes lack the SQLite header, so any query on the file would fail.
    write_file(dict_path(), std::string(4096, 'x'));
    exec("INSERT INTO app_settings (key, value) VALUES ('lemma_tokens_silent_e_dict_v2', '1')");
    ::testing::internal::CaptureStderr();
    auto r = lexicon::repair_silent_e_lemmas(dict(), pool());
    const auto err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_FALSE(r->ran);
    EXPECT_EQ(err.find("silent-e repair"), std::string::npos) << err;
}

TEST_F(Repair, WithoutADictionaryItIsSkipped) {
    auto r = lexicon::repair_silent_e_lemmas(dict(), pool());
    // A missing dictionary counts as success with ran false, not as an error.
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ran);
}

}  // namespace
}  // namespace vellumora::testing
