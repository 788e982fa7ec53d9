// Subtitle lines rebuilt from word timings: the five passes and the coverage test.

#include "speech/word_regroup.hpp"

#include <gtest/gtest.h>

namespace vellumora::speech {
namespace {

using subtitles::WordTiming;

WordTiming word(std::int64_t start, std::int64_t end, std::string text,
                std::optional<std::string> speaker = std::nullopt) {
    WordTiming w;
    w.start_time = start;
    w.end_time = end;
    w.text = std::move(text);
    w.speaker = std::move(speaker);
    return w;
}

struct Line {
    std::string text;
    double start;
    double end;
    bool operator==(const Line&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << "{" << l.text << ", " << l.start << ", " << l.end << "}";
}

std::vector<Line> lines_of(const std::vector<WordTiming>& words, RegroupLimits limits = {}) {
    std::vector<Line> out;
    for (const auto& c : regroup_words(words, limits)) {
        out.push_back({c.text, c.start_time, c.end_time});
    }
    return out;
}

TEST(RegroupWords, SentenceEndsPausesAndSpeakersSplitLines) {
    EXPECT_TRUE(lines_of({}).empty());
    // A full stop ends the line; the lines are not merged, only the gap is closed.
    EXPECT_EQ(lines_of({word(0, 500, "Yes."), word(600, 1000, "No")}),
              (std::vector<Line>{{"Yes.", 0.0, 0.6}, {"No", 0.6, 1.4}}));
    // Other speakers never share a line.
    const std::vector<WordTiming> speakers{word(0, 1000, "a", "S1"), word(1000, 2000, "b", "S2")};
    const auto two = regroup_words(speakers, {});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].speaker, "S2");
    // A word of white space gives its times but no text.
    EXPECT_EQ(lines_of({word(0, 400, "one"), word(400, 900, "  ")}),
              (std::vector<Line>{{"one", 0.0, 0.9}}));
}

TEST(RegroupWords, SingleWordsAreReattachedUpToTwelve) {
    std::vector<WordTiming> slow;
    for (int i = 0; i < 15; ++i)
        slow.push_back(word(i * 900, i * 900 + 400, "w" + std::to_string(i)));
    const auto lines = lines_of(slow);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "w0 w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11");
    EXPECT_EQ(lines[1].text, "w12 w13 w14");
}

TEST(RegroupWords, ShortNeighboursMergeGapsCloseAndDurationsAreBounded) {
    // 0.3 s, then a line 0.4 s later: the gap is closed and the end kept at the next start.
    EXPECT_EQ(lines_of({word(0, 300, "a."), word(700, 1700, "b")}),
              (std::vector<Line>{{"a.", 0.0, 0.7}, {"b", 0.7, 1.7}}));
    // Two lines apart by a pause the grouping did not bridge, but under 0.2 s, become one.
    const RegroupLimits tight{0.1, 8.5, 25};
    EXPECT_EQ(lines_of({word(0, 300, "a1"), word(300, 600, "a2"), word(750, 1000, "b1"),
                        word(1000, 1300, "b2")},
                       tight),
              (std::vector<Line>{{"a1 a2 b1 b2", 0.0, 1.3}}));
    // A merged line is not merged again with the next one.
    EXPECT_EQ(lines_of({word(0, 300, "a1"), word(300, 600, "a2"), word(750, 1000, "b1"),
                        word(1000, 1300, "b2"), word(1450, 1700, "c1"), word(1700, 2300, "c2")},
                       tight),
              (std::vector<Line>{{"a1 a2 b1 b2", 0.0, 1.3}, {"c1 c2", 1.45, 2.3}}));
    // One long word is cut to six seconds; a short last line lasts 0.8 s.
    EXPECT_EQ(lines_of({word(0, 10000, "aaah")}), (std::vector<Line>{{"aaah", 0.0, 6.0}}));
    EXPECT_EQ(lines_of({word(0, 200, "hi")}), (std::vector<Line>{{"hi", 0.0, 0.8}}));
}

TEST(WordsCoverSubtitles, EveryCueNeedsAnOverlappingWord) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> words{{1000, 2000}, {5000, 6000}};
    EXPECT_TRUE(words_cover_subtitles(words, std::vector<std::pair<double, double>>{}));
    EXPECT_TRUE(words_cover_subtitles(
        words, std::vector<std::pair<double, double>>{{1.5, 1.6}, {0.5, 5.001}}));
    EXPECT_FALSE(words_cover_subtitles(
        words, std::vector<std::pair<double, double>>{{1.5, 1.6}, {2.0, 5.0}}));
    EXPECT_FALSE(words_cover_subtitles({}, std::vector<std::pair<double, double>>{{0, 1}}));
}

}  // namespace
}  // namespace vellumora::speech
