// Reading the integrated loudness from ffmpeg's ebur128 report, and the tail of a report quoted
// in the error.

#include "media/loudness.hpp"

#include <gtest/gtest.h>

namespace vellumora::media {
namespace {

TEST(ParseLufs, FirstLineThatIsTheSummaryValue) {
    struct Case {
        const char* name;
        std::string report;
        std::optional<double> lufs;
    };
    const Case cases[] = {
        {"summary",
         "Summary:\n\n  Integrated loudness:\n    I:         -22.0 LUFS\n    Threshold: -32.0 "
         "LUFS\n",
         -22.0},
        {"quiet", "  I: -70.0 LUFS\r\n", -70.0},
        {"per-frame lines carry I: elsewhere",
         "[Parsed_ebur128_0] t: 0.1 M: -21.9 I: -22.0 LUFS LRA: 0.0 LU\n", std::nullopt},
        {"no number, then a good line", "I:  LUFS\nI: x LUFS\n I: -18.5 LUFS\n", -18.5},
        {"not ending in LUFS", "I: -18.5 LU\n", std::nullopt},
        {"explicit sign", "I: +1.5 LUFS", 1.5},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_lufs(c.report), c.lufs) << c.name;
}

TEST(TextTail, CutsAtACharacterBoundary) {
    EXPECT_EQ(text_tail("short", 400), "short");
    EXPECT_EQ(text_tail(std::string(500, 'a') + "end", 400), std::string(397, 'a') + "end");
    // "é" is two bytes: a cut inside it moves forward past it.
    const std::string s = "\xC3\xA9" + std::string(399, 'b');
    EXPECT_EQ(text_tail(s, 400), std::string(399, 'b'));
    EXPECT_EQ(text_tail(s, 401), s);
}

}  // namespace
}  // namespace vellumora::media
