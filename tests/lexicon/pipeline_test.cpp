// The local pipeline over real cues and a fixture dictionary, its splitters and the gate.

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/unicode.hpp"
#include "lexicon/dictionary.hpp"
#include "lexicon/fixture.hpp"
#include "lexicon/pipeline.hpp"

namespace vellumora::testing {
namespace {

using lexicon::split_cue_words;
using Strings = std::vector<std::string>;

// Reads stored tokens back as one string each, so a whole run can be compared with a plain list
// and a mismatch prints readably.
class Pipeline : public LexiconTest {
  protected:
    // (lemma, surface, pos, kind) of the item's tokens in stored order.
    std::vector<std::string> rows(std::int64_t v) {
        // The connection is held in a local so that it outlives the query made through it.
        auto conn = db::db_conn(pool());
        // In SQL, joining a null with || makes the whole result null, so a missing pos is turned
        // into "-" first. Ordering by id shows the order in which the rows were written, which the
        // expected lists rely on.
        return *(*conn)->query_rows(
            "SELECT lemma || '|' || surface || '|' || COALESCE(pos,'-') || '|' || kind FROM "
            "lemma_tokens WHERE video_id = ?1 ORDER BY id",
            [](const db::Statement& s) { return s.get_text(0); }, v);
    }
};

TEST_F(Pipeline, PhrasesCoverTheirWordsAndTheRestAreLemmatised) {
    // Several entries compete on purpose. "give up" is a prefix of "give up on sth", "hope" is
    // both noun and verb, and "building" and "working" are headwords as well as forms of "build"
    // and "work", so a plain lookup of the surface can't settle them.
    dictionary({{"give", "a1", "verb"},
                {"up", "a2", "adverb"},
                {"give up", "b1", "phrasal verb"},
                {"give up on sth", "b2", "phrasal verb"},
                {"look up\xE2\x80\xA6", "b1", std::nullopt},
                {"hope", "a2", "noun"},
                {"hope", "a1", "verb"},
                {"build", "a1", "verb"},
                {"building", "a1", "noun"},
                {"work", "a1", "verb"},
                {"working", "b1", "adjective"},
                {"day", "a1", "noun"}});
    const auto v = add_video();
    add_cue(v, "I gave up.", 1.0);
    // "him" fills the placeholder "sth", so the four-word phrase is taken instead of the shorter
    // "give up".
    add_cue(v, "She gave up on him", 2.0);
    // The entry's trailing ellipsis must not stop "Look up" from matching, though it stays in the
    // stored lemma. "2024" and the dash hold no letters and give no token.
    add_cue(v, "Look up! Hoping, 2024 \xE2\x80\x94 Don't", 3.0);
    add_cue(v, "The building; they are building", 4.0);    // each word read after the one before
    add_cue(v, "Is this working? This working day", 5.0);  // and before the one after
    auto n = lexicon::local_lemma_tokens_locked(dict(), pool(), v);
    ASSERT_TRUE(n) << n.error().text();
    // Within a cue the phrases are written before the remaining words, so "gave up" precedes "I"
    // although it comes later in the line. The surface keeps the cue's spelling while the lemma is
    // in lower case. "building" is a noun after "The" but a verb after "are", and "working" is a
    // verb before "day" is in sight but an adjective in "This working day".
    EXPECT_EQ(rows(v),
              (Strings{"give up|gave up|phrasal verb|phrasal_verb", "i|I|-|word",
                       "give up on sth|gave up on him|phrasal verb|phrasal_verb", "she|She|-|word",
                       "look up\xE2\x80\xA6|Look up|-|phrasal_verb", "hope|Hoping|verb|word",
                       "don't|Don't|-|word", "the|The|-|word", "building|building|noun|word",
                       "they|they|-|word", "be|are|-|word", "build|building|verb|word",
                       "be|Is|-|word", "this|this|-|word", "work|working|verb|word",
                       "this|This|-|word", "working|working|adjective|word", "day|day|noun|word"}));
    // The five cues give 2, 2, 3, 5 and 6 tokens; a phrase counts as one.
    EXPECT_EQ(*n, 18);
    EXPECT_EQ(number("SELECT COUNT(*) FROM lemma_tokens WHERE source <> 'local'"), 0);

    // Cues gone: the item's tokens are cleared.
    exec("DELETE FROM subtitles WHERE video_id = ?1", v);
    // A video without cues is a success with the count 0, not an error, and the 18 rows of the run
    // above must not survive it.
    EXPECT_EQ(*lexicon::local_lemma_tokens_locked(dict(), pool(), v), 0);
    EXPECT_TRUE(rows(v).empty());
}

// No dictionary is set up here, so the run must fail before it clears anything. The row added by
// hand shows that a failed run leaves the earlier tokens in place.
TEST_F(Pipeline, WithoutADictionaryItFailsAndKeepsTheTokens) {
    const auto v = add_video();
    add_cue(v, "Hello");
    add_token(v, std::nullopt, "old", "old");
    auto n = lexicon::local_lemma_tokens_locked(dict(), pool(), v);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().text(), "dictionary.db not found at " + dict_path().string());
    EXPECT_EQ(rows(v), (Strings{"old|old|-|word"}));
}

TEST(PipelineText, Splitters) {
    // Trimming works at the ends of a piece: "U.S." loses its last full stop but keeps the inner
    // one, and the curly apostrophe before "cause" goes. The literal is broken before "cause"
    // because a hex escape takes every hex digit that follows, and "c" and "a" are hex digits.
    EXPECT_EQ(split_cue_words("  U.S. well-known, \xE2\x80\x99"
                              "cause 2024 \xE2\x80\x94 ok"),
              (Strings{"U.S", "well-known", "cause", "ok"}));
    // Whether only white space parts each word from the one before.
    std::vector<std::pair<std::string, bool>> words;
    // Punctuation on either side of the gap breaks the link: "building" follows an ellipsis, "the"
    // an opening bracket and "wedding" a closing one. The first word has nothing before it and is
    // false too.
    for (auto& w : lexicon::cue_words("Look at the... building. Meeting her \xE2\x80\x94 the seed "
                                      "(the) wedding caf\xC3\xA9 \xC2\xABnoir\xC2\xBB")) {
        words.emplace_back(std::move(w.text), w.follows_directly);
    }
    EXPECT_EQ(words, (std::vector<std::pair<std::string, bool>>{{"Look", false},
                                                                {"at", true},
                                                                {"the", true},
                                                                {"building", false},
                                                                {"Meeting", false},
                                                                {"her", true},
                                                                {"the", false},
                                                                {"seed", true},
                                                                {"the", false},
                                                                {"wedding", false},
                                                                {"caf\xC3\xA9", true},
                                                                {"noir", false}}));
    // This splitter also lowers the case and drops quotes around a word, while the apostrophe
    // inside "don't" stays.
    EXPECT_EQ(lexicon::sentence_word_tokens("'Well,' she said \xE2\x80\x94 don't!"),
              (Strings{"well", "she", "said", "don't"}));
    // The outer quotes and the "!" are trimmed, the curly apostrophe inside becomes a straight
    // one, and the capital is kept.
    EXPECT_EQ(lexicon::clean_selection_word("\xE2\x80\x9C"
                                            "Don\xE2\x80\x99t!\xE2\x80\x9D"),
              "Don't");
    // A selection without any word gives no value rather than an empty string, so callers can tell
    // the two apart.
    EXPECT_EQ(lexicon::clean_selection_word("\xE2\x80\x94"), std::nullopt);
    EXPECT_EQ(lexicon::clean_selection_word("'n'"), "n");
    EXPECT_EQ(lexicon::seconds_to_ms(12.5), 12500);
    // NaN and values too large for the type need their own answers, since converting them to an
    // integer directly is undefined behaviour in C++. NaN becomes 0 and 1e300 is capped at the
    // largest 64-bit value.
    EXPECT_EQ(lexicon::seconds_to_ms(std::nan("")), 0);
    EXPECT_EQ(lexicon::seconds_to_ms(1e300), std::numeric_limits<std::int64_t>::max());
}

// The tokeniser as it was first written: the text decoded whole, split at white space, each piece
// decoded again, cut to letters, "'" and "-" and kept when a letter remains.
Strings split_by_decoding(std::string_view text) {
    // These characters stop the trimming at both ends. Digits don't, so "2-for-1" becomes "-for-"
    // and "3rd" becomes "rd", while 'quoted' keeps its straight quotes.
    auto keep = [](char32_t c) { return is_letter(c) || c == U'\'' || c == U'-'; };
    Strings out;
    for (const auto& piece : lexicon::split_white(text)) {
        const auto cps = utf8_to_u32(piece);
        std::size_t b = 0, e = cps.size();
        while (b < e && !keep(cps[b])) ++b;
        while (e > b && !keep(cps[e - 1])) --e;
        // Nothing worth keeping was found, as in "24/7" or "1999".
        if (b == e) continue;
        auto word = u32_to_utf8(std::u32string_view(cps).substr(b, e - b));
        // A piece such as "--" survives the trimming because hyphens are kept, so a separate test
        // for a letter has to drop it.
        bool letter = false;
        for (char32_t c : utf8_to_u32(word)) letter = letter || is_letter(c);
        if (letter) out.push_back(std::move(word));
    }
    return out;
}

// The slow splitter above serves as the reference: the two must agree on every text, including
// broken UTF-8, so a change to the meaning of a word has to be made in both.
TEST(PipelineText, SplitCueWordsAnswersAsTheDecodingSplit) {
    // The samples mix plain ASCII with accented, full-width and Japanese letters, Unicode white
    // space, emoji, a combining accent, control characters and cut-off byte sequences. Some
    // literals are split so that a following letter is not read as part of a hex escape, as in
    // "\x89" before "cole".
    const std::vector<std::string> texts = {
        "",
        "   \t\n ",
        "plain words, and punctuation!",
        "don't rock-'n'-roll -- 'quoted' \"double\"",
        "U.S. 1999 2-for-1 3rd 24/7 ...",
        "caf\xC3\xA9 na\xC3\xAFve \xC3\x89"
        "cole",
        "don\xE2\x80\x99t \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x94 dash",
        "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3 \xEF\xBC\x91\xEF\xBC\x92",  // full-width ABC 12
        "word\xE3\x80\x80"
        "ideographic\xC2\xA0"
        "nbsp\xC2\x85"
        "nel\xE2\x80\xA8"
        "ls",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7 text",
        "e\xCC\x81t\xC3\xA9 \xF0\x9F\x98\x80 emoji\xF0\x9F\x98\x80",
        "bad\xFF"
        "byte \xC3 cut \xE2\x80 half",
        "---'-'--- ' - a",
        "x\x1Fy\x0Bz",
    };
    for (const auto& t : texts) EXPECT_EQ(split_cue_words(t), split_by_decoding(t)) << t;

    // Random texts from pieces that stress the boundaries between the two roads.
    const std::vector<std::string> pieces = {"a",
                                             "Z",
                                             "'",
                                             "-",
                                             "1",
                                             ".",
                                             ",",
                                             " ",
                                             "\t",
                                             "\n",
                                             "\xC2\xA0",
                                             "\xE3\x80\x80",
                                             "\xC3\xA9",
                                             "\xE2\x80\x99",
                                             "\xEF\xBC\xA1",
                                             "\xE6\x97\xA5",
                                             "\xFF",
                                             "\xC3",
                                             "\xF0\x9F\x98\x80",
                                             "\xCC\x81",
                                             "\xE2\x80\x94",
                                             "\"",
                                             "(",
                                             "x"};
    // The fixed seed makes each run repeat the same texts with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(11);
    // Both bounds are included: a text has 0 to 24 pieces, so the empty text can occur as well.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(0, 24);
    for (int n = 0; n < 3000; ++n) {
        std::string t;
        for (std::size_t k = length(rng); k > 0; --k) t += pieces[pick(rng)];
        // The assertion ends the test at the first mismatch and prints that text, where the fixed
        // samples above go on to report each one that differs.
        ASSERT_EQ(split_cue_words(t), split_by_decoding(t)) << t;
    }
}

// Phrases are looked up by their first token, yet the first phrase in the list's order that
// matches still wins, whether it starts with a placeholder or with the word itself.
TEST(PipelineText, PhrasesMatchInTheirListsOrder) {
    // Builds the phrase's text by joining its tokens with single spaces, so the results below can
    // be named by their text. The last two fields don't matter to the matching and stay empty.
    auto phrase = [](Strings tokens) {
        std::string text;
        for (const auto& t : tokens) text += (text.empty() ? "" : " ") + t;
        return lexicon::LexiconPhrase{text, tokens, "", ""};
    };
    // The order is the point of the test. "sth up now" stands before "give up now" and fits the
    // same words, so a lookup that tried phrases filed under "give" before those with a
    // placeholder would give the wrong winner.
    const std::vector<lexicon::LexiconPhrase> phrases{phrase({"sth", "up", "now"}),
                                                      phrase({"give", "up", "now"}),
                                                      phrase({"give", "up"}), phrase({"sb", "up"})};
    // Each expected entry is the phrase's text and the index of its first word. In "i give up"
    // nothing fits at 0, then "give up" wins at 1 over the later "sb up". "tom" fills "sb", but
    // "1999" does not fill a placeholder, so the last case matches at 2 and not at 0.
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

// The steps share one gate and must run in this order, because once it is poisoned it stays so for
// the rest of the test.
TEST(PipelineGate, AnExceptionPoisonsItAnErrorDoesNot) {
    lexicon::NlpGate gate;
    EXPECT_FALSE(gate.run([]() -> Result<void> { return fail("plain error"); }));
    EXPECT_FALSE(gate.poisoned());
    // A success after the plain error shows that the gate still runs work, beyond what its flag
    // says.
    EXPECT_TRUE(gate.run([]() -> Result<void> { return {}; }));
    // The exception must reach the caller as well as poison the gate; it is not turned into an
    // error result.
    EXPECT_THROW((void)gate.run([]() -> Result<void> { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_TRUE(gate.poisoned());
    // The flag tells a refusal from a call that ran and then failed: the gate must return its
    // error without calling the function.
    bool ran = false;
    auto r = gate.run([&]() -> Result<void> {
        ran = true;
        return {};
    });
    // Reading the error is valid only on a failed result, so the test stops here if the call
    // succeeded.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "nlp gate poisoned");
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vellumora::testing
