// Dictation checking: normalisation of words, the alignment with contractions both ways, the
// accuracy and the suggested rating, and the bound on the alignment's size.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "study/dictation.hpp"

namespace vellumora::study {
namespace {

// "status:ref/typed" per token, "-" for an absent word.
std::string shape(const std::vector<DictationToken>& tokens) {
    // Both sides are printed for each token, so a missing word reads "missing:a/-" and an extra
    // one "extra:-/hello".
    std::string out;
    for (const auto& t : tokens) {
        if (!out.empty()) out += ' ';
        out += std::string(token_status_name(t.status)) + ":" + t.ref.value_or("-") + "/" +
               t.typed.value_or("-");
    }
    return out;
}

// The brackets make word boundaries visible: an empty word would appear as "[]", while no words at
// all give an empty string.
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += "[" + w + "]";
    return out;
}

TEST(DictationWords, Normalisation) {
    const std::pair<const char*, const char*> cases[] = {
        {"I don't know.", "[i][don't][know]"},
        {"The well-known U.S.A. costs $1,000.", "[the][well][known][usa][costs][1000]"},
        {"pi is 3.14", "[pi][is][314]"},
        {"\u2018Quoted\u2019 text", "['quoted'][text]"},
        {"It\u2019s rock\u2019n\u2019roll", "[it's][rock'n'roll]"},
        {"a\u2010b\u2011c\u2013d\u2014e-f", "[a][b][c][d][e][f]"},
        {"a\u2012b a\u2015b 5\u22123", "[ab][ab][53]"},
        {"  tabs\tand\u00a0nbsp\u3000ideographic  ", "[tabs][and][nbsp][ideographic]"},
        {"\u2014 ... ! ' ", "[']"},
        {"\u00c9COLE cafe\u0301 Stra\u00dfe", "[\u00e9cole][caf\u00e9][stra\u00dfe]"},
        {"\u0130stanbul", "[i\u0307stanbul]"},
        {"\u0301abc", "[abc]"},
        {"\u2167 \u00bd x\u00b2", "[\u2177][\u00bd][x\u00b2]"},
        {"", ""},
    };
    for (const auto& [text, words] : cases) {
        EXPECT_EQ(joined(normalize_dictation_words(text)), words) << text;
    }
}

TEST(DictationDiff, AlignmentAccuracyAndRating) {
    struct Case {
        const char* reference;
        const char* typed;
        const char* tokens;
        float accuracy;
        const char* rating;
    };
    // Accuracy is the share of reference words that are correct, so extra words cost nothing:
    // "hello world world" still scores 100. An empty reference scores 0, even against empty
    // typing. Contractions match in both directions and take the reference's form, but "cannot" is
    // a single word and does not match "can't".
    const Case cases[] = {
        {"I don't know.", "I do not know", "correct:i/i correct:don't/don't correct:know/know",
         100.0f, "Easy"},
        {"I do not know", "I don't know",
         "correct:i/i correct:do/do correct:not/not correct:know/know", 100.0f, "Easy"},
        {"a b", "c", "missing:a/- wrong:b/c", 0.0f, "Again"},
        {"a b", "b a", "wrong:a/b wrong:b/a", 0.0f, "Again"},
        {"one two three", "one three two", "correct:one/one wrong:two/three wrong:three/two",
         33.333336f, "Again"},
        {"Hello, world!", "hello world world",
         "correct:hello/hello extra:-/world correct:world/world", 100.0f, "Easy"},
        {"The well-known U.S.A. costs $1,000.", "the well known usa costs 1000",
         "correct:the/the correct:well/well correct:known/known correct:usa/usa "
         "correct:costs/costs correct:1000/1000",
         100.0f, "Easy"},
        {"\u2018Quoted\u2019 text", "quoted text", "wrong:'quoted'/quoted correct:text/text", 50.0f,
         "Again"},
        {"It\u2019s fine", "it's fine", "correct:it's/it's correct:fine/fine", 100.0f, "Easy"},
        {"", "hello", "extra:-/hello", 0.0f, "Again"},
        {"hello", "", "missing:hello/-", 0.0f, "Again"},
        {"", "", "", 0.0f, "Again"},
        {"a b c d e f g h i j", "a b c d e f g h i", nullptr, 90.0f, "Good"},
        {"a b c d e f g h i j", "a b c d e f g", nullptr, 70.0f, "Hard"},
        {"one two three", "one two", nullptr, 66.66667f, "Again"},
        {"we can't go", "we cannot go", "correct:we/we wrong:can't/cannot correct:go/go", 66.66667f,
         "Again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reference) + " | " + c.typed);
        auto check = dictation_suggested_rating(c.reference, c.typed);
        ASSERT_TRUE(check) << check.error().text();
        // The longer cases carry no token text and check only the score and the rating.
        if (c.tokens) {
            EXPECT_EQ(shape(check->tokens), c.tokens);
        }
        // An exact float comparison: the expected literals, such as 33.333336f, depend on how the
        // score is calculated, so reordering that arithmetic can break them.
        EXPECT_EQ(check->accuracy_score, c.accuracy);
        EXPECT_EQ(check->suggested_rating, c.rating);
    }
    std::string ref, typed;
    for (int i = 0; i < 100; ++i) {
        ref += "w" + std::to_string(i) + " ";
        // 69 of 100 words are correct, just under the 70 that earns Hard in the table above.
        if (i < 69) typed += "w" + std::to_string(i) + " ";
    }
    EXPECT_EQ(dictation_suggested_rating(ref, typed)->suggested_rating, "Again");
}

TEST(DictationDiff, TooLongAlignmentsAreRefusedBeforeAnyWork) {
    std::string words_1999, words_2000;
    for (int i = 0; i < 2000; ++i) {
        if (i < 1999) words_1999 += "w ";
        words_2000 += "w ";
    }
    // The table has one more row and column than there are words, so 1999 words a side make 2000 ×
    // 2000 = 4'000'000 cells, the largest size accepted. One more reference word gives 2001 × 2000
    // = 4'002'000 and is refused.
    auto fits = dictation_word_diff(words_1999, words_1999);  // exactly 2000 × 2000 cells
    ASSERT_TRUE(fits) << fits.error().text();
    EXPECT_EQ(fits->size(), 1999u);
    auto refused = dictation_word_diff(words_2000, words_1999);
    ASSERT_FALSE(refused);
    // The message gives the word counts, not the size of the table.
    EXPECT_EQ(refused.error().text(), "dictation text too long (2000 \u00d7 1999 words)");
}

TEST(DictationRecords, CommandAndStoredShapes) {
    auto check = dictation_suggested_rating("I know it", "I know");
    ASSERT_TRUE(check);
    nlohmann::ordered_json j = *check;
    // The absent side of a token is written as null, not left out, in both the reply and the
    // stored document.
    EXPECT_EQ(*dump_compact(j),
              R"({"accuracyScore":66.66667,"tokens":[{"ref":"i","typed":"i","status":"correct"},)"
              R"({"ref":"know","typed":"know","status":"correct"},)"
              R"({"ref":"it","typed":null,"status":"missing"}],"suggestedRating":"Again"})");
    EXPECT_EQ(*word_diff_document(check->tokens),
              R"({"tokens":[{"ref":"i","status":"correct","typed":"i"},)"
              R"({"ref":"know","status":"correct","typed":"know"},)"
              R"({"ref":"it","status":"missing","typed":null}]})");
    // An empty token list stays an array and a zero score is written as 0.0. The score's key here
    // is accuracy_score, whereas the card check above uses accuracyScore.
    nlohmann::ordered_json empty = DictationResult{3, 0.0f, {}};
    EXPECT_EQ(*dump_compact(empty), R"({"id":3,"accuracy_score":0.0,"tokens":[]})");
}

}  // namespace
}  // namespace vellumora::study
