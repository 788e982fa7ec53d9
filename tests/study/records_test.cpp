// The records sentence study writes: a card's 27 keys, its segment list read strictly, and the
// mining and rating answers.

#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "srs/scheduler.hpp"
#include "study/assessment_records.hpp"
#include "study/records.hpp"

namespace vellumora::study {
namespace {

// Pins the exact JSON of the study records. A test fills a record, converts it to ordered_json and
// compares the compact text, which checks key order, nulls and number formatting in one go.
// Segment lists are also read back, where text that breaks the format gives no value at all
// instead of a partial list. This helper dereferences the dump unchecked, so it needs a value that
// can be dumped.
std::string written(const nlohmann::ordered_json& j) { return *dump_compact(j); }

TEST(SentenceCardRecord, ANeverRatedCardHasEveryKeyInOrder) {
    // Only the fields set here differ from the defaults, so the expected text also fixes those:
    // source manual, state New, status ready and kind shadowing.
    SentenceCardRow row;
    row.card_id = "sc_0000000000000001abcd";
    row.video_id = 4;
    row.subtitle_id = 9;
    row.text = "Hello.";
    row.start_ms = 1234;
    row.end_ms = 2500;
    row.created_at = 77;
    row.stability = 3.0f;  // stored but never sent
    nlohmann::ordered_json j = sentence_card_from_row(row);
    EXPECT_EQ(written(j),
              R"({"cardId":"sc_0000000000000001abcd","videoId":4,"mediaTitle":"","subtitleId":9,)"
              R"("text":"Hello.","startMs":1234,"endMs":2500,"source":"manual","lastScore":null,)"
              R"("learningState":"New","currentStepIndex":0,"dueAtMs":null,"clipAudioPath":null,)"
              R"("clipImagePath":null,"status":"ready","segments":null,"contextAudioPath":null,)"
              R"("contextText":null,"deckId":null,"deckName":null,"note":null,"tags":[],)"
              R"("intervalDays":0,"lastReviewMs":null,"suspendedAt":null,"createdAt":77,)"
              R"("cardKind":"shadowing"})");
    EXPECT_EQ(j.size(), 27u);

    // JSON has no NaN, so the score is sent as null, just like a missing one.
    row.last_score = std::numeric_limits<float>::quiet_NaN();
    j = sentence_card_from_row(row);
    EXPECT_EQ(written(j["lastScore"]), "null");
    // The float is written in its shortest form. Widened to double first, it would print as
    // 0.10000000149011612.
    row.last_score = 0.1f;
    j = sentence_card_from_row(row);
    EXPECT_EQ(written(j["lastScore"]), "0.1");
}

TEST(SubtitleSegments, ReadStrictlyOrNotAtAll) {
    // The quotes in the second text check that escaping survives both writing and reading.
    const std::vector<SubtitleSegment> list = {{1, "One", 1000, 2000},
                                               {2, "Two \"2\"", 2000, 2500}};
    auto text = write_subtitle_segments(list);
    ASSERT_TRUE(text);
    EXPECT_EQ(
        *text,
        R"([{"id":1,"text":"One","startMs":1000,"endMs":2000},{"id":2,"text":"Two \"2\"","startMs":2000,"endMs":2500}])");
    auto back = parse_subtitle_segments(*text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[1].text, "Two \"2\"");
    EXPECT_EQ((*back)[1].end_ms, 2500);

    // An empty list is valid and gives zero segments, unlike the unreadable texts below, which
    // give no value.
    EXPECT_EQ(parse_subtitle_segments(std::string("[]"))->size(), 0u);
    // A key the reader does not know is ignored.
    EXPECT_EQ(parse_subtitle_segments(
                  std::string(R"([{"id":1,"text":"a","startMs":0,"endMs":1,"speaker":"Ann"}])"))
                  ->size(),
              1u);
    // In order: a missing key, a time with a decimal point, a repeated key, text that is a number,
    // an id of 2^63 (one past the largest int64), two elements that are not objects, a root that
    // is not an array, and text that breaks off.
    const char* unreadable[] = {
        R"([{"id":1,"text":"a","startMs":0}])",
        R"([{"id":1,"text":"a","startMs":1500.0,"endMs":2000}])",
        R"([{"id":1,"id":2,"text":"a","startMs":0,"endMs":1}])",
        R"([{"id":1,"text":5,"startMs":0,"endMs":1}])",
        R"([{"id":9223372036854775808,"text":"a","startMs":0,"endMs":1}])",
        R"(["a"])",
        R"([null])",
        R"({"id":1})",
        "[",
    };
    for (const char* t : unreadable) EXPECT_FALSE(parse_subtitle_segments(std::string(t))) << t;
    EXPECT_FALSE(parse_subtitle_segments(std::nullopt));

    SentenceCardRow row;
    // An unreadable segment list does not stop the card from being sent; it goes out with segments
    // as null.
    row.segments_json = R"([{"id":1,"text":"a","startMs":0}])";
    nlohmann::ordered_json j = sentence_card_from_row(row);
    EXPECT_TRUE(j["segments"].is_null());
}

TEST(StudyAnswers, RatingAndMiningShapes) {
    nlohmann::ordered_json rated = srs::SrsState{"Learning", 1, 600'000};
    EXPECT_EQ(written(rated),
              R"({"learningState":"Learning","currentStepIndex":1,"dueAtMs":600000})");
    // A result with nothing mined still sends all its keys: an empty array for the cards and null
    // for the audio path.
    SentenceMineResult r;
    r.context_text = "a b";
    nlohmann::ordered_json mined = r;
    EXPECT_EQ(written(mined), R"({"cards":[],"contextAudioPath":null,"contextText":"a b"})");
}

TEST(AssessmentRecords, ShapesTheServiceAndThePageRead) {
    // Only the reference text is supplied; the other values are the record's defaults.
    nlohmann::ordered_json params = AssessmentParams{"Hi"};
    EXPECT_EQ(written(params),
              R"({"ReferenceText":"Hi","GradingSystem":"HundredMark","Granularity":"Phoneme",)"
              R"("Dimension":"Comprehensive","EnableMiscue":true,"PhonemeAlphabet":"IPA"})");

    PronunciationResult mock;
    mock.id = 7;
    mock.status = "Mock";
    // raw is a plain json, which sorts its keys, so b comes before mock and a before z, while the
    // record around it keeps its declared order.
    mock.raw = nlohmann::json::parse(R"({"mock":true,"b":{"z":1,"a":2}})");
    nlohmann::ordered_json m = mock;
    EXPECT_EQ(
        written(m),
        R"({"id":7,"accuracy_score":null,"fluency_score":null,"completeness_score":null,)"
        R"("pron_score":null,"display_text":null,"status":"Mock","raw":{"b":{"a":2,"z":1},"mock":true}})");

    SrsAssessment a;
    a.pron_score = 89.9f;
    // Infinity has no JSON form either and becomes null, while 89.9f above keeps its short form.
    a.prosody_score = std::numeric_limits<float>::infinity();
    a.status = "Success";
    a.suggested_rating = "Good";
    nlohmann::ordered_json j = a;
    EXPECT_EQ(
        written(j),
        R"({"pronScore":89.9,"accuracyScore":null,"fluencyScore":null,"completenessScore":null,)"
        R"("prosodyScore":null,"status":"Success","suggestedRating":"Good","rawJson":null})");
}

}  // namespace
}  // namespace vellumora::study
