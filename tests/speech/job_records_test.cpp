// The cloud job service's replies, read strictly, and what a status means for the poller.

#include "speech/job_records.hpp"

#include <gtest/gtest.h>

namespace vellumora::speech {
namespace {

// Reads a status reply with the transcript reader. A test that only cares whether the reply is
// accepted leaves out null, and the result then lands in a local that is dropped.
Result<JobStatus> transcript_status(std::string_view body, TranscriptResult* out = nullptr) {
    TranscriptResult local;
    TranscriptResult& r = out ? *out : local;
    return parse_job_status(body, [&](const JsonIn& in) { return read_transcript_result(in, r); });
}

Result<JobStatus> diarized_status(std::string_view body, DiarizedTranscriptResult& out) {
    return parse_job_status(body, [&](const JsonIn& in) { return read_diarized_result(in, out); });
}

TEST(JobSubmitted, OnlyTheIdIsRequired) {
    auto s = parse_job_submitted(R"({"id":"j1"})");
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->id, "j1");
    EXPECT_EQ(s->status, "");
    EXPECT_EQ(s->queue_position, std::nullopt);
    // The array form is read by position: id, status, queue position.
    s = parse_job_submitted(R"(["j2","queued",3])");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->queue_position, 3u);
    auto missing = parse_job_submitted(R"({"status":"queued"})");
    ASSERT_FALSE(missing);
    // Only the start is compared, as the message may go on after it.
    EXPECT_TRUE(missing.error().text().starts_with("missing field `id`")) << missing.error().text();
}

// Runs each reply through the parser alone, so a done reply with a null result passes here and is
// refused only by interpret_job_status. Unknown fields are skipped, the array form needs all four
// elements, and a field given twice is an error rather than the last one winning.
TEST(JobStatus, RepliesReadOrAreRefusedByTheRules) {
    const struct {
        const char* body;
        const char* error;  // prefix of the error, or nullptr when the reply reads
    } cases[] = {
        {"{}", nullptr},
        {"{\"status\":\"queued\",\"queue_position\":0}\n", nullptr},
        {R"({"status":"done","result":null})", nullptr},
        {R"({"status":"done","extra":{"nested":[1,{"x":null}]}})", nullptr},
        {R"(["running",null,null,null])", nullptr},
        {R"(["running"])", "invalid length 1, expected struct JobStatus with 4 elements"},
        {R"({"queue_position":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"queue_position":1.5})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"status":"a","status":"b"})", "duplicate field `status`"},
        {R"({"status":"done"} {"status":"done"})", "trailing characters"},
        {R"({"status":"done","result":{"segments":[{"text":null}]}})",
         "invalid type: null, expected a string"},
        {R"({"status":"failed","error":5})",
         "data did not match any variant of untagged enum JobError"},
        {R"({"status":"failed","error":{"message":5}})",
         "data did not match any variant of untagged enum JobError"},
    };
    for (const auto& c : cases) {
        auto r = transcript_status(c.body);
        if (!c.error) {
            // The streamed text is evaluated only when the check fails, so error() is not called
            // on a good reply.
            EXPECT_TRUE(r) << c.body << ": " << r.error().text();
        } else {
            // ASSERT leaves the whole test at once, which keeps error() below from being called on
            // a reply that was read.
            ASSERT_FALSE(r) << c.body;
            EXPECT_TRUE(r.error().text().starts_with(c.error))
                << c.body << ": " << r.error().text();
        }
    }
    // 128 levels of nesting are refused anywhere in the reply.
    std::string deep =
        R"({"status":"done","x":)" + std::string(127, '[') + std::string(127, ']') + "}";
    // The object is one level and the 127 arrays bring it to 128. The field x is unknown, so the
    // limit holds for skipped values too.
    EXPECT_FALSE(transcript_status(deep));
}

TEST(JobStatus, ResultsKeepTheirOptionalTimesAndLabels) {
    TranscriptResult t;
    ASSERT_TRUE(transcript_status(
        R"({"status":"done","result":{"segments":[{"start":1,"end":2.5,"text":"a"},{"end":3}]}})",
        &t));
    ASSERT_EQ(t.segments.size(), 2u);
    EXPECT_EQ(t.segments[0].start, 1.0);
    // An absent time stays empty instead of becoming 0, while absent text reads as an empty
    // string.
    EXPECT_EQ(t.segments[1].start, std::nullopt);
    EXPECT_EQ(t.segments[1].text, "");

    DiarizedTranscriptResult d;
    ASSERT_TRUE(diarized_status(
        R"({"status":"done","result":{"segments":[{"start":0,"end":1,"text":"x","speaker":"B"},{"start":1,"end":2,"text":"y","speaker":null}]}})",
        d));
    EXPECT_TRUE(d.speakers.empty());
    EXPECT_EQ(d.segments[0].speaker, "B");
    EXPECT_EQ(d.segments[1].speaker, std::nullopt);
    DiarizedTranscriptResult bad;
    // Leaving speakers out gives an empty list, as above, but an explicit null is refused.
    EXPECT_FALSE(diarized_status(R"({"status":"done","result":{"speakers":null}})", bad));
}

TEST(InterpretJobStatus, StatusWordsAreComparedExactly) {
    // Flattens both steps into one string. The prefix tells where it stopped: parse for an
    // unreadable reply, error for a status that cannot be acted on, failed for a job that the
    // service itself reports as failed.
    auto outcome = [](std::string_view body) -> std::string {
        auto s = transcript_status(body);
        if (!s) return "parse: " + s.error().text();
        auto o = interpret_job_status(CloudJobKind::Transcription, *s);
        if (!o) return "error: " + o.error().text();
        switch (o->kind) {
            case JobOutcome::Kind::Pending:
                return "pending " +
                       (o->queue_position ? std::to_string(*o->queue_position) : std::string("-"));
            case JobOutcome::Kind::Done:
                return "done";
            case JobOutcome::Kind::Failed:
                return "failed: " + o->message;
        }
        return "";
    };
    EXPECT_EQ(outcome(R"({"status":"queued","queue_position":0})"), "pending 0");
    EXPECT_EQ(outcome(R"({"status":"running"})"), "pending -");
    // An empty object counts as a result; a null or absent one, below, does not.
    EXPECT_EQ(outcome(R"({"status":"succeeded","result":{}})"), "done");
    EXPECT_EQ(outcome(R"({"status":"done"})"),
              "error: Cloud transcription job reported success but returned no result");
    EXPECT_EQ(outcome(R"({"status":"done","result":null})"),
              "error: Cloud transcription job reported success but returned no result");
    EXPECT_EQ(outcome(R"({"status":"Done","result":{}})"),
              "error: Cloud transcription job reported unknown status: Done");
    // A missing status reads as an empty string, so the message ends right after the colon and
    // blank.
    EXPECT_EQ(outcome("{}"), "error: Cloud transcription job reported unknown status: ");
    EXPECT_EQ(outcome(R"({"status":"failed","error":"GPU lost"})"), "failed: GPU lost");
    EXPECT_EQ(outcome(R"({"status":"error","error":{"type":"t","message":"bad audio"}})"),
              "failed: bad audio");
    // Without a usable message, whether the error has only a code, is empty or is absent, the
    // general text stands in.
    EXPECT_EQ(outcome(R"({"status":"failed","error":{"code":"E1"}})"),
              "failed: Cloud transcription failed");
    EXPECT_EQ(outcome(R"({"status":"failed","error":""})"), "failed: Cloud transcription failed");
    EXPECT_EQ(outcome(R"({"status":"failed"})"), "failed: Cloud transcription failed");
}

}  // namespace
}  // namespace vellumora::speech
