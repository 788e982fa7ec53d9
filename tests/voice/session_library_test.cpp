// Registering a saved conversation: the recording's duration, the study note and the words it
// proposes.

#include "voice/session_library.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "voice/recordings.hpp"

namespace vellumora::voice {
namespace {

namespace fs = std::filesystem;

TEST(SessionWavDuration, IsFramesOverRateAndAMissingFileIsNamed) {
    testing::TempDir dir;
    const fs::path path = dir.path() / "20250131_174502_combined.wav";
    // 8000 samples must come back as 0.5 seconds, so the recording is written at 16000 samples per
    // second.
    ASSERT_TRUE(write_session_recordings(std::vector<float>(8000, 0.1f), path));
    auto seconds = wav_duration_seconds(path);
    ASSERT_TRUE(seconds) << seconds.error().text();
    EXPECT_DOUBLE_EQ(*seconds, 0.5);

    const fs::path missing = dir.path() / "none_combined.wav";
    auto r = wav_duration_seconds(missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "WAV open " + missing.string() + ": No such file or directory");

    // A file that exists but holds no audio fails under the same prefix as a missing one. Just the
    // prefix is checked, which leaves the wording of the reason free.
    testing::write_file(dir.path() / "junk.wav", "not audio at all");
    auto junk = wav_duration_seconds(dir.path() / "junk.wav");
    ASSERT_FALSE(junk);
    EXPECT_TRUE(junk.error().text().starts_with("WAV open ")) << junk.error().text();
}

TEST(CueCandidateWords, TakesUpToThreeStudyWordsInOrder) {
    // Words are lower-cased and stripped of outer punctuation, while inner apostrophes and hyphens
    // stay. Common words, numbers and repeats are dropped before the limit of three applies:
    // "the", "in" and "was" take no place, so "absolutely" still gets in and "wonderful" does not.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"The weather in Barcelona was absolutely wonderful, really!",
         {"weather", "barcelona", "absolutely"}},
        {"(2024) it's a well-known, WELL-KNOWN fact", {"it's", "well-known", "fact"}},
        {"Cats cats CATS", {"cats"}},
        {"I think you should go", {}},
        {"Supercalifragilisticexpialidocious words", {"words"}},  // 34 characters is too long
        {"Größere Häuser", {"größere", "häuser"}},
    };
    for (const auto& [cue, want] : cases) EXPECT_EQ(cue_candidate_words(cue), want) << cue;
}

TEST(IeltsReport, ListsTheSectionsInOrderWithTheMeasurementsLast) {
    // Three bands are left unset and appear as 5, the value the report shows for them. A whole
    // band prints without decimals, 7 rather than 7.0, while 6.5 keeps its half.
    VoiceEvalResult e;
    e.overall_band = 7;
    e.overall_feedback = "Clear.";
    e.fluency_band = 6.5f;
    e.fluency_feedback = "F.";
    e.lexical_feedback = "L.";
    e.grammar_feedback = "G.";
    e.pronunciation_feedback = "P.";
    const std::string bare = ielts_report_text(e);
    EXPECT_EQ(bare,
              "# IELTS Speaking Evaluation\n\n## Overall — Band 7\nClear.\n\n"
              "## Fluency & Coherence — Band 6.5\nF.\n\n## Lexical Resource — Band 5\nL.\n\n"
              "## Grammatical Range and Accuracy — Band 5\nG.\n\n## Pronunciation — Band 5\nP.\n");

    // The values are chosen for their rounding: 131.6 becomes 132 and 640.4 becomes 640. 58.25 is
    // exact in binary, so it is a true tie and goes to the even digit, 58.2.
    e.acoustic = AcousticFeatures{131.6f, 2, 640.4f, 3, 58.25f, 128};
    EXPECT_EQ(ielts_report_text(e),
              bare + "\n### Acoustic measurements\n- Speech rate: 132 wpm\n- Long pauses (>1.5s): "
                     "2\n- Average pause: 640 ms\n- Fillers (um/uh/er): 3\n- Speaking time: 58.2s "
                     "· 128 words\n");
}

}  // namespace
}  // namespace vellumora::voice
