// Scoring recordings through the commands on a fresh data folder: the recordings folder check,
// the credential, the request the fake service gets, the stored attempts and the usage report.

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/cloud_state.hpp"
#include "cloud/cloud_test_support.hpp"
#include "core/base64.hpp"
#include "fakes/azure_fake.hpp"
#include "fakes/cloud_proxy.hpp"
#include "practice/azure_token_client.hpp"
#include "study/commands_fixture.hpp"

namespace vellumora::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the pronunciation commands against a fake token proxy and a fake speech service, with one
// video and two subtitle lines in the database. The tests check three places for each outcome: the
// command's answer, the requests the fakes received and the rows stored.
class PronunciationCommands : public StudyCommandsTest {
  protected:
    void SetUp() override {
        StudyCommandsTest::SetUp();
        // Only the path is set here. The folder is left for recording() to create, because one
        // test needs it to be absent at first.
        rec_dir = data_dir() / "recordings";
        video = add_video("/m/lesson.mp4");
        line = add_line(video, 0, 1, "Hi");
        other_line = add_line(video, 1, 2, "Hi again");
    }
    // A recording of `bytes` bytes in the recordings folder.
    std::string recording(const std::string& name, std::size_t bytes = 1044) {
        fs::create_directories(rec_dir);
        write_file(rec_dir / name, "RIFF" + std::string(bytes - 4, '\0'));
        return (rec_dir / name).string();
    }
    // Without `subtitle` the attempt belongs to `line`. The access token is what the proxy route
    // asks for; a test of its absence erases it from the result.
    json assess_args(const std::string& path, std::optional<std::int64_t> subtitle = std::nullopt) {
        return {{"audioPath", path},   {"subtitleId", subtitle.value_or(line)},
                {"videoId", video},    {"referenceText", "Hi"},
                {"language", "en-US"}, {"accessToken", "jwt"}};
    }
    // The usage reports sent so far, after the queue was flushed.
    json usage_events() {
        // Reports are queued, so they are flushed first, waiting up to five seconds. The events
        // come from the last report received, and an empty array stands for no report.
        cloud::flush_usage(host->app().state<cloud::CloudState>(), std::chrono::seconds(5));
        const auto sent = proxy.received(kUsagePath);
        if (sent.empty()) return json::array();
        return json::parse(sent.back().body)["events"];
    }

    FakeCloudProxy proxy;
    // Declared after `proxy`, whose env() it calls, and destroyed before it. As a member it is in
    // place before SetUp runs.
    std::vector<std::unique_ptr<ScopedEnv>> env = proxy.env();
    FakeAzureSpeech azure;
    fs::path rec_dir;
    std::int64_t video = 0;
    std::int64_t line = 0;
    std::int64_t other_line = 0;
};

TEST_F(PronunciationCommands, TheRecordingMustLieInTheRecordingsFolder) {
    const auto inside = (rec_dir / "a.wav").string();
    // The recordings folder does not exist yet, and this is reported before anything is said about
    // the file itself.
    EXPECT_EQ(
        error("pronunciation_save_mock", assess_args(inside)),
        "recordings directory is unavailable (No such file or directory), refusing " + inside);
    recording("b.wav");
    // The file outside really exists, so the refusal below can only come from its place and not
    // from a failed read.
    write_file(data_dir() / "x.wav", "RIFF");
    const auto climbing = (rec_dir / ".." / "x.wav").string();
    for (const char* command : {"pronunciation_save_mock", "pronunciation_assess"}) {
        EXPECT_EQ(error(command, assess_args(climbing)),
                  climbing + " is outside the app's recordings directory, so it will not be read.");
        EXPECT_TRUE(
            error(command, assess_args(inside)).starts_with("cannot read " + inside + ": "));
    }
    // No request and no row: a refused path stops the command before the service is contacted or
    // an attempt is stored.
    EXPECT_TRUE(azure.requests().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM pronunciation_attempts"), 0);
}

TEST_F(PronunciationCommands, AMockAttemptIsStoredWithoutScores) {
    const auto path = recording("a.wav");
    // Compared as text, so the order of the keys and the explicit nulls are part of what is
    // checked. The id is 1 because the database is fresh.
    EXPECT_EQ(call("pronunciation_save_mock", assess_args(path)).body,
              R"({"id":1,"accuracy_score":null,"fluency_score":null,"completeness_score":null,)"
              R"("pron_score":null,"display_text":null,"status":"Mock","raw":{"mock":true}})");
    const auto listed = ok("pronunciation_list_attempts", {{"subtitleId", line}});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["raw_json"], R"({"mock":true})");
    EXPECT_EQ(listed[0]["audio_path"], path);
    // The attempt is listed above but has no score, so it does not appear among the latest scores.
    EXPECT_EQ(ok("pronunciation_latest_scores", {{"videoId", video}}), json::array());
    EXPECT_TRUE(azure.requests().empty());
}

TEST_F(PronunciationCommands, AnAssessmentIsSentStoredAndReported) {
    // The extension is in capitals to show that its case does not matter: the body sent must equal
    // the file, without conversion. The size is a 44-byte header plus 32,000 bytes, which is one
    // second of 16-bit mono at 16 kHz.
    const auto path = recording("take.WAV", 32044);
    const auto answer = ok("pronunciation_assess", assess_args(path));
    EXPECT_EQ(answer["pron_score"], 80.0);
    EXPECT_EQ(answer["status"], "Success");
    EXPECT_EQ(answer["raw"]["NBest"][0]["ProsodyScore"], 72.5);

    const auto sent = azure.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "language=en-US&format=detailed");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");
    EXPECT_EQ(sent[0].body, read_file(path));
    // The assessment settings travel base64-encoded in a header, while the body is the audio
    // alone. The decoded JSON is compared as text, key order included.
    EXPECT_EQ(*base64_decode(sent[0].header("pronunciation-assessment")),
              R"({"ReferenceText":"Hi","GradingSystem":"HundredMark","Granularity":"Phoneme",)"
              R"("Dimension":"Comprehensive","EnableMiscue":true,"PhonemeAlphabet":"IPA"})");

    const auto events = usage_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["service"], "azure");
    EXPECT_EQ(events[0]["units"], 1.0);

    const auto latest = ok("pronunciation_latest_scores", {{"videoId", video}});
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_EQ(latest[0]["pron_score"], 80.0);
    EXPECT_EQ(latest[0]["audio_path"], path);
    // The stored answer is a string holding JSON. Both sides are compared as parsed values, so
    // spacing and key order do not matter here.
    EXPECT_EQ(json::parse(latest[0]["raw_json"].get<std::string>()), answer["raw"]);

    // A reply without a best result is stored all the same, with no scores.
    azure.reply(azure_no_nbest_reply());
    // Stored under the other subtitle line, so that the query below counts this attempt alone and
    // not the scored one before it.
    const auto silent = ok("pronunciation_assess", assess_args(path, other_line));
    EXPECT_EQ(silent["status"], "InitialSilenceTimeout");
    EXPECT_EQ(scalar<std::int64_t>(
                  "SELECT COUNT(*) FROM pronunciation_attempts WHERE subtitle_id = ?1 AND "
                  "accuracy_score IS NULL AND fluency_score IS NULL AND completeness_score IS "
                  "NULL AND pron_score IS NULL",
                  other_line),
              1);
}

TEST_F(PronunciationCommands, OtherFormatsAreConvertedFirst) {
    const auto webm = rec_dir / "take.webm";
    // ffmpeg does not create missing folders, so this has to come before the command is run.
    fs::create_directories(rec_dir);
    const std::string cmd =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
        "sine=frequency=440:duration=0.5 -c:a libopus '" +
        webm.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(call("pronunciation_assess", assess_args(webm.string())).ok);
    const auto body = azure.requests().at(0).body;
    EXPECT_EQ(body.substr(0, 4), "RIFF");
    EXPECT_NE(body, read_file(webm));
    // About 0.5 s at 16 kHz, 16-bit mono, behind a header (the decoder may add a few ms).
    EXPECT_NEAR(static_cast<double>(body.size()), 44 + 16000.0, 2000);
}

TEST_F(PronunciationCommands, CredentialAndServiceFailuresAreReturned) {
    const auto path = recording("a.wav");
    {
        // Takes the proxy away for this block, leaving the key as the only credential. The later
        // cases run after the block and use the fake proxy again.
        ScopedEnv no_proxy("QUILLMERE_PROXY_URL", "/");
        // A key of blanks counts as no key, so the error names both missing credentials although
        // the variable is set.
        ScopedEnv key("AZURE_SPEECH_KEY", "  ");
        ScopedEnv region("AZURE_SPEECH_REGION", "westeurope");
        EXPECT_EQ(error("pronunciation_assess", assess_args(path)),
                  "Azure pronunciation is not configured (no proxy and no AZURE_SPEECH_KEY).");
        ScopedEnv real_key("AZURE_SPEECH_KEY", "k");
        ASSERT_TRUE(call("pronunciation_assess", assess_args(path)).ok);
        EXPECT_EQ(azure.requests().back().header("ocp-apim-subscription-key"), "k");
    }
    // With the proxy back in use, a missing access token is refused as a matter of signing in, not
    // as a missing configuration.
    json no_token = assess_args(path);
    no_token.erase("accessToken");
    EXPECT_EQ(error("pronunciation_assess", no_token),
              "AUTH_REQUIRED: sign in to use pronunciation");
    proxy.token_reply({.status = 503, .body = "busy"});
    EXPECT_EQ(error("pronunciation_assess", assess_args(path)),
              "TEMPORARILY_UNAVAILABLE: service is busy, try again shortly");
    // The proxy answers successfully but with an empty token, which must be caught before it is
    // used as a credential.
    proxy.token_reply({.body = R"({"token":"","region":"r"})"});
    EXPECT_EQ(error("pronunciation_assess", assess_args(path)),
              "Azure token proxy returned empty token or region");
    // The token is valid in form this time, so the request gets through to the speech service and
    // it is the service's own refusal that is returned.
    proxy.token_reply({.body = R"({"token":"t","region":"r"})"});
    azure.reply(azure_unauthorized_reply());
    EXPECT_EQ(error("pronunciation_assess", assess_args(path)),
              "Azure API 401 Unauthorized: Unauthorized");
    EXPECT_EQ(count("SELECT COUNT(*) FROM pronunciation_attempts"), 1);  // the key's
}

// Adds nothing to the fixture; it gives the sentence card tests a suite name of their own.
class SentenceAssess : public PronunciationCommands {};

TEST_F(SentenceAssess, SuggestsARatingFromThePronunciationScore) {
    const auto path = recording("s.wav");
    add_card("c", "Review", std::nullopt, 0);
    // The lower bounds belong to the better rating: from 90 "Easy", from 75 "Good", from 60
    // "Hard", below that "Again". A missing score gives "Good". The scores are strings because
    // they are placed in the reply's JSON, where null must be possible too.
    const struct {
        std::string score;
        std::string rating;
    } cases[] = {{"90", "Easy"}, {"89.9", "Good"},  {"75", "Good"},  {"74.9", "Hard"},
                 {"60", "Hard"}, {"59.9", "Again"}, {"null", "Good"}};
    for (const auto& c : cases) {
        azure.reply(azure_detailed_reply(c.score));
        const auto a = ok("sentence_srs_assess",
                          {{"cardId", "c"}, {"audioPath", path}, {"accessToken", "jwt"}});
        EXPECT_EQ(a["suggestedRating"], c.rating) << c.score;
        EXPECT_EQ(a["prosodyScore"], 72.5);
        EXPECT_TRUE(a["rawJson"].is_string());
    }
    // A card of no subtitle stores nothing; without a video the target language decides.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pronunciation_attempts"), 0);
    EXPECT_EQ(azure.requests().back().query, "language=en-US&format=detailed");
    EXPECT_TRUE(error("sentence_srs_assess", {{"cardId", "nope"}, {"audioPath", path}}).size() > 0);
}

TEST_F(SentenceAssess, ACardOfASpanishVideoIsAssessedAndStoredInSpanish) {
    const auto path = recording("s.webm");
    // Hides the fixture's `video`, and `line` below does the same, so the card refers to the
    // Spanish video and its line instead of the ones from SetUp.
    const auto video = add_video("/m/es.mp4");
    exec("UPDATE videos SET study_lang = 'es' WHERE id = ?1", video);
    const auto line = add_line(video, 0, 1, "Hola");
    // Unlike the card in the previous test, this one has a video and a subtitle. The subtitle lets
    // the attempt be stored, and the video's "es" becomes the "es-ES" sent to the service.
    exec(
        "INSERT INTO sentence_cards (card_id, video_id, subtitle_id, text, start_ms, end_ms, "
        "learning_state, created_at) VALUES ('c', ?1, ?2, 'Hola', 0, 1000, 'New', 0)",
        video, line);
    const auto a =
        ok("sentence_srs_assess", {{"cardId", "c"}, {"audioPath", path}, {"accessToken", "jwt"}});
    EXPECT_EQ(a["pronScore"], 80.0);
    // Sent as read, not converted.
    EXPECT_EQ(azure.requests().back().body, read_file(path));
    EXPECT_EQ(azure.requests().back().query, "language=es-ES&format=detailed");
    // The query needs no condition because this is the only attempt in the database.
    EXPECT_EQ(scalar<std::string>("SELECT language FROM pronunciation_attempts"), "es-ES");
    EXPECT_EQ(scalar<std::string>("SELECT reference_text FROM pronunciation_attempts"), "Hola");
}

}  // namespace
}  // namespace vellumora::testing
