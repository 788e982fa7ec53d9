// The dictation word tally: which word each status counts, lower-casing, and comparisons that
// are malformed.

#include "cloud/word_tally.hpp"

#include <gtest/gtest.h>

namespace vellumora::cloud {
namespace {

// The span only points into the braced list, which lives until the call ends. Strings built by a
// test are therefore held in locals.
DictationTally tally(std::initializer_list<std::string_view> diffs) {
    return tally_dictation_words(std::span<const std::string_view>(diffs.begin(), diffs.size()));
}

std::string tokens(std::string_view inner) { return "{\"tokens\":[" + std::string(inner) + "]}"; }

TEST(DictationTally, EachStatusCountsItsWord) {
    struct Case {
        std::string token;
        DictationTally expected;
    };
    // The three numbers are missing, wrong and extra, in that order. Missing and wrong count the
    // reference word, extra counts the typed one. An empty reference still counts, as the word "",
    // while a status in another case or of another type adds nothing.
    const std::vector<Case> cases = {
        {R"({"status":"wrong","ref":"Hello","typed":"helo"})", {{"hello", {0, 1, 0}}}},
        {R"({"status":"missing","reference":"World"})", {{"world", {1, 0, 0}}}},
        {R"({"status":"extra","typed":"The"})", {{"the", {0, 0, 1}}}},
        {R"({"status":"missing","ref":"","typed":"x"})", {{"", {1, 0, 0}}}},
        {R"({"status":"wrong","ref":"ÉCOLE"})", {{"école", {0, 1, 0}}}},
        {R"({"status":"missing","ref":"İSTANBUL"})", {{"i\u0307stanbul", {1, 0, 0}}}},
        {R"({"status":"wrong","ref":"ΟΔΟΣ"})", {{"\u03bf\u03b4\u03bf\u03c2", {0, 1, 0}}}},
        // "ref" present but null: "reference" is not looked at.
        {R"({"status":"missing","ref":null,"reference":"word"})", {}},
        {R"({"status":"extra"})", {}},
        {R"({"status":"Wrong","ref":"a"})", {}},
        {R"({"status":"correct","ref":"a","typed":"a"})", {}},
        {R"({"ref":"a"})", {}},
        {R"({"status":7,"ref":"a"})", {}},
        {R"({"status":"wrong","ref":3})", {}},
        {R"("wrong")", {}},
    };
    for (const auto& c : cases) {
        const std::string diff = tokens(c.token);
        EXPECT_EQ(tally({diff}), c.expected) << c.token;
    }
}

TEST(DictationTally, CountsAddUpAcrossAttempts) {
    const std::string a =
        tokens(R"({"status":"wrong","ref":"Cat"},{"status":"extra","typed":"cat"})");
    const std::string b = tokens(R"({"status":"wrong","ref":"cat"})");
    const std::string c =
        tokens(R"({"status":"missing","ref":"CAT"},{"status":"correct","ref":"dog"})");
    // The three spellings fall together as "cat": missing once in c, wrong in a and b, extra once
    // in a. The correct "dog" gets no entry, not even one with zeros.
    const DictationTally expected = {{"cat", {1, 2, 1}}};
    EXPECT_EQ(tally({a, b, c}), expected);
}

TEST(DictationTally, MalformedComparisonsAddNothing) {
    const std::string good = tokens(R"({"status":"missing","ref":"x"})");
    const DictationTally expected = {{"x", {1, 0, 0}}};
    // The valid comparison stands between bad ones, so a bad one must not stop the rest. The bare
    // array holds a good token but lacks the "tokens" object, so "y" is not counted.
    EXPECT_EQ(tally({"not json", good, R"([{"status":"missing","ref":"y"}])", R"({"tokens":{}})",
                     R"({"other":[]})", tokens(""), "{\"tokens\":[1,null,\"s\"]}"}),
              expected);
    EXPECT_TRUE(tally({}).empty());
}

TEST(UnicodeLower, UsesTheFullMapping) {
    // A capital sigma becomes the final form only at the end of a word: the last one in ΣΑΣ and
    // the one before the full stop do, while the one standing alone does not.
    EXPECT_EQ(unicode_lower("ÀÉÎÕÜ ΣΑΣ Σ AΣ. ǅ"), "àéîõü \u03c3\u03b1\u03c2 \u03c3 a\u03c2. ǆ");
    EXPECT_EQ(unicode_lower("İ"), "i\u0307");
    // A byte that is not valid UTF-8 passes through unchanged, and the letter before it is still
    // lowered.
    EXPECT_EQ(unicode_lower("A\xff"), "a\xff");
}

}  // namespace
}  // namespace vellumora::cloud
