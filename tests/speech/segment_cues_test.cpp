// Repeated segments dropped between recognition and the store.

#include "speech/segment_cues.hpp"

#include <gtest/gtest.h>

namespace vellumora::speech {
namespace {

using subtitles::GeneratedCue;

// Passes short lists of cues through the repeat filter and compares the texts that survive, after
// checking the text folding on its own. A cue is dropped when its folded text equals that of the
// last kept cue and their times nearly coincide; the speaker plays no part.
std::vector<std::string> kept_texts(std::vector<GeneratedCue> in) {
    std::vector<std::string> out;
    for (const auto& c : segments_to_cues(std::move(in))) out.push_back(c.text);
    return out;
}

GeneratedCue cue(std::string text, double start, double end,
                 std::optional<std::string> speaker = std::nullopt) {
    return GeneratedCue{std::move(text), std::move(speaker), start, end};
}

TEST(NormalizeCueText, FoldsCaseAsciiPunctuationAndSpacing) {
    EXPECT_EQ(normalize_cue_text("  Hello,   WORLD! "), "hello world");
    EXPECT_EQ(normalize_cue_text("Don't."), "dont");
    // Folding reaches letters beyond ASCII but not punctuation: the capital É becomes small, while
    // the inverted question mark stays.
    EXPECT_EQ(normalize_cue_text("\u00BFQu\u00C9?"), "\u00BFqu\u00E9");
    EXPECT_EQ(normalize_cue_text("\u039F\u0394\u039F\u03A3"),
              "\u03BF\u03B4\u03BF\u03C2");  // final sigma
    EXPECT_EQ(normalize_cue_text("a\u3000b"), "a b");
}

TEST(SegmentsToCues, DropsOnlyARepeatOfTheLastKeptCue) {
    // Starts 30 ms apart make a repeat, and 50 ms apart do not. Beyond that the overlap decides:
    // 0.5 s shared by cues of 2 and 1.5 s keeps both, 1.5 s shared by two cues of 2 s drops the
    // second. In A B A the last cue is compared with B alone, so it stays although it overlaps the
    // first A.
    const struct {
        const char* name;
        std::vector<GeneratedCue> in;
        std::vector<std::string> kept;
    } cases[] = {
        {"empty", {}, {}},
        {"one", {cue("a", 0, 1)}, {"a"}},
        {"close starts",
         {cue("Hello, there!", 1.0, 2.0), cue("hello   there", 1.030, 2.5)},
         {"Hello, there!"}},
        {"50 ms apart", {cue("x", 1.0, 1.01), cue("x", 1.050, 1.2)}, {"x", "x"}},
        {"small overlap", {cue("x", 0.0, 2.0), cue("x", 1.5, 3.0)}, {"x", "x"}},
        {"large overlap", {cue("x", 0.0, 2.0), cue("x", 0.5, 2.5)}, {"x"}},
        {"A B A", {cue("A", 0.0, 2.0), cue("B", 2.0, 3.0), cue("A", 0.5, 2.5)}, {"A", "B", "A"}},
        {"ascii punctuation and case",
         {cue("It's done.", 0, 1), cue("its DONE", 0.01, 1)},
         {"It's done."}},
        {"non-ascii punctuation",
         {cue("\u00BFQu\u00E9?", 0, 1), cue("Qu\u00E9", 0.01, 1)},
         {"\u00BFQu\u00E9?", "Qu\u00E9"}},
        {"zero length far", {cue("z", 0, 1), cue("z", 0.6, 0.6)}, {"z", "z"}},
        {"zero length close", {cue("z", 0, 1), cue("z", 0.04, 0.04)}, {"z"}},
        {"speakers ignored", {cue("same", 1, 2, "A"), cue("same", 1, 2, "B")}, {"same"}},
    };
    for (const auto& c : cases) EXPECT_EQ(kept_texts(c.in), c.kept) << c.name;
}

TEST(SegmentsToCues, KeptCuesAreUnchanged) {
    // The starts lie 6.6 ms apart, so the second cue goes. Its later end of 2.0 must not stretch
    // the kept cue, whose spaces and unrounded start also stay.
    auto out = segments_to_cues({cue(" Hi ", 0.1234, 0.9, "S"), cue("hi", 0.13, 2.0)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, " Hi ");
    EXPECT_EQ(out[0].speaker, "S");
    EXPECT_DOUBLE_EQ(out[0].start_time, 0.1234);
    EXPECT_DOUBLE_EQ(out[0].end_time, 0.9);
}

}  // namespace
}  // namespace vellumora::speech
