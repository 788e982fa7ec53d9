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

TEST(Utf8Prefix, CutsAtACharacterBoundary) {
    const struct {
        std::string_view in;
        std::size_t max;
        std::string_view out;
    } cases[] = {
        {"abc", 3, "abc"},      {"abc", 2, "ab"},         {"a\xE2\x82\xAC", 3, "a"},
        {"a\xE2\x82\xAC", 4, "a\xE2\x82\xAC"}, {"\xF0\x9F\x98\x80x", 2, ""}, {"", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_prefix(c.in, c.max), c.out) << c.in << " " << c.max;
}

TEST(WhiteSpace, AsciiAndUnicodeTrims) {
    struct Case {
        std::string_view in, ascii, unicode;
    };
    for (const Case& c : {
             Case{" \t\n\v\f\rab c\r\n", "ab c", "ab c"},
             Case{"\xC2\xA0x\xE3\x80\x80", "\xC2\xA0x\xE3\x80\x80", "x"},  // NBSP, ideographic
             Case{" \xFF ", "\xFF", "\xFF"},                               // invalid bytes are kept
             Case{"\x1C\x1Dx", "\x1C\x1Dx", "\x1C\x1Dx"},  // separators are not white space
             Case{"   ", "", ""},
         }) {
        EXPECT_EQ(trim_ascii(c.in), c.ascii) << c.in;
        EXPECT_EQ(trim_unicode(c.in), c.unicode) << c.in;
    }
}

}  // namespace
}  // namespace vellumora
