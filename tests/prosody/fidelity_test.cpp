// The per-word prosody of a comparison, the stress verdict, and the comparison's figures.

#include "prosody/fidelity.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "prosody/compare_result.hpp"

namespace vellumora::prosody {
namespace {

// A failed parse is recorded as a non-fatal failure and an empty result comes back, so the calling
// test carries on with no segments instead of dereferencing an error. The error text is streamed
// after the check, so it is evaluated just when the parse has failed.
AnalysisResult analysis(std::string_view body) {
    auto r = parse_prosody_analysis(body);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : AnalysisResult{};
}

TEST(ProsodyFidelity, StressMatchFollowsRealisedMarksThenProminence) {
    struct Case {
        std::vector<ProsodySyllable> syllables;
        std::optional<bool> expected;
    };
    // The columns are text, prominence, target mark and realised mark. Equal prominence goes to
    // the later syllable: with 0.5 and 0.5 the peak is "b", so a target on "a" gives false and a
    // target on "b" gives true. No verdict comes from a single syllable, from a word without a
    // target, or from one with neither realised marks nor prominences.
    const Case cases[] = {
        {{{"a", std::nullopt, false, true}, {"b", std::nullopt, true, false}}, false},
        {{{"a", std::nullopt, true, true}, {"b", std::nullopt, false, false}}, true},
        {{{"a", 0.2f, true, false}, {"b", 0.9f, false, true}}, false},
        {{{"a", 0.5f, true, false}, {"b", 0.5f, false, false}}, false},
        {{{"a", 0.5f, false, false}, {"b", 0.5f, true, false}}, true},
        {{{"a", 0.5f, true, true}}, std::nullopt},
        {{{"a", 0.9f, false, false}, {"b", 0.1f, false, false}}, std::nullopt},
        {{{"a", std::nullopt, true, false}, {"b", std::nullopt, false, false}}, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(stress_match(cases[i].syllables), cases[i].expected) << "case " << i;
    }
}

TEST(ProsodyFidelity, WordsAreReshapedWithDefaultsForMistypedMembers) {
    // "no end" has a start but no end and is dropped, which leaves two words. Seconds become
    // milliseconds, 1.25 to 1250. The syllable 7 is no object but keeps its place as a default
    // syllable, while a visual that is an array counts as having no members.
    const auto words = fidelity_for_words(analysis(
        R"({"segments":[{"words":[)"
        R"({"text":"no end","start":0},)"
        R"({"text":"w","start":1.25,"end":1.5,"visual":{"contour":[1,"x",2.5,null,1e300],)"
        R"("pitch_norm":"high","energy_norm":-2},"syllables":[{"text":"a","prominence":0.35,)"
        R"("is_target":true},7]},)"
        R"({"text":"list","start":2,"end":3,"visual":[1,2]}]}]})"));
    ASSERT_EQ(words.size(), 2u);
    const auto f = build_prosody_fidelity(words, {});
    EXPECT_TRUE(f.available);
    EXPECT_EQ(
        *dump_compact(fidelity_json(f)),
        R"({"available":true,"reference_words":[{"text":"w","start_ms":1250.0,"end_ms":1500.0,)"
        R"("contour":[1.0,2.5,null],"pitch_norm":null,"energy_norm":-2.0,"syllables":[)"
        R"({"text":"a","prominence":0.35,"is_target":true,"is_realized":false},)"
        R"({"text":"","prominence":null,"is_target":false,"is_realized":false}],)"
        R"("stress_match":true},{"text":"list","start_ms":2000.0,"end_ms":3000.0,)"
        R"("contour":[],"pitch_norm":null,"energy_norm":null,"syllables":[],)"
        R"("stress_match":null}],"user_words":[]})");
}

TEST(ProsodyFidelity, AvailabilityDependsOnTheReferenceAlone) {
    const auto untimed = fidelity_for_words(analysis(R"({"segments":[{"words":[{"text":"a"}]}]})"));
    const auto timed =
        fidelity_for_words(analysis(R"({"segments":[{"words":[{"start":0,"end":1}]}]})"));
    // The untimed word is dropped on reshaping, so the reference is empty and a filled user side
    // does not make up for it.
    EXPECT_FALSE(build_prosody_fidelity(untimed, timed).available);
    EXPECT_TRUE(build_prosody_fidelity(timed, {}).available);
}

TEST(ProsodyCompareFigures, BreakdownAndMeanAccuracy) {
    const auto learner = analysis(
        R"({"segments":[{"words":[{"text":"a","phonemes":[{"accuracy":80},{"accuracy":90}]},)"
        R"({"text":"b","phonemes":[]},{"text":"c","phonemes":[{"accuracy":100}]}]}]})");
    // Word "b" has an empty phoneme list and is left out, so "c" moves up to index 1.
    const auto breakdown = phoneme_breakdown(learner);
    ASSERT_EQ(breakdown.size(), 2u);
    EXPECT_EQ(breakdown[1].text, "c");
    // The mean runs over phonemes, not words: (80 + 90 + 100) / 3 = 90, where averaging the word
    // means 85 and 100 would give 92.5.
    EXPECT_EQ(mean_accuracy(breakdown), 90.0f);
    EXPECT_EQ(mean_accuracy({}), std::nullopt);
    EXPECT_TRUE(phoneme_breakdown(analysis(R"({"segments":[{"words":[{"text":"a"}]}]})")).empty());
}

}  // namespace
}  // namespace vellumora::prosody
