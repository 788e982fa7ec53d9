// The pure steps of the speaker's analysis: grouping lines into clips, the clip's span and
// segments, the word count check, and placing the service's words on the lines.

#include "prosody/analysis.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vellumora::prosody {
namespace {

// Groups are half-open index pairs, so {0, 2} holds items 0 and 1, and an empty list gives no
// groups. A group closes for either of two reasons: too long a silence before the next line, or
// too long a span from its first line.
TEST(ProsodyAnalysisSteps, LinesGroupByGapAndSpan) {
    using Groups = std::vector<std::pair<std::size_t, std::size_t>>;
    struct Case {
        std::vector<AnalysisItem> items;
        Groups expected;
    };
    // A gap of 31 s (12 to 43) splits, one of 29 s (12 to 41) joins. In the last row c starts half
    // a second after b, so the gap alone would join it, but the clip from 0 would then reach 1501
    // s.
    const Case cases[] = {
        {{}, {}},
        {{{"a", 10, 12}, {"b", 43, 45}}, {{0, 1}, {1, 2}}},
        {{{"a", 10, 12}, {"b", 41, 43}}, {{0, 2}}},
        {{{"a", 0, 20}, {"b", 30, 1499}, {"c", 1499.5, 1501}}, {{0, 2}, {2, 3}}},
    };
    for (const auto& c : cases) EXPECT_EQ(group_items(c.items), c.expected);
}

TEST(ProsodyAnalysisSteps, ClipsKeepMarginsWithinTheAudio) {
    // The first line starts 0.1 s into a 10 s recording and the second ends 0.05 s before its end,
    // so the margin is cut off on both sides and the clip is the whole audio.
    const std::vector<AnalysisItem> items{{"a", 0.1, 2}, {"b", 5, 9.95}, {"c", 20, 20.01}};
    auto clip = clip_of(items, 0, 2, 10.0);
    EXPECT_DOUBLE_EQ(clip.start, 0.0);
    EXPECT_DOUBLE_EQ(clip.length, 10.0);
    // Segment times count from the start of the clip. Here that start is 0, so they equal the line
    // times.
    EXPECT_EQ(segments_field(items, 0, 2, clip),
              R"([{"start":0.1,"end":2.0,"text":"a"},{"start":5.0,"end":9.95,"text":"b"}])");
    // A line past the end of the audio gets the shortest clip.
    clip = clip_of(items, 2, 3, 10.0);
    EXPECT_DOUBLE_EQ(clip.length, 0.1);
}

TEST(ProsodyAnalysisSteps, TextsCollapseAndWordsAreCounted) {
    EXPECT_EQ(collapse_spaces("  one\t two\n\nthree "), "one two three");
    EXPECT_EQ(collapse_spaces(" \n "), "");
    // Two words from the first line and one from the second make 3; the end index is exclusive.
    const std::vector<AnalysisItem> items{{"one two", 0, 1}, {"three", 1, 2}};
    EXPECT_EQ(submitted_words(items, 0, 2), 3u);
}

TEST(ProsodyAnalysisSteps, WordsGoToTheLineHoldingTheirMidpoint) {
    // Reply times are relative to the clip, so the offset of 10 is added first: b runs 11.5 to
    // 12.0, its midpoint 11.75 lies in the first line, and c at 13.3 lies in the second. The word
    // at 12.5 falls between the lines and is dropped, as is the one without a start.
    const std::vector<AnalysisItem> items{{"a b", 10, 12}, {"c", 13, 14}};
    auto reply = parse_prosody_analysis(
        R"({"segments":[{"words":[)"
        R"({"text":"b","start":1.5,"end":2.0,"align_score":0.75,"visual":{"x":1}},)"
        R"({"text":"a","start":0.2,"end":0.8},)"
        R"({"text":"gap","start":2.4,"end":2.6,"prosody":{}},)"
        R"({"text":"untimed","end":3},)"
        R"({"text":"c","start":3.1,"end":3.5,"prosody":[1],"stress_match":true}]}]})");
    ASSERT_TRUE(reply) << reply.error().text();
    // The count covers the untimed word and the one in the gap too, though neither is placed
    // below.
    EXPECT_EQ(returned_words(*reply), 5u);
    const auto placed = distribute_words(*reply, items, 0, 2, 10.0);
    ASSERT_EQ(placed.size(), 2u);
    ASSERT_EQ(placed[0].size(), 2u);
    // Words come out by start time: the reply lists b before a.
    EXPECT_EQ(placed[0][0].text, "a");
    EXPECT_FALSE(placed[0][0].prosody_json);
    EXPECT_EQ(placed[0][0].confidence, 0.0f);
    EXPECT_EQ(placed[0][1].text, "b");
    EXPECT_DOUBLE_EQ(placed[0][1].start, 11.5);
    EXPECT_EQ(placed[0][1].confidence, 0.75f);
    // One of the four extra fields is enough to store an object with the four keys, absent ones as
    // null. The word a has none of them and so stores nothing.
    EXPECT_EQ(placed[0][1].prosody_json,
              R"({"prosody":null,"stress_match":null,"syllables":null,"visual":{"x":1}})");
    ASSERT_EQ(placed[1].size(), 1u);
    EXPECT_EQ(placed[1][0].prosody_json,
              R"({"prosody":[1],"stress_match":true,"syllables":null,"visual":null})");
}

TEST(ProsodyAnalysisSteps, NormalisationBoundsAreStoredWithSortedKeys) {
    // The energy pair comes first in the initialiser, then the pitch pair, each low before high.
    Normalization n{{0.1, 0.9}, {100, 300}};
    EXPECT_EQ(
        norm_bounds_json(n),
        R"({"energy_p_high":0.9,"energy_p_low":0.1,"pitch_p_high":300.0,"pitch_p_low":100.0})");
}

}  // namespace
}  // namespace vellumora::prosody
