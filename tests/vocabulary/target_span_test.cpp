// Placing a card's word in its sentence: whole-word search in characters, target clean-up, and
// the re-examination of spans stored without looking at the sentence.

#include "vocabulary/target_span.hpp"

#include <gtest/gtest.h>

namespace vellumora::vocabulary {
namespace {

TEST(FindWordSpan, WholeWordsInCharacters) {
    struct Case {
        const char* sentence;
        const char* word;
        std::optional<std::pair<std::int64_t, std::int64_t>> span;
    };
    const Case cases[] = {
        {"He said no.", "no", {{8, 10}}},
        {"Not now, no.", "no", {{9, 11}}},           // not inside "Not" or "now"
        {"I don't know", "don", {{2, 5}}},           // the apostrophe is no letter
        {"covid19 cases", "covid", {{0, 5}}},        // nor is a digit
        {"covid１９ cases", "covid", {{0, 5}}},      // of any script: full-width,
        {"٣cat٤", "cat", {{1, 4}}},                  // Arabic-Indic
        {"ªcat", "cat", std::nullopt},               // the feminine ordinal is a letter
        {"the cat and the dog", "the", {{0, 3}}},    // first occurrence
        {"Ça va très bien", "très", {{6, 10}}},      // characters, not bytes
        {"She walked home.", "walk", std::nullopt},  // a letter follows
        {"我喜欢学习中文", "学习", std::nullopt},    // letters on both sides
        {"学习", "学习", {{0, 2}}},
        {"WALKING HOME", "walking", {{0, 7}}},  // the sentence is lower-cased
        {"no", "no way", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = find_word_span(c.sentence, c.word);
        ASSERT_EQ(got.has_value(), c.span.has_value()) << c.sentence << " / " << c.word;
        if (got) {
            EXPECT_EQ(got->start, c.span->first) << c.sentence;
            EXPECT_EQ(got->end, c.span->second) << c.sentence;
        }
    }
}

TEST(FindTargetSpan, CleansTargetAndKeepsSentenceCase) {
    auto walking = find_target_span("Walking", "She was walking home.");
    ASSERT_TRUE(walking);
    EXPECT_EQ(walking->target_word, "walking");
    EXPECT_EQ(walking->surface_form, "walking");
    EXPECT_EQ(walking->start, 8);
    EXPECT_EQ(walking->end, 15);

    auto caps = find_target_span("walking", "WALKING HOME");
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->surface_form, "WALKING");
    EXPECT_EQ(caps->start, 0);
    EXPECT_EQ(caps->end, 7);

    auto missing = find_target_span("walk", "She walked home.");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->target_word, "walk");
    EXPECT_EQ(missing->surface_form, "walk");
    EXPECT_EQ(missing->start, 0);
    EXPECT_EQ(missing->end, 0);

    auto punctuated = find_target_span("  Hello! ", "Well, hello there");
    ASSERT_TRUE(punctuated);
    EXPECT_EQ(punctuated->target_word, "hello");
    EXPECT_EQ(punctuated->surface_form, "hello");
    EXPECT_EQ(punctuated->start, 6);

    auto inner = find_target_span("\"well-known\"", "A Well-Known fact");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->target_word, "well-known");
    EXPECT_EQ(inner->surface_form, "Well-Known");

    EXPECT_FALSE(find_target_span("123", "123 go"));
    EXPECT_FALSE(find_target_span("   ", "anything"));
    EXPECT_FALSE(find_target_span("", "anything"));
}

TEST(CheckTargetSpan, ReexaminesOnlyPrefixShapedSpans) {
    struct Case {
        const char* sentence;
        const char* target;
        std::int64_t start, end;
        std::optional<SpanFix> fix;
    };
    const Case cases[] = {
        // The prefix "I thi" ends before a letter: looked up again.
        {"I think so", "think", 0, 5, SpanFix{"think", 2, 7}},
        // Not in the sentence at all: the target with 0..0.
        {"Thought so", "think", 0, 5, SpanFix{"think", 0, 0}},
        // The prefix equals the target (ignoring case).
        {"Thinking is hard", "think", 0, 5, std::nullopt},
        // The prefix ends before a space and holds one word, as the target does.
        {"Well, I think so", "think", 0, 5, std::nullopt},
        // Spans that do not start at 0, or do not cover min(n, m) characters, stay.
        {"I think so", "think", 2, 7, std::nullopt},
        {"I think so", "think", 1, 6, std::nullopt},
        {"I think so", "think", 0, 4, std::nullopt},
        // A sentence shorter than the target: the span 0..n is examined, and here it holds one
        // word ending at the end of the sentence, as the target does.
        {"So", "think", 0, 2, std::nullopt},
        {"Sox", "ab", 0, 2, SpanFix{"ab", 0, 0}},
        // The surface form is cut from the sentence in its own case and characters.
        {"Él dijo ÉPOCA", "época", 0, 5, SpanFix{"ÉPOCA", 8, 13}},
    };
    for (const auto& c : cases) {
        auto got = check_target_span(c.sentence, c.target, c.start, c.end);
        ASSERT_EQ(got.has_value(), c.fix.has_value())
            << c.sentence << " " << c.start << ".." << c.end;
        if (got) {
            EXPECT_EQ(got->surface, c.fix->surface) << c.sentence;
            EXPECT_EQ(got->start, c.fix->start) << c.sentence;
            EXPECT_EQ(got->end, c.fix->end) << c.sentence;
        }
    }
}

TEST(CharSubstring, CountsCharacters) {
    EXPECT_EQ(char_substring("abc", 5, 2), "");
    EXPECT_EQ(char_substring("héllo", 1, 3), "éll");
    EXPECT_EQ(char_substring("héllo", 3, 10), "lo");
    EXPECT_EQ(char_substring("", 0, 1), "");
}

}  // namespace
}  // namespace vellumora::vocabulary
