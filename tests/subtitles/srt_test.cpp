// The SRT reader and the byte-order-mark aware text decoding.

#include "subtitles/srt.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora::subtitles {
namespace {

struct ParseCase {
    const char* label;
    std::string text;
    std::vector<SrtCue> expected;
};

void expect_cues(const std::vector<SrtCue>& got, const std::vector<SrtCue>& want,
                 const char* label) {
    ASSERT_EQ(got.size(), want.size()) << label;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << label << " #" << i;
        EXPECT_DOUBLE_EQ(got[i].start, want[i].start) << label << " #" << i;
        EXPECT_DOUBLE_EQ(got[i].end, want[i].end) << label << " #" << i;
    }
}

TEST(SrtParse, Blocks) {
    const std::string two =
        "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nworld\n";
    const std::vector<SrtCue> two_cues{{"Hello", 1.0, 2.5}, {"world", 3.0, 4.0}};
    const ParseCase cases[] = {
        {"lf", two, two_cues},
        {"crlf",
         "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n\r\n2\r\n00:00:03,000 --> "
         "00:00:04,000\r\nworld\r\n",
         two_cues},
        {"cr only",
         "1\r00:00:01,000 --> 00:00:02,500\rHello\r\r2\r00:00:03,000 --> 00:00:04,000\rworld",
         two_cues},
        {"two text lines",
         "7\n00:00:01,000 --> 00:00:02,500\nHello\nworld\n",
         {{"Hello\nworld", 1.0, 2.5}}},
        {"full stop before ms skipped", "1\n00:00:01.000 --> 00:00:02.000\nNo\n\n" + two, two_cues},
        {"no number line skipped", "00:00:01,000 --> 00:00:02,000\nNo\nstill no\n\n" + two,
         two_cues},
        {"two-line block skipped", "1\n00:00:01,000 --> 00:00:02,000\n\n" + two, two_cues},
        {"blank text skipped", "1\n00:00:01,000 --> 00:00:02,000\n   \t\n\n" + two, {two_cues}},
        {"position hints skipped", "1\n00:00:01,000 --> 00:00:02,000 X1:10\nNo\n\n" + two,
         two_cues},
        {"numbers do not matter",
         "x\n00:00:01,000 --> 00:00:02,500\nHello\n\nx\n00:00:03,000 --> 00:00:04,000\nworld",
         two_cues},
        {"three line feeds",
         "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n\n2\n00:00:03,000 --> 00:00:04,000\nworld",
         two_cues},
        {"markup kept",
         "1\n00:00:00,000 --> 00:00:01,000\n<i>Hi</i> &amp;\n",
         {{"<i>Hi</i> &amp;", 0.0, 1.0}}},
        {"bom stays in front of the number", "\xEF\xBB\xBF" + two, two_cues},
        {"empty", "", {}},
    };
    for (const auto& c : cases) expect_cues(parse_srt(c.text), c.expected, c.label);
}

// A separating line that holds only blanks ends a block; it must not glue the next cue's
// number, timing and text onto the previous cue.
TEST(SrtParse, BlankOnlySeparatorEndsBlock) {
    for (const std::string sep : {" ", "  \t", "\t"}) {
        const std::string text = "1\n00:00:01,000 --> 00:00:02,000\nOne\n" + sep +
                                 "\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n" + sep +
                                 "\r\n3\r\n00:00:05,000 --> 00:00:06,000\r\nThree\r\n";
        expect_cues(parse_srt(text), {{"One", 1, 2}, {"Two", 3, 4}, {"Three", 5, 6}},
                    "blank separator");
    }
}

TEST(SrtParse, Times) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"00:00:01,500", 1.5},          {"01:02:03,004", 3723.004},
        {"00:00:00,5", 0.005},          {"00:00:01.500", std::nullopt},
        {"00:01,000", std::nullopt},    {"00:00:00:01,000", std::nullopt},
        {"aa:00:01,000", std::nullopt}, {"00:00: 1,000", std::nullopt},
        {"00:00:01,", std::nullopt},    {"+1:00:00,000", 3600.0},
    };
    for (const auto& c : cases) {
        const auto got = parse_srt_time(c.text);
        ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(*got, *c.seconds, 1e-9) << c.text;
        }
    }
}

TEST(SrtParseFile, ReadsUtf8AndReportsReadErrors) {
    testing::TempDir dir;
    const auto good = dir.path() / "a.srt";
    testing::write_file(good, "1\n00:00:01,000 --> 00:00:02,000\nCaf\xC3\xA9\n");
    auto cues = parse_srt_file(good.string());
    ASSERT_TRUE(cues);
    expect_cues(*cues, {{"Caf\xC3\xA9", 1, 2}}, "utf8");

    auto missing = parse_srt_file((dir.path() / "nope.srt").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "No such file or directory");

    const auto latin1 = dir.path() / "b.srt";
    testing::write_file(latin1, "1\n00:00:01,000 --> 00:00:02,000\nCaf\xE9\n");
    auto bad = parse_srt_file(latin1.string());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "stream did not contain valid UTF-8");
}

TEST(DecodeTextBytes, ByByteOrderMark) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"\xFF\xFE\x41\x00\x42"s, "A"},
        {"\xFE\xFF\x00\x41"s, "A"},
        {"\xEF\xBB\xBF"s, ""},
        {"\xFF\xFE"s, ""},
        {"\xFF"s, "\xEF\xBF\xBD"},
        {""s, ""},
        {"\xEF\xBB\xBFHi \xC3\xA9"s, "Hi \xC3\xA9"},
        {"a\xC3(b"s, "a\xEF\xBF\xBD(b"},
        // U+1F600 as a surrogate pair, then an unpaired high surrogate.
        {"\xFF\xFE\x3D\xD8\x00\xDE\x3D\xD8"s, "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        {"\xFE\xFF\x00\xE9\x00\x0A"s, "\xC3\xA9\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_text_bytes(c.bytes), c.text);
}

}  // namespace
}  // namespace vellumora::subtitles
