// The shared UTF-8 helpers.

#include "core/text.hpp"

#include <gtest/gtest.h>

namespace vellumora {
namespace {

TEST(Utf8Lossy, ReplacesEachInvalidSequence) {
    EXPECT_EQ(to_valid_utf8("ok €"), "ok €");
    EXPECT_EQ(to_valid_utf8("\xE2\x82"), "\xEF\xBF\xBD");  // truncated: one replacement
    EXPECT_EQ(to_valid_utf8("\xE2\x82x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(to_valid_utf8("\xC0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong
    EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

// The word-at-a-time pass over ASCII finds the same first fault, and repairs to the same text,
// as reading one sequence after the other, wherever the fault falls against the eight-byte
// steps.
TEST(Utf8Lossy, AsciiRunsReadAsOneSequenceAtATime) {
    const std::string_view pieces[] = {
        "a",    "plain text ", "\xC3\xA9",     "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82",
        "\xFF", "\xC0\x80",    "\xED\xA0\x80", "\x80",         "\xF4\x90\x80\x80", "\n\r\t"};
    auto reference = [](std::string_view s, bool& valid) {
        std::string out;
        valid = true;
        std::size_t maximal = 0;
        for (std::size_t i = 0; i < s.size();) {
            const std::size_t n = utf8_sequence_length(s, i, maximal);
            if (n == 0) {
                valid = false;
                out += "\xEF\xBF\xBD";
                i += maximal;
            } else {
                out += s.substr(i, n);
                i += n;
            }
        }
        return out;
    };
    std::uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int n = 0; n < 3000; ++n) {
        std::string text;
        for (std::uint32_t k = next() % 24; k > 0; --k) {
            const auto pick = next() % std::size(pieces);
            // Mostly clean text, so that faults land at every offset of long ASCII runs.
            text += next() % 4 == 0 || pick < 5 ? pieces[pick] : pieces[1];
        }
        bool valid = false;
        const std::string want = reference(text, valid);
        EXPECT_EQ(is_valid_utf8(text), valid) << text;
        EXPECT_EQ(to_valid_utf8(text), want) << text;
    }
}

TEST(Utf8Prefix, CutsAtACharacterBoundary) {
    const struct {
        std::string_view in;
        std::size_t max;
        std::string_view out;
    } cases[] = {
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"a\xE2\x82\xAC", 3, "a"},
        {"a\xE2\x82\xAC", 4, "a\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80x", 2, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_prefix(c.in, c.max), c.out) << c.in << " " << c.max;
}

TEST(WhiteSpace, AsciiAndUnicodeTrims) {
    struct Case {
        std::string_view in, ascii, unicode, unicode_start, unicode_end, blanks;
    };
    for (const Case& c : {
             Case{" \t\n\v\f\rab c\r\n", "ab c", "ab c", "ab c\r\n", " \t\n\v\f\rab c",
                  "\n\v\f\rab c\r\n"},
             // NBSP, ideographic space
             Case{"\xC2\xA0x\xE3\x80\x80", "\xC2\xA0x\xE3\x80\x80", "x", "x\xE3\x80\x80",
                  "\xC2\xA0x", "\xC2\xA0x\xE3\x80\x80"},
             Case{" \xFF ", "\xFF", "\xFF", "\xFF ", " \xFF", "\xFF"},  // invalid bytes are kept
             // separators are not white space
             Case{"\x1C\x1Dx", "\x1C\x1Dx", "\x1C\x1Dx", "\x1C\x1Dx", "\x1C\x1Dx", "\x1C\x1Dx"},
             Case{"   ", "", "", "", "", ""},
         }) {
        EXPECT_EQ(trim_ascii(c.in), c.ascii) << c.in;
        EXPECT_EQ(trim_unicode(c.in), c.unicode) << c.in;
        EXPECT_EQ(trim_unicode_view(c.in), c.unicode) << c.in;
        EXPECT_EQ(trim_unicode_start(c.in), c.unicode_start) << c.in;
        EXPECT_EQ(trim_unicode_end(c.in), c.unicode_end) << c.in;
        EXPECT_EQ(trim_blanks(c.in), c.blanks) << c.in;
    }
}

TEST(AsciiCase, OnlyAToZChange) {
    EXPECT_EQ(ascii_lower("MiXeD \xC3\x89t\xC3\xA9 [Z]"), "mixed \xC3\x89t\xC3\xA9 [z]");
    EXPECT_EQ(ascii_lower('@'), '@');
    EXPECT_TRUE(ascii_iequals("Content-Type", "content-TYPE"));
    EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));
    EXPECT_FALSE(ascii_iequals("ab", "abc"));
    EXPECT_TRUE(ascii_istarts_with("HTTPS://x", "https://"));
    EXPECT_TRUE(ascii_istarts_with("https://x", "HTTPS://"));
    EXPECT_FALSE(ascii_istarts_with("http", "https"));
}

}  // namespace
}  // namespace vellumora
