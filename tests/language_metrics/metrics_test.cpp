// The lexical measures on fixed texts: the tokenizer's rules, the degenerate texts and the
// lengths at which each measure starts, and one text whose every measure is known.

#include "language_metrics/metrics.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language_metrics/metrics_mattr.hpp"
#include "language_metrics/metrics_tokenize.hpp"

namespace vellumora::language_metrics {
namespace {

// A word of letters only, different for every `i`.
std::string letters(int i) {
    std::string w = "w";
    do {
        w += static_cast<char>('a' + i % 26);
        i /= 26;
    } while (i > 0);
    return w;
}

std::string repeated(const std::string& word, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + word;
    return out;
}

std::string distinct(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + letters(i);
    return out;
}

TEST(Tokenize, BracketsWordBoundariesCaseAndNumbers) {
    const struct {
        std::string text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"The the THE", {"the", "the", "the"}},
        {"[Music] Hello (laughs) world", {"hello", "world"}},
        {"[music playing]Hi", {"hi"}},
        // Not only word characters between the brackets: the run stays and is split as words.
        {"[laughs!]", {"laughs"}},
        // Marks, connector punctuation and the join controls are word characters too: a
        // decomposed accent, "_" and a zero-width joiner or non-joiner.
        {"[Mu\xCC\x81sica] hola amigo", {"hola", "amigo"}},
        {"(sound_effect) ok [\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7] "
         "[\xD9\x85\xE2\x80\x8C\xD9\x8A] yes",
         {"ok", "yes"}},
        {"well-known 3.14 2024 don't", {"well", "known", "don't"}},
        {"e.g. 1,000 people", {"e.g", "people"}},
        // The word is lower-cased whole: its last sigma becomes the final form.
        {"ΣΟΦΟΣ École", {"σοφος", "école"}},
        {"", {}},
        {"... !!! 42", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenize(c.text), c.tokens) << c.text;
}

TEST(Tokenize, IllFormedTextIsRead) {
    EXPECT_EQ(tokenize("caf\xC3 ok"), (std::vector<std::string>{"caf", "ok"}));
}

TEST(ComputeMetrics, TextsWithoutEnoughWords) {
    for (const std::string text : {"", "2024, 3.14! [Music]"}) {
        const auto m = compute_metrics(text);
        EXPECT_EQ(m.tokens, 0u) << text;
        EXPECT_EQ(m.types, 0u);
        EXPECT_EQ(m.ttr, 0.0);
        EXPECT_FALSE(m.mattr || m.mtld || m.vocd_d || m.avg_word_length || m.avg_sentence_length)
            << text;
        EXPECT_FALSE(m.is_reliable);
    }
    const auto yes = compute_metrics("Yes.");
    EXPECT_EQ(yes.tokens, 1u);
    EXPECT_EQ(yes.types, 1u);
    EXPECT_EQ(yes.ttr, 1.0);
    EXPECT_EQ(yes.avg_word_length, 3.0);
    EXPECT_EQ(yes.avg_sentence_length, 1.0);
    EXPECT_FALSE(yes.mattr || yes.mtld || yes.vocd_d);
    EXPECT_FALSE(yes.is_reliable);
}

TEST(ComputeMetrics, WhereEachMeasureStarts) {
    const auto m49 = compute_metrics(distinct(49));
    EXPECT_FALSE(m49.mattr);
    const auto m50 = compute_metrics(repeated("a b c d e", 10));
    EXPECT_DOUBLE_EQ(*m50.mattr, 5.0 / 50.0);
    const auto m99 = compute_metrics(distinct(99));
    EXPECT_TRUE(m99.mattr);
    EXPECT_FALSE(m99.mtld);
    EXPECT_FALSE(m99.vocd_d);
    EXPECT_FALSE(m99.is_reliable);
    EXPECT_TRUE(compute_metrics(distinct(100)).is_reliable);
}

TEST(ComputeMetrics, IdenticalAndDistinctTokens) {
    const auto same = compute_metrics(repeated("word", 100));
    EXPECT_DOUBLE_EQ(*same.mtld, 2.0);
    EXPECT_DOUBLE_EQ(*same.vocd_d, 1.0 / 42.0);
    EXPECT_DOUBLE_EQ(*same.mattr, 0.02);
    EXPECT_DOUBLE_EQ(same.ttr, 0.01);

    const auto all = compute_metrics(distinct(100));
    EXPECT_DOUBLE_EQ(*all.mtld, 100.0);
    EXPECT_DOUBLE_EQ(*all.vocd_d, 1.0);
    EXPECT_DOUBLE_EQ(*all.mattr, 1.0);
}

TEST(ComputeMetrics, FourSentencesOfTwentyFiveWords) {
    const std::string sentence =
        "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november "
        "oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee.";
    const std::string text = sentence + " " + sentence + " " + sentence + " " + sentence;
    const auto m = compute_metrics(text);
    EXPECT_EQ(m.tokens, 100u);
    EXPECT_EQ(m.types, 25u);
    EXPECT_DOUBLE_EQ(m.ttr, 0.25);
    EXPECT_DOUBLE_EQ(*m.mattr, 0.5);
    // Each pass completes factors at tokens 35 and 70; the last 30 add (1 - 25/30) / 0.28.
    EXPECT_NEAR(*m.mtld, 4200.0 / 109.0, 1e-12);
    EXPECT_DOUBLE_EQ(*m.avg_word_length, 5.36);
    EXPECT_DOUBLE_EQ(*m.avg_sentence_length, 25.0);
    EXPECT_TRUE(m.is_reliable);
    // The mean sample ratio is about 0.5308 whatever the generator's seed.
    EXPECT_GT(*m.vocd_d, 0.50);
    EXPECT_LT(*m.vocd_d, 0.56);
    std::mt19937_64 seeded(7);
    const auto again = compute_metrics(text, seeded);
    EXPECT_GT(*again.vocd_d, 0.50);
    EXPECT_LT(*again.vocd_d, 0.56);
}

TEST(ComputeMetrics, SamplesDrawDistinctPositions) {
    // Every token is distinct, so a trial's ratio falls below 1 exactly when it draws a
    // position twice (as 42 draws with replacement out of 100 nearly always would).
    for (const std::uint32_t n : {100u, 101u, 5000u}) {
        TokenIds ids;
        ids.types = n;
        for (std::uint32_t i = 0; i < n; ++i) ids.ids.push_back(i);
        std::mt19937_64 random(n);
        EXPECT_DOUBLE_EQ(*vocd_d(ids, random), 1.0) << n;
    }
}

TEST(SentenceLength, CutAtFullStopsQuestionAndExclamationMarks) {
    const struct {
        std::string text;
        std::uint64_t tokens;
        std::optional<double> expected;
    } cases[] = {
        {"Hello world", 2, 2.0},      {"Hi... ok?", 2, 1.0},         {"Hello. World.", 2, 1.0},
        {"One! Two? 3. ...", 2, 1.0}, {"1. 2. 3.", 0, std::nullopt}, {"... 42 !", 1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(avg_sentence_length(c.text, c.tokens), c.expected) << c.text;
}

TEST(WordLength, CountsCharactersNotBytes) {
    EXPECT_DOUBLE_EQ(*compute_metrics("été").avg_word_length, 3.0);
    EXPECT_DOUBLE_EQ(*compute_metrics("ÉTÉ ab").avg_word_length, 2.5);
}

}  // namespace
}  // namespace vellumora::language_metrics
