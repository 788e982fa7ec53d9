// The strict reading of the service's analyses and comparison results, and the two written
// forms (direct text in field order, the stored document with sorted keys).

#include "prosody/records.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "prosody/compare_result.hpp"

namespace vellumora::prosody {
namespace {

// The callback fills the outcome in place while the text is read. TRY hands a failure on as the
// result, so a half-filled outcome does not reach the test.
Result<CompareOutcome> read_outcome(std::string_view text) {
    CompareOutcome out;
    TRY(read_json_text(text, [&](const JsonIn& in) { return read_compare_outcome(in, out); }));
    return out;
}

TEST(ProsodyRecords, AnalysisRepliesAreReadStrictly) {
    struct Case {
        std::string body;
        std::string error_start;  // "" when the reply reads
    };
    // Absent and null are different things here: a missing word text or phoneme list takes its
    // default, but an explicit null for it is refused, while normalization accepts null. Once
    // normalization is given, its parts are required. Unknown members are skipped, yet they still
    // count for nesting: the object and 127 arrays make 128 levels, which reaches the recursion
    // limit.
    const Case cases[] = {
        {"{}", ""},
        {" \n{}\t", ""},
        {"{} x", "trailing characters"},
        {R"({"normalization":null})", ""},
        {R"({"normalization":{"font_size":{"p_low":0,"p_high":1}}})", "missing field `color`"},
        {R"({"normalization":{"font_size":{"p_low":0},"color":{"p_low":0,"p_high":1}}})",
         "missing field `p_high`"},
        {R"({"segments":[{"words":[{"phonemes":[{"candidates":[{"confidence":1}]}]}]}]})",
         "missing field `ipa`"},
        {R"({"segments":[{"words":[{"phonemes":[{"accuracy":null}]}]}]})", "invalid type: null"},
        {R"({"segments":[{"words":[{"text":null}]}]})", "invalid type: null"},
        {R"({"segments":[{"words":[{"phonemes":null}]}]})", "invalid type: null"},
        {R"({"segments":[{"words":[{"phonemes":[{"char_start":1.5}]}]}]})", "invalid type"},
        {R"({"segments":[{"words":[{"text":"a","text":"b"}]}]})", "duplicate field `text`"},
        {R"({"segments":[{"words":[{"unknown":[1,2,3],"prosody":null}]}]})", ""},
        {"{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}", "recursion limit"},
    };
    for (const auto& c : cases) {
        auto r = parse_prosody_analysis(c.body);
        if (c.error_start.empty()) {
            EXPECT_TRUE(r) << c.body << ": " << r.error().text();
        } else {
            ASSERT_FALSE(r) << c.body;
            // Searching backwards from position 0 can match at the very start alone, so this is a
            // prefix test. The rest of the message is left open and shown on failure.
            EXPECT_EQ(r.error().text().rfind(c.error_start, 0), 0u)
                << c.body << ": " << r.error().text();
        }
    }
}

TEST(ProsodyRecords, WordValuesKeepTheirKindsAndPassThroughValuesStayWhole) {
    // The integer 3 is read as 3.0 for the start time, and char_start is signed, so -2 is kept as
    // it is.
    auto r = parse_prosody_analysis(
        R"({"segments":[{"words":[{"start":3,"end":4.5,"prosody":{"a":[1,null,{"b":2.5}]},)"
        R"("phonemes":[{"expected_ipa":"a","char_start":-2,"tip":null,"candidates":[{"ipa":"b"}]}]}]}],)"
        R"("normalization":{"font_size":{"p_low":1,"p_high":2},"color":{"p_low":3,"p_high":4}}})");
    ASSERT_TRUE(r) << r.error().text();
    const auto& w = r->segments.at(0).words.at(0);
    EXPECT_EQ(w.start, 3.0);
    // The prosody value is compared as a JSON tree, so its inner null and nested object must
    // survive. The absent visual becomes a JSON null, whereas an absent accuracy or confidence
    // becomes 0.0 and a null tip becomes an empty optional.
    EXPECT_EQ(w.prosody, Json::parse(R"({"a":[1,null,{"b":2.5}]})"));
    EXPECT_TRUE(w.visual.is_null());
    EXPECT_EQ(w.phonemes.at(0).char_start, -2);
    EXPECT_EQ(w.phonemes.at(0).accuracy, 0.0);
    EXPECT_FALSE(w.phonemes.at(0).tip);
    EXPECT_EQ(w.phonemes.at(0).candidates.at(0).confidence, 0.0);
    EXPECT_EQ(r->normalization->color.p_high, 4.0);
}

TEST(ProsodyRecords, ReportsAreReadAndWrittenBack) {
    // The status is the one member the report must have, and an explicit null for dimensions is
    // refused although leaving them out gives an empty object.
    auto missing = read_outcome(R"({"comparison":{}})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text().rfind("missing field `status`", 0), 0u)
        << missing.error().text();
    EXPECT_FALSE(read_outcome(R"({"comparison":{"status":"ok","dimensions":null}})"));

    auto plain = read_outcome(R"({"comparison":{"status":"ok"}})");
    ASSERT_TRUE(plain) << plain.error().text();
    // Unset optional members are written as null, except completeness_factor, whose key is left
    // out altogether until it has a value.
    EXPECT_EQ(*dump_compact(report_json(plain->comparison)),
              R"({"status":"ok","reason":null,"overall":null,"dimensions":{},"findings":[]})");

    // Dimensions are a map with free keys, so a repeated "pitch" is no error and the later score 2
    // replaces the first. That differs from a repeated record field such as a word's text, which
    // is refused. The keys of the passed-through detail come out sorted, "a" before "z".
    auto full = read_outcome(
        R"({"comparison":{"status":"ok","completeness_factor":0.5,"overall":85,)"
        R"("dimensions":{"pitch":{"score":1,"detail":null},"pitch":{"score":2,"detail":{"z":1,"a":2}}},)"
        R"("findings":[{"dimension":"pitch","ref_value":{"k":1}}]}})");
    ASSERT_TRUE(full) << full.error().text();
    EXPECT_EQ(
        *dump_compact(report_json(full->comparison)),
        R"({"status":"ok","reason":null,"overall":85.0,"completeness_factor":0.5,)"
        R"("dimensions":{"pitch":{"score":2.0,"n_compared":0,"n_issues":0,"detail":{"a":2,"z":1}}},)"
        R"("findings":[{"word_index_ref":null,"word_text":"","dimension":"pitch","severity":"",)"
        R"("ref_value":{"k":1},"learner_value":null,"message_key":"","tip":null}]})");
}

TEST(ProsodyRecords, BreakdownKeepsFieldOrderInAnswersAndSortsKeysInTheStoredRecord) {
    // The members not set here, such as char_end and tip, appear as null in both forms, so a
    // reader of either finds the same keys.
    PhonemeScore p;
    p.expected_ipa = "a";
    p.accuracy = 80;
    p.candidates = {{"b", 0.5}};
    p.char_start = 0;
    const std::vector<PhonemeBreakdownWord> words{{"hi", {p}, std::nullopt, 0.25}};
    // These comparisons are on text, not on parsed JSON, because two objects that differ in key
    // order would compare equal once parsed.
    EXPECT_EQ(*dump_compact(breakdown_json(words)),
              R"([{"text":"hi","phonemes":[{"expected_ipa":"a","accuracy":80.0,)"
              R"("candidates":[{"ipa":"b","confidence":0.5}],"char_start":0,"char_end":null,)"
              R"("worse_than_ref":null,"tip":null,"vs_ref":null}],"expected_word":null,)"
              R"("align_confidence":0.25}])");
    CompareReport report;
    report.status = "ok";
    // Sorting reaches down to the candidates, where "confidence" now precedes "ipa". The record
    // also gains a "source" member, which tells a stored comparison from other raw replies.
    const auto raw = *dump_compact(comparison_attempt_raw_json(words, report));
    EXPECT_EQ(
        raw,
        R"({"phoneme_breakdown":[{"align_confidence":0.25,"expected_word":null,"phonemes":)"
        R"([{"accuracy":80.0,"candidates":[{"confidence":0.5,"ipa":"b"}],"char_end":null,)"
        R"("char_start":0,"expected_ipa":"a","tip":null,"vs_ref":null,"worse_than_ref":null}],)"
        R"("text":"hi"}],"report":{"dimensions":{},"findings":[],"overall":null,)"
        R"("reason":null,"status":"ok"},"source":"prosody_compare"})");
}

TEST(ProsodyRecords, PitchComparisonIsWrittenInFieldOrder) {
    PitchComparison c;
    c.ref_peaks = {0.35f};
    c.user_peaks = {1.0f};
    // The NaN frame is written as null and keeps its slot, so later frames stay at their right
    // time of index × 10 ms.
    c.reference.semitones = {-1.0f, std::numeric_limits<float>::quiet_NaN()};
    c.similarity = 0;
    c.timing = 85;
    c.ref_ms = 2000;
    c.user_ms = 2300;
    // Floats are written in their short form: 0.35f widened to a double would print as
    // 0.3499999940395355. The untouched user side still carries its default frame length and range
    // with an empty contour. Key styles differ by level, camel case outside and snake case inside
    // the contours, and a reader depends on both.
    EXPECT_EQ(
        *dump_compact(pitch_comparison_json(c)),
        R"({"refPeaks":[0.35],"userPeaks":[1.0],"pitch":{"reference":{"frame_ms":10.0,)"
        R"("semitones":[-1.0,null],"min_semi":-12.0,"max_semi":12.0},"user":{"frame_ms":10.0,)"
        R"("semitones":[],"min_semi":-12.0,"max_semi":12.0},"similarity":0.0},"timing":85.0,)"
        R"("refMs":2000,"userMs":2300})");
}

}  // namespace
}  // namespace vellumora::prosody
