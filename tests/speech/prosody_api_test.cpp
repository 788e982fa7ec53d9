// The cloud job client against the fake job service on 127.0.0.1: the upload and its refusals,
// the wait loop's retries, deadline, queue lines and cancellation, and the error texts.

#include "speech/prosody_api.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "fakes/cloud_proxy.hpp"

namespace vellumora::speech {
namespace {

using testing::FakeCloudProxy;
using testing::Reply;

// Runs the job client against a local fake HTTP service, while the wait loop's clock, pauses and
// output lines go to hooks kept in the fixture. Replies are scripted on the proxy first, the
// upload then yields a job id, and the wait polls with that id until the parse callback fills the
// shared result or an error ends it. A fake pause moves the fake clock, so minutes of waiting cost
// no real time. The captured lines add up over several waits, which is why tests that check the
// lines of a later wait clear them first.
class JobClient : public ::testing::Test {
  protected:
    // The client must trim all three extra slashes: the upload test compares its base with the
    // plain service URL.
    JobClient() : client(prosody_api_client(proxy.job_service_url() + "///", "tok")) {
        hooks.now = [this] { return clock; };
        // Nothing blocks here: the requested pause is added to the clock that now returns, so a
        // deadline draws nearer by just what the loop asked for.
        hooks.sleep = [this](std::chrono::milliseconds d) {
            clock += d;
            ++sleeps;
        };
        hooks.line = [this](const std::string& l) { lines.push_back(l); };
    }
    // Hands over the hooks as they stand at the call, so a test can swap hooks.sleep before it
    // waits.
    Result<void> wait(const std::string& id, CloudJobKind kind = CloudJobKind::Transcription,
                      const std::atomic<bool>* cancel = nullptr) {
        return poll_cloud_job(
            client, kind, id, "[Cloud] transcribing chunk 1/1", cancel,
            [&](const JsonIn& in) {
                // Emptied first because the fixture outlives a single wait; segments of an earlier
                // job must not show up in a later one.
                result = {};
                return read_transcript_result(in, result);
            },
            hooks);
    }
    // Uploads one job and waits for it.
    Result<void> run_job(std::vector<Reply> statuses) {
        // Scripted before the upload so that the first poll already meets these replies.
        proxy.job_status_replies("transcriptions", std::move(statuses));
        auto submitted =
            submit_cloud_job(client, CloudJobKind::Transcription, {{"language", "en"}});
        // A refused upload comes back as the same kind of error as a failed wait, and no poll is
        // made.
        if (!submitted) return std::unexpected(submitted.error());
        return wait(submitted->id);
    }
    static Reply status(int code, std::string body = "") {
        return Reply{.status = code, .body = std::move(body)};
    }

    // Declared before client, whose initialiser asks the proxy for its URL; members are built in
    // the order of declaration.
    FakeCloudProxy proxy;
    CloudJobClient client;
    JobWaitHooks hooks;
    std::chrono::steady_clock::time_point clock{};
    int sleeps = 0;
    std::vector<std::string> lines;
    TranscriptResult result;
};

TEST_F(JobClient, UploadsTheFormWithTheBearerTokenAndWaitsForTheResult) {
    EXPECT_EQ(client.base, proxy.job_service_url());
    Form form;
    // The explicit length of 10 keeps the two zero bytes; built from the literal alone, the string
    // would end after RIFF.
    form.push_back({"file", std::string("RIFF\0\0data", 10), "audio.wav", "audio/wav"});
    form.push_back({"whisper_model", "base", std::nullopt, std::nullopt});
    form.push_back({"language", "de", std::nullopt, std::nullopt});
    proxy.job_status_replies(
        "transcriptions",
        {Reply{.body = R"({"status":"queued","queue_position":0})"},
         Reply{.body = R"({"status":"queued","queue_position":0})"},
         Reply{.body = R"({"status":"running"})"}, Reply{.body = R"({"status":"running"})"},
         Reply{
             .body =
                 R"({"status":"done","result":{"segments":[{"start":1,"end":2,"text":"hi"}]}})"}});
    auto submitted = submit_cloud_job(client, CloudJobKind::Transcription, form);
    ASSERT_TRUE(submitted) << submitted.error().text();
    EXPECT_EQ(submitted->id, "transcriptions-1");
    ASSERT_TRUE(wait(submitted->id));
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_EQ(result.segments[0].text, "hi");
    // Five polls give two lines, since a status that repeats is not printed again. The service
    // counts the queue from 0 and the line from 1, so position 0 reads as 1.
    EXPECT_EQ(lines, (std::vector<std::string>{"[Cloud] queued (position 1)",
                                               "[Cloud] transcribing chunk 1/1"}));
    // Pauses fall between polls: five answers leave four gaps, with no pause before the first poll
    // or after the last.
    EXPECT_EQ(sleeps, 4);

    const auto uploads = proxy.job_uploads("transcriptions");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].path, "/prosody/v1/transcriptions");
    EXPECT_EQ(uploads[0].header("authorization"), "Bearer tok");
    EXPECT_TRUE(uploads[0].header("content-type").starts_with("multipart/form-data; boundary="));
    const std::string& body = uploads[0].body;
    const auto file = body.find(
        "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\nContent-Type: "
        "audio/wav\r\n\r\n");
    const auto model = body.find("name=\"whisper_model\"\r\n\r\nbase\r\n");
    const auto lang = body.find("name=\"language\"\r\n\r\nde\r\n");
    ASSERT_NE(file, std::string::npos);
    // Searching for all ten bytes shows that the zero bytes passed through the multipart body
    // uncut.
    EXPECT_NE(body.find(std::string("RIFF\0\0data", 10)), std::string::npos);
    EXPECT_LT(file, model);
    EXPECT_LT(model, lang);
    const auto polls = proxy.job_polls("transcriptions");
    ASSERT_EQ(polls.size(), 5u);
    // A poll goes to the upload path followed by the id that the upload returned.
    EXPECT_EQ(polls[0].path, "/prosody/v1/transcriptions/transcriptions-1");
    EXPECT_EQ(polls[0].header("authorization"), "Bearer tok");
}

TEST_F(JobClient, RefusedUploadsNameTheTrouble) {
    const std::string long_body(300, 'e');
    // The 422 rows show how the message is chosen: error.message first, then detail, then the
    // trimmed raw body. The 500 row loses 60 of its 300 characters and gains an ellipsis, while
    // the 409 row with exactly 240 stays whole. The last row is an accepted upload without an id;
    // its JSON is 19 characters long, so the parse error points at column 19, the closing brace.
    const struct {
        Reply reply;
        std::string text;
    } cases[] = {
        {status(404),
         "Cloud transcription service is unavailable (starting up or not yet deployed) — try again "
         "in a minute"},
        {status(413), "Audio file is too large for cloud transcription"},
        {status(422, R"({"detail":"x"})"), "Cloud transcription rejected the audio: x"},
        {status(422, R"({"error":{"message":"too quiet"},"detail":"y"})"),
         "Cloud transcription rejected the audio: too quiet"},
        {status(422, "  not json  "), "Cloud transcription rejected the audio: not json"},
        {status(429), "Cloud transcription is busy — try again in a minute"},
        {status(503), "Cloud transcription is not configured on the server"},
        {status(500, long_body),
         "transcriptions API 500 Internal Server Error: " + std::string(240, 'e') + "…"},
        {status(409, std::string(240, 'f')),
         "transcriptions API 409 Conflict: " + std::string(240, 'f')},
        {Reply{.body = R"({"status":"queued"})"},
         "Cloud transcription submit parse: missing field `id` at line 1 column 19"},
    };
    for (const auto& c : cases) {
        proxy.job_upload_replies("transcriptions", {c.reply});
        auto r = submit_cloud_job(client, CloudJobKind::Transcription, {});
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.text);
    }
    EXPECT_EQ(proxy.job_uploads("transcriptions").size(), std::size(cases));  // never retried

    // Relies on nothing listening on this port. The failed connection must be reported under the
    // diarization name and without the base URL in the text.
    const auto dead = prosody_api_client("http://127.0.0.1:1", "tok");
    auto r = submit_cloud_job(dead, CloudJobKind::Diarization, {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("Cloud diarization request: ")) << r.error().text();
    EXPECT_EQ(r.error().text().find(dead.base), std::string::npos) << r.error().text();
}

// A refused job's body reaches standard error cut short and without the learner's token or any
// bearer credential, on the upload and on the poll alike.
TEST_F(JobClient, RefusalBodiesAreLoggedCutAndWithoutSecrets) {
    // Both secrets stand at the front, ahead of the filler, where a cut that keeps the beginning
    // would not hide them.
    const std::string body = "{\"echo\":\"Authorization: Bearer sk-secret-1\",\"t\":\"tok\"}" +
                             std::string(100'000, 'x');
    ::testing::internal::CaptureStderr();
    // A 400 on the poll is final, so this wait ends after one answer.
    EXPECT_FALSE(run_job({status(400, body)}));
    // Scripted only now, because the upload inside run_job had to be accepted for its poll to take
    // place.
    proxy.job_upload_replies("transcriptions", {status(500, body)});
    EXPECT_FALSE(submit_cloud_job(client, CloudJobKind::Transcription, {}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[transcriptions submit] 500"), std::string::npos) << err.substr(0, 400);
    EXPECT_NE(err.find("[transcriptions poll] 400"), std::string::npos) << err.substr(0, 400);
    EXPECT_LT(err.size(), 2000u);
    EXPECT_EQ(err.find("sk-secret-1"), std::string::npos) << err;
    // The search is for the bare three letters, so even a log line with the word token in it would
    // fail here.
    EXPECT_EQ(err.find("tok"), std::string::npos) << err;
}

TEST_F(JobClient, SixteenTransientFailuresInARowLoseContact) {
    // Fifteen retries are allowed, so the sixteenth failure in a row is the one that ends the
    // wait.
    std::vector<Reply> statuses(16, status(502, R"({"detail":"bad gateway"})"));
    auto r = run_job(statuses);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "Cloud transcription lost contact with the server (transcriptions poll API 502: bad "
              "gateway) — the job may still be running; try again in a moment");
    // The last failure becomes the returned error and prints no retry line, hence 15 lines for 16
    // polls.
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines.front(), "[Cloud] lost contact, retrying (1/15)");
    EXPECT_EQ(lines.back(), "[Cloud] lost contact, retrying (15/15)");
    EXPECT_EQ(proxy.job_polls("transcriptions").size(), 16u);

    // One good answer in between starts the count again.
    lines.clear();
    std::vector<Reply> mixed(15, status(503));
    mixed.push_back(Reply{.body = R"({"status":"running"})"});
    // A 404 with a blank body counts as a passing fault, whereas one with content means that the
    // job is gone.
    mixed.insert(mixed.end(), 15, status(404, "  "));
    mixed.push_back(Reply{.body = R"({"status":"done","result":{}})"});
    ASSERT_TRUE(run_job(mixed));
    // Indexes 0 to 14 hold the first run of retries, 15 the running line and 16 the first retry of
    // the new count.
    EXPECT_EQ(lines[14], "[Cloud] lost contact, retrying (15/15)");
    EXPECT_EQ(lines[15], "[Cloud] transcribing chunk 1/1");
    EXPECT_EQ(lines[16], "[Cloud] lost contact, retrying (1/15)");
}

TEST_F(JobClient, PollFailuresThatEndTheWait) {
    // None of these replies is retried. Status words are matched with their case, so Done is
    // unknown although done is a success. A failed job passes on the service's own message
    // unchanged and falls back to a general text when there is none.
    const struct {
        Reply reply;
        std::string text;
    } cases[] = {
        {status(404, "{}"), "Cloud transcription job expired or was lost — please try again"},
        {status(400, R"({"error":{"message":"bad id"}})"), "transcriptions poll API 400: bad id"},
        {Reply{.body = R"({"status":"Done","result":{}})"},
         "Cloud transcription job reported unknown status: Done"},
        {Reply{.body = R"({"status":"done"})"},
         "Cloud transcription job reported success but returned no result"},
        {Reply{.body = R"({"status":"failed","error":{"message":"no speech"}})"}, "no speech"},
        {Reply{.body = R"({"status":"failed"})"}, "Cloud transcription failed"},
    };
    for (const auto& c : cases) {
        auto r = run_job({c.reply});
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.text);
    }
    // A reply that does not parse is retried.
    lines.clear();
    ASSERT_TRUE(
        run_job({Reply{.body = "{oops"}, Reply{.body = R"({"status":"done","result":{}})"}}));
    // The retry line stands alone because a done answer prints nothing.
    EXPECT_EQ(lines, std::vector<std::string>{"[Cloud] lost contact, retrying (1/15)"});
}

TEST_F(JobClient, TheDeadlineAndTheCancelFlagEndTheWait) {
    // One reply is scripted, yet the polls of both waits below need to be answered with running.
    proxy.job_status_replies("transcriptions", {Reply{.body = R"({"status":"running"})"}});
    auto submitted = submit_cloud_job(client, CloudJobKind::Transcription, {});
    ASSERT_TRUE(submitted);
    // Each pause is asked for two seconds; the clock here jumps ten minutes at a time.
    std::vector<std::chrono::milliseconds> pauses;
    hooks.sleep = [&](std::chrono::milliseconds d) {
        pauses.push_back(d);
        clock += std::chrono::minutes(10);
    };
    auto r = wait(submitted->id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "Cloud transcription timed out — the job is still running on the server");
    // Polls go out at 0, 10 and 20 minutes; the third pause brings the clock to 30, and the wait
    // ends without a fourth poll.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, std::chrono::seconds(2)));
    EXPECT_EQ(proxy.job_polls("transcriptions").size(), 3u);
    EXPECT_EQ(lines.size(), 1u);

    std::atomic<bool> cancel{false};
    const auto polls_before = proxy.job_polls("transcriptions").size();
    // Raised during the first pause, so the loop has to notice the flag before it polls again. The
    // clock already stands at 30 minutes, yet this wait still gets its poll, since its deadline
    // counts from its own start.
    hooks.sleep = [&](std::chrono::milliseconds) { cancel = true; };
    r = wait(submitted->id, CloudJobKind::Transcription, &cancel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "GENERATION_CANCELLED");
    EXPECT_EQ(proxy.job_polls("transcriptions").size(), polls_before + 1);
}

TEST(JobErrorTexts, ExcerptsCountCharactersNotBytes) {
    const std::string accents(300, 'a');
    // Trimming comes before counting: 244 characters go in, 240 are left, and no ellipsis is
    // added.
    EXPECT_EQ(truncate_job_error_body("  " + std::string(240, 'x') + " \n"), std::string(240, 'x'));
    std::string umlauts;
    // Each letter takes two bytes in UTF-8, so 241 of them fill 482 bytes. The cut keeps 240
    // letters, or 480 bytes; a limit of 240 bytes would have kept just 120.
    for (int i = 0; i < 241; ++i) umlauts += "\u00FC";
    std::string cut;
    for (int i = 0; i < 240; ++i) cut += "\u00FC";
    EXPECT_EQ(truncate_job_error_body(umlauts), cut + "…");
    // A message that is not a string is passed over in favour of detail.
    EXPECT_EQ(error_body_message(R"({"error":{"message":5},"detail":"d"})"), "d");
    // Valid JSON that is not an object has no fields to look in, so the body itself is the
    // message.
    EXPECT_EQ(error_body_message("[1]"), "[1]");
    // White space alone counts as an empty body, which makes this 404 worth another try.
    EXPECT_TRUE(cloud_job_poll_error(CloudJobKind::Diarization, 404, " \n").transient);
    EXPECT_EQ(cloud_job_poll_error(CloudJobKind::Diarization, 404, "").text,
              "diarizations poll: empty 404 from the proxy (pod unreachable)");
    // A request timeout may pass, while a refused credential will not, so 408 is retried and 401
    // is not.
    EXPECT_TRUE(cloud_job_poll_error(CloudJobKind::Comparison, 408, "").transient);
    EXPECT_FALSE(cloud_job_poll_error(CloudJobKind::Comparison, 401, "").transient);
}

}  // namespace
}  // namespace vellumora::speech
