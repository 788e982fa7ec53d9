// The prosody commands through the headless host on a fresh HOME: real ffmpeg on generated
// media, the fake prosody service over loopback, the real database.

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "cloud/addresses.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/cloud_test_support.hpp"
#include "cloud/usage.hpp"
#include "fakes/prosody_service.hpp"
#include "host/setup.hpp"
#include "media/media_files.hpp"
#include "prosody/analysis.hpp"
#include "speech/cloud_gen.hpp"
#include "study/practice.hpp"
#include "support/pool_sql.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

// A 16 kHz mono WAV of a tone rising from 200 to 300 Hz over `seconds`.
void make_rise(const fs::path& out, double seconds) {
    // The phase is 200t + kt², so the frequency is 200 + 2kt. With k = 50 / seconds it reaches 300
    // Hz at the end whatever the length: for 2 s, k is 25 and 200 + 2*25*2 = 300.
    run_shell(fmt::format(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
        "\"aevalsrc=0.5*sin(2*PI*(200*t+{}*t*t)):s=16000:d={}\" -ac 1 -c:a pcm_s16le {}",
        50.0 / seconds, seconds, quoted(out)));
}

// Runs commands by name on a real host, with its own home, temp directory and media directory.
// Tests seed rows through the pool or through commands, then check the answer text, the stored
// rows and the recorded events.
class ProsodyCommands : public TempHomeTest {
  protected:
    // The environment is set before the host is built, so that nothing in the host starts from the
    // developer's own TMPDIR or service address. The media and recordings directories come last
    // because they need the base's directory.
    void SetUp() override {
        TempHomeTest::SetUp();
        tmp = std::make_unique<TempDir>();
        envs.push_back(std::make_unique<ScopedEnv>("TMPDIR", tmp->path().string()));
        envs.push_back(std::make_unique<ScopedEnv>("PROSODY_API_BASE_URL", std::nullopt));
        host::HostOptions opts;
        // Without this the host keeps no events for events() to return.
        opts.record_events = true;
        host = std::make_unique<host::Host>(opts);
        auto timing = std::make_shared<speech::CloudJobTiming>();
        // Waits between polls and retries return at once, so a test that runs through the full set
        // of retries takes no real time.
        timing->sleep = [](std::chrono::milliseconds) {};
        host->app().states().manage(timing);
        ASSERT_TRUE(host->setup());
        media_dir = dir->path() / "media";
        fs::create_directories(media_dir);
        fs::create_directories(recordings());
    }
    void TearDown() override {
        // The host goes first, so it no longer holds the database when the base tears the home
        // down.
        host.reset();
        TempHomeTest::TearDown();
    }
    fs::path recordings() const { return data_dir() / "recordings"; }
    const db::DbPool& pool() { return host->app().states().state<AppState>().db; }
    Outcome call(std::string_view name, json args) { return host->call(name, std::move(args)); }
    // For calls that must fail. The check doesn't stop the test, so an unexpected success returns
    // its answer, which then also fails the caller's comparison with the message.
    std::string error(std::string_view name, json args) {
        auto o = call(name, std::move(args));
        EXPECT_FALSE(o.ok) << name << " answered " << o.body.substr(0, 300);
        return o.body;
    }
    // The file need not exist; some tests add a path that is never created. MAX(id) is the row
    // just inserted, since ids grow and the test is the one adding videos.
    std::int64_t add_item(const fs::path& path) {
        pool_exec(pool(), "INSERT INTO videos (path, title) VALUES (?1, 'T')", path.string());
        return *pool_scalar<std::int64_t>(pool(), "SELECT MAX(id) FROM videos");
    }
    // Times are in seconds. The cue goes through the real command instead of SQL, so it is stored
    // the way the app stores it.
    std::int64_t add_cue(std::int64_t video, double start, double end, const std::string& text) {
        auto o = call("create_subtitle", {{"videoId", video},
                                          {"startTime", start},
                                          {"endTime", end},
                                          {"text", text},
                                          {"entityId", ""}});
        EXPECT_TRUE(o.ok) << o.body;
        return json::parse(o.body)["id"];
    }
    // Payloads keep the order in which the host recorded them, so tests can compare whole
    // sequences.
    std::vector<std::string> events(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& e : host->events()) {
            if (e.event == name) out.push_back(e.payload_json);
        }
        return out;
    }

    // Kept apart from the home so that a test can check it is empty after a call.
    std::unique_ptr<TempDir> tmp;
    std::unique_ptr<host::Host> host;
    fs::path media_dir;
};

TEST_F(ProsodyCommands, ShadowCompareMeasuresTheVoicedStretches) {
    const auto media = media_dir / "talk.wav";
    make_rise(media, 2.0);
    const auto take = recordings() / "take.wav";
    make_rise(take, 2.3);
    const auto cue = add_cue(add_item(media), 0, 2, "a rising line");

    auto o = call("subtitle_shadow_compare", {{"audioPath", take.string()}, {"subtitleId", cue}});
    ASSERT_TRUE(o.ok) << o.body;
    // The ordered type keeps the keys as they were sent; plain json would sort them and the order
    // checks below would mean nothing.
    const auto r = ordered_json::parse(o.body);
    std::vector<std::string> keys;
    for (auto& [k, v] : r.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"refPeaks", "userPeaks", "pitch", "timing", "refMs",
                                              "userMs"}));
    std::vector<std::string> pitch_keys;
    for (auto& [k, v] : r["pitch"].items()) pitch_keys.push_back(k);
    EXPECT_EQ(pitch_keys, (std::vector<std::string>{"reference", "user", "similarity"}));
    // The number of peaks is fixed at 160 and does not follow the length: 2 s and 2.3 s of audio
    // give the same count.
    EXPECT_EQ(r["refPeaks"].size(), 160u);
    EXPECT_EQ(r["userPeaks"].size(), 160u);
    EXPECT_EQ(r["refMs"], 2000);
    EXPECT_EQ(r["userMs"], 2300);
    // The take is 300 ms longer than the 2000 ms reference, which is 15 percent, and 100 - 15 =
    // 85.
    EXPECT_EQ(r["timing"], 85.0);
    // Looked for in the raw text because parsed numbers compare equal as 10 and 10.0, and the
    // answer has to carry the decimal.
    EXPECT_NE(o.body.find(R"("frame_ms":10.0)"), std::string::npos);
    // Both rise alike.
    EXPECT_GT(r["pitch"]["similarity"].get<double>(), 80.0);
}

TEST_F(ProsodyCommands, ShadowCompareRefusesBeforeDecoding) {
    const auto media = media_dir / "talk.wav";
    make_tone_wav(media, 1.0);
    const auto item = add_item(media);
    const auto cue = add_cue(item, 0, 1, "line");
    const auto take = recordings() / "take.wav";
    make_tone_wav(take, 1.0);
    // A valid recording in the wrong directory, so its place is the one thing that can be refused.
    const auto outside = media_dir / "take.wav";
    make_tone_wav(outside, 1.0);

    EXPECT_EQ(
        error("subtitle_shadow_compare", {{"audioPath", outside.string()}, {"subtitleId", cue}}),
        outside.string() + " is outside the app's recordings directory, so it will not be read.");
    // The file exists where the climbing path leads, so the refusal can't come from a missing
    // file. The path begins with the recordings directory and leaves it by "..", which a check on
    // the unresolved text would miss. The message quotes the path as it was given.
    fs::copy_file(take, data_dir() / "outside.wav");
    const auto climbing = (recordings() / ".." / "outside.wav").string();
    EXPECT_EQ(error("subtitle_shadow_compare", {{"audioPath", climbing}, {"subtitleId", cue}}),
              climbing + " is outside the app's recordings directory, so it will not be read.");
    // "recordings2" begins with the same characters as "recordings", so comparing plain string
    // prefixes would let this file through. The comparison has to be by whole path components.
    fs::create_directories(data_dir() / "recordings2");
    const auto sibling = data_dir() / "recordings2" / "take.wav";
    fs::copy_file(take, sibling);
    EXPECT_EQ(
        error("subtitle_shadow_compare", {{"audioPath", sibling.string()}, {"subtitleId", cue}}),
        sibling.string() + " is outside the app's recordings directory, so it will not be read.");

    // The take is now inside the recordings directory, so the call passes the path check and fails
    // on the absent media instead.
    fs::remove(media);
    EXPECT_EQ(error("subtitle_shadow_compare", {{"audioPath", take.string()}, {"subtitleId", cue}}),
              "source video unavailable");
}

TEST_F(ProsodyCommands, ShadowCompareCutsTheCueByTruncatedMilliseconds) {
    // Logs the programs run from here on, so the test can read the arguments ffmpeg was given.
    LoggedPrograms programs(tmp->path());
    const auto media = media_dir / "talk.wav";
    make_tone_wav(media, 3.0);
    // Both times lie between milliseconds: 1.2345 s becomes 1234 ms and 2.0009 s becomes 2000 ms,
    // which leaves 766 ms. Rounding would start the cut at 1.235.
    const auto cue = add_cue(add_item(media), 1.2345, 2.0009, "line");
    const auto take = recordings() / "take.wav";
    make_tone_wav(take, 1.0);
    auto o = call("subtitle_shadow_compare", {{"audioPath", take.string()}, {"subtitleId", cue}});
    ASSERT_TRUE(o.ok) << o.body;
    std::string runs;
    for (const auto& r : programs.runs()) runs += r + "\n";
    EXPECT_NE(runs.find("-ss 1.234 -t 0.766"), std::string::npos) << runs;
}

TEST_F(ProsodyCommands, ALaterTakeOfTheSameLineReusesTheSpeakersMeasures) {
    LoggedPrograms programs(tmp->path());
    const auto media = media_dir / "talk.wav";
    make_rise(media, 2.0);
    const auto cue = add_cue(add_item(media), 0, 2, "a rising line");
    const auto take = recordings() / "take.wav";
    make_rise(take, 2.3);
    // Counts runs with a seek. The reference is cut out of the media with -ss while the take is
    // decoded whole, and the commands that generate the test audio have no seek either, so each
    // match is one decode of the reference.
    auto reference_decodes = [&] {
        std::size_t n = 0;
        for (const auto& r : programs.runs()) n += r.find(" -ss ") != std::string::npos ? 1 : 0;
        return n;
    };
    auto compare = [&] {
        auto o =
            call("subtitle_shadow_compare", {{"audioPath", take.string()}, {"subtitleId", cue}});
        EXPECT_TRUE(o.ok) << o.body;
        return o.body;
    };
    const auto first = compare();
    EXPECT_EQ(reference_decodes(), 1u);
    // The second answer is the same text, and the count stays at 1: the take was measured again
    // but the reference was not decoded.
    EXPECT_EQ(compare(), first);
    EXPECT_EQ(reference_decodes(), 1u);
    // The media file replaced: measured afresh.
    make_rise(media, 1.5);
    // The path and the cue are unchanged, so kept measures must depend on the file itself as well.
    // The cue still ends at 2 s, but the new file holds 1.5 s and refMs reports what was really
    // there.
    const auto replaced = ordered_json::parse(compare());
    EXPECT_EQ(reference_decodes(), 2u);
    EXPECT_EQ(replaced["refMs"], 1500);
}

TEST_F(ProsodyCommands, SentenceCardsCompareWithTheirClipOrTheirSegment) {
    const auto media = media_dir / "talk.wav";
    make_tone_wav(media, 2.0);
    const auto item = add_item(media);
    const auto clip = media_dir / "clip.wav";
    make_tone_wav(clip, 1.0);
    const auto take = recordings() / "silence.wav";
    // Digital silence, to reach the edge cases of peaks and pitch with nothing to normalise
    // against.
    run_shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i anullsrc=r=16000:cl=mono -t 2 " +
              quoted(take));
    // Inserts the row directly so that a card can have no video (NULL) or name a clip file that
    // doesn't exist.
    const auto add_card = [&](const std::string& id, std::optional<std::int64_t> video,
                              std::int64_t start, std::int64_t end, const std::string& clip_path) {
        pool_exec(pool(),
                  "INSERT INTO sentence_cards (card_id, video_id, subtitle_id, text, start_ms, "
                  "end_ms, created_at, clip_audio_path) VALUES (?1, ?2, 0, 't', ?3, ?4, 0, ?5)",
                  id, video, start, end, clip_path);
    };
    // The three cards cover the order of sources: an existing clip is used first, a missing clip
    // falls back to the segment of the video, and with neither the comparison fails.
    add_card("clip", item, 0, 2000, clip.string());
    add_card("gone-clip", item, 500, 500, (media_dir / "gone.wav").string());
    add_card("nothing", std::nullopt, 0, 1000, (media_dir / "gone.wav").string());

    auto o =
        call("sentence_srs_shadow_compare", {{"audioPath", take.string()}, {"cardId", "clip"}});
    ASSERT_TRUE(o.ok) << o.body;
    auto r = json::parse(o.body);
    EXPECT_EQ(r["refMs"], 1000);  // the clip, not the 2 s segment
    EXPECT_EQ(r["userMs"], 2000);
    // Silence gives peaks of exactly 0, -1 as the semitone value of the unvoiced frames, and a
    // similarity of 0, not a NaN from dividing by nothing.
    EXPECT_EQ(r["userPeaks"], json(std::vector<double>(160, 0.0)));
    for (const auto& s : r["pitch"]["user"]["semitones"]) EXPECT_EQ(s, -1.0);
    EXPECT_EQ(r["pitch"]["similarity"], 0.0);

    o = call("sentence_srs_shadow_compare",
             {{"audioPath", take.string()}, {"cardId", "gone-clip"}});
    ASSERT_TRUE(o.ok) << o.body;
    // The segment runs from 500 to 500 ms, an empty cut, and is widened to 200 ms so that there is
    // something to decode.
    EXPECT_EQ(json::parse(o.body)["refMs"], 200);

    // This card has no video to fall back to once its clip is found missing.
    EXPECT_EQ(
        error("sentence_srs_shadow_compare", {{"audioPath", take.string()}, {"cardId", "nothing"}}),
        "source media unavailable");
}

TEST_F(ProsodyCommands, AttemptAnnotationsAndProsodyWords) {
    const auto item = add_item(media_dir / "talk.wav");
    // An id that no video has is answered with false, not with an error.
    auto o = call("has_prosody_words", {{"videoId", 999}});
    ASSERT_TRUE(o.ok) << o.body;
    EXPECT_EQ(o.body, "false");
    pool_exec(pool(),
              "INSERT INTO words (video_id, start_time, end_time, text, confidence) "
              "VALUES (?1, 0, 10, 'a', 1)",
              item);
    // The video has a word by now, but its prosody_json is NULL, and words alone don't count.
    EXPECT_EQ(call("has_prosody_words", {{"videoId", item}}).body, "false");
    // An empty object is enough: the question is whether the column is set, not what it holds.
    pool_exec(pool(), "UPDATE words SET prosody_json = '{}'");
    EXPECT_EQ(call("has_prosody_words", {{"videoId", item}}).body, "true");

    const auto id =
        study::insert_pronunciation_attempt(pool(), 1, item, "en", "t", std::nullopt, {}, "{}");
    ASSERT_TRUE(id) << id.error().text();
    // The text is stored as it came and is not parsed, so even invalid JSON is accepted and read
    // back unchanged.
    o = call("pronunciation_set_fidelity", {{"attemptId", *id}, {"fidelityJson", "not json"}});
    ASSERT_TRUE(o.ok) << o.body;
    EXPECT_EQ(pool_scalar<std::string>(pool(), "SELECT fidelity_json FROM pronunciation_attempts"),
              "not json");
    o = call("pronunciation_set_composite", {{"attemptId", *id}, {"compositeScore", 72.5}});
    ASSERT_TRUE(o.ok) << o.body;
    EXPECT_EQ(pool_scalar<double>(pool(), "SELECT composite_score FROM pronunciation_attempts"),
              72.5);
    // Setting the score of an attempt that doesn't exist succeeds, with no row to change.
    EXPECT_TRUE(
        call("pronunciation_set_composite", {{"attemptId", 777}, {"compositeScore", 1}}).ok);
}

// Adds the fake service and a 50 s recording to the commands fixture. The service keeps the
// requests it received, so tests can check what was uploaded as well as what was answered and
// stored.
class ProsodyAnalysis : public ProsodyCommands {
  protected:
    void SetUp() override {
        ProsodyCommands::SetUp();
        // Must follow the base's set-up, which clears PROSODY_API_BASE_URL and would otherwise
        // undo the address of the fake service.
        env = service.env();
        media = media_dir / "talk.wav";
        // Long enough for the cues the tests place, the latest of which ends at 45 s.
        make_tone_wav(media, 50.0);
        item = add_item(media);
    }
    json args(const std::vector<std::int64_t>& ids) {
        return {{"videoId", item},
                {"videoPath", media.string()},
                {"subtitleIds", ids},
                {"accessToken", "tok"}};
    }
    // Returns the form of each analysis request in order of arrival, skipping other paths. It also
    // checks that each of them carried the token from args(). A field sent twice would keep its
    // last value.
    std::vector<std::map<std::string, std::string>> analysis_forms() {
        std::vector<std::map<std::string, std::string>> out;
        for (const auto& r : service.server().requests()) {
            if (r.path != "/v1/analyses") continue;
            std::map<std::string, std::string> form;
            for (auto& [k, v] : FakeProsodyService::form_fields(r.body)) form[k] = v;
            out.push_back(std::move(form));
            EXPECT_EQ(r.header("authorization"), "Bearer tok");
        }
        return out;
    }

    FakeProsodyService service;
    // Held by pointer so that a test can drop it halfway and see the commands without a service.
    // It is destroyed before the base's variables, so the environment is undone in reverse order.
    std::unique_ptr<ScopedEnv> env;
    fs::path media;
    std::int64_t item = 0;
};

TEST_F(ProsodyAnalysis, GroupsShareRequestsAndLaterOnesCarryTheFirstBounds) {
    // The double space must be gone from the submitted text. The 31 s between the two cues puts
    // them in separate requests.
    const auto a = add_cue(item, 10, 12, "one  two three");
    const auto b = add_cue(item, 43, 45, "four five");
    // The ids are passed latest first; the first request below is still for the earlier line, so
    // the order of the call doesn't matter.
    auto o = call("analyze_subtitle_prosody", args({b, a}));
    ASSERT_TRUE(o.ok) << o.body;
    EXPECT_EQ(o.body, "2");
    const auto forms = analysis_forms();
    ASSERT_EQ(forms.size(), 2u);
    // The video has no stored bounds yet, so the first request goes without them. Its reply
    // supplies the bounds that the second request carries, which keeps both groups on one scale.
    EXPECT_EQ(forms[0].count("norm_bounds"), 0u);
    EXPECT_EQ(forms[0].at("file"), "audio.wav");
    EXPECT_EQ(forms[0].at("whisper_model"), "base");
    EXPECT_EQ(forms[0].at("language"), "en");
    const auto segments = json::parse(forms[0].at("segments"));
    ASSERT_EQ(segments.size(), 1u);
    // The clip starts 0.2 s before the line, at 9.8 s, so the line runs from 0.2 to 2.2 within it.
    // The tolerance is there because 10 - 9.8 is not exactly 0.2 in floating point.
    EXPECT_NEAR(segments[0]["start"].get<double>(), 0.2, 1e-9);
    EXPECT_NEAR(segments[0]["end"].get<double>(), 2.2, 1e-9);
    EXPECT_EQ(segments[0]["text"], "one two three");
    const std::string bounds =
        R"({"energy_p_high":0.9,"energy_p_low":0.1,"pitch_p_high":300.0,"pitch_p_low":100.0})";
    EXPECT_EQ(forms[1].at("norm_bounds"), bounds);
    EXPECT_EQ(pool_scalar<std::string>(pool(), "SELECT prosody_norm_bounds FROM videos"), bounds);
    // Three words from the first cue and two from the second.
    EXPECT_EQ(pool_scalar<std::int64_t>(
                  pool(), "SELECT COUNT(*) FROM words WHERE prosody_json IS NOT NULL"),
              5);
    // Word times are stored in milliseconds of the video, not of the clip: the first line starts
    // at 10 s.
    EXPECT_EQ(pool_scalar<std::int64_t>(pool(), "SELECT MIN(start_time) FROM words"), 10000);
    // Progress starts with 0 before any result, then moves on as each group is finished; here each
    // group holds one card.
    EXPECT_EQ(events("prosody-card-progress"),
              (std::vector<std::string>{R"({"done":0,"total":2})", R"({"done":1,"total":2})",
                                        R"({"done":2,"total":2})"}));
    // No clip file outlives the call.
    EXPECT_TRUE(fs::is_empty(tmp->path()));

    // Near lines share one request; the stored bounds go with it.
    const auto c = add_cue(item, 20, 21, "six");
    // The gap from 21 to 41 s is 20 s, short enough to join, so the total goes from two requests
    // to three and not four.
    const auto d = add_cue(item, 41, 43, "seven");
    ASSERT_TRUE(call("analyze_subtitle_prosody", args({c, d})).ok);
    const auto again = analysis_forms();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[2].at("norm_bounds"), bounds);
}

TEST_F(ProsodyAnalysis, MisalignedRepliesStoreNothing) {
    // Six and five words, 11 in all, so one extra word in the reply makes 12.
    std::vector<std::int64_t> ids{add_cue(item, 10, 12, "one two three four five six"),
                                  add_cue(item, 13, 15, "seven eight nine ten eleven")};
    service.extra_word = true;
    EXPECT_EQ(error("analyze_subtitle_prosody", args(ids)),
              "prosody pod returned 12 words for 11 submitted — it transcribed instead of aligning "
              "(analyze-v2 unsupported; redeploy the pod) (analyzed 0/2 cards)");
    // The count is checked before anything is written, so the refused reply leaves no words
    // behind.
    EXPECT_EQ(pool_scalar<std::int64_t>(pool(), "SELECT COUNT(*) FROM words"), 0);

    service.extra_word = false;
    // The reply again has 11 words and passes the count, but the one without a start can't be
    // placed on a line, which leaves 10 stored.
    service.first_word_without_start = true;
    ASSERT_TRUE(call("analyze_subtitle_prosody", args(ids)).ok);
    EXPECT_EQ(pool_scalar<std::int64_t>(pool(), "SELECT COUNT(*) FROM words"), 10);
}

TEST_F(ProsodyAnalysis, RefusalsAndServiceFailures) {
    const auto a = add_cue(item, 10, 12, "one two");
    // Spaces collapse to an empty text, and with no other cue selected there is nothing to submit.
    const auto blank = add_cue(item, 20, 22, "   ");
    EXPECT_EQ(error("analyze_subtitle_prosody", args({blank})),
              "No analyzable text in the selected subtitles");
    // One cue of another video refuses the whole call, although the other cue would have been fine
    // on its own.
    const auto other = add_cue(add_item(media_dir / "other.wav"), 1, 2, "x");
    EXPECT_EQ(error("analyze_subtitle_prosody", args({a, other})),
              "subtitle does not belong to this video");

    struct Case {
        Reply reply;
        std::string error;
    };
    // Failures once the analysis has begun end with the count of finished cards, which the
    // refusals above don't have. The service's body is quoted as it came, so the empty 503 leaves
    // two spaces before the count.
    const Case cases[] = {
        {Reply{.status = 422, .body = R"({"detail":"bad segments"})"},
         R"(prosody API 422 Unprocessable Entity: {"detail":"bad segments"} (analyzed 0/1 cards))"},
        {Reply{.status = 503, .body = ""},
         "prosody API 503 Service Unavailable:  (analyzed 0/1 cards)"},
        {Reply{.body = "not json"},
         "prosody parse: expected ident at line 1 column 2 (analyzed 0/1 cards)"},
        // A reply past the limit is refused, not parsed half-read.
        {Reply{.body = std::string(prosody::kMaxAnalysisReply + 1, ' ')},
         "prosody request: reply too large (analyzed 0/1 cards)"},
    };
    for (const auto& c : cases) {
        service.analysis_override = c.reply;
        EXPECT_EQ(error("analyze_subtitle_prosody", args({a})), c.error);
    }
    // Dropping the variable is not enough: the cloud state remembers the endpoint it found earlier
    // and has to forget it too.
    env.reset();
    vellumora::testing::forget_prosody_endpoint(host->app().state<cloud::CloudState>());
    EXPECT_EQ(error("analyze_subtitle_prosody", args({a})), "Cloud prosody unavailable");
}

// Adds a cue and a take in the recordings directory. Tests script the answers to the job's polls,
// and the command uploads both clips, polls until the job ends and stores the attempt.
class ProsodyComparison : public ProsodyAnalysis {
  protected:
    void SetUp() override {
        ProsodyAnalysis::SetUp();
        cue = add_cue(item, 1, 2, "hello there");
        take = recordings() / "take.wav";
        make_tone_wav(take, 1.0);
    }
    // Passing nullopt leaves the token out of the arguments, while an empty string sends it empty;
    // the two cases are tested apart.
    json compare_args(std::optional<std::string> token = "tok") {
        json a{{"subtitleId", cue}, {"audioPath", take.string()}, {"referenceText", "hello there"}};
        if (token) a["accessToken"] = *token;
        return a;
    }
    // Joins the outcome in as raw JSON, so it must be a complete value.
    static std::string done_with(const std::string& outcome) {
        return R"({"status":"done","result":)" + outcome + "}";
    }

    std::int64_t cue = 0;
    fs::path take;
};

// The learner's phoneme scores are 80, 90 and 100, uneven across the two words, so that a mean
// over phonemes (90) differs from a mean over words (92.5). The second word has no times, to show
// which results still include it.
const std::string kOutcome =
    R"({"comparison":{"status":"ok","overall":70},)"
    R"("reference":{"segments":[{"words":[{"text":"hello","start":0.1,"end":0.5,)"
    R"("syllables":[{"text":"hel","prominence":0.5},{"text":"lo","prominence":0.5,"is_target":true}]}]}]},)"
    R"("learner":{"segments":[{"words":[{"text":"hello","start":0,"end":0.4,)"
    R"("phonemes":[{"expected_ipa":"h","accuracy":80},{"expected_ipa":"e","accuracy":90}]},)"
    R"({"text":"there","phonemes":[{"expected_ipa":"ð","accuracy":100}]}]}]}})";

TEST_F(ProsodyComparison, AFinishedJobIsAnsweredAndStored) {
    // The queued answer comes twice on purpose, to show that an unchanged status is reported once.
    service.comparison_polls({Reply{.body = R"({"status":"queued","queue_position":0})"},
                              Reply{.body = R"({"status":"queued","queue_position":0})"},
                              Reply{.body = R"({"status":"running"})"},
                              Reply{.body = done_with(kOutcome)}});
    auto o = call("subtitle_prosody_compare", compare_args());
    ASSERT_TRUE(o.ok) << o.body;
    const auto r = ordered_json::parse(o.body);
    // A prefix check on the raw text: it fixes the order of the first keys, the explicit null and
    // the decimal in 70.0, which parsing would hide.
    EXPECT_EQ(o.body.rfind(R"({"report":{"status":"ok","reason":null,"overall":70.0,)", 0), 0u)
        << o.body;
    // The mean of the three phonemes, (80 + 90 + 100) / 3, including the word that has no times.
    EXPECT_EQ(r["accuracy"], 90.0);
    EXPECT_EQ(r["phoneme_breakdown"].size(), 2u);
    EXPECT_TRUE(r["fidelity"]["available"]);
    // The two syllables tie at a prominence of 0.5 and the target is the second one; the tie still
    // counts as a match.
    EXPECT_EQ(r["fidelity"]["reference_words"][0]["stress_match"], true);
    // The untimed second word is left out here, though the breakdown above has both words.
    EXPECT_EQ(r["fidelity"]["user_words"].size(), 1u);
    ASSERT_TRUE(r["attempt_id"].is_number());

    const auto raw =
        *pool_scalar<std::string>(pool(), "SELECT raw_json FROM pronunciation_attempts");
    EXPECT_EQ(raw.rfind(R"({"phoneme_breakdown":)", 0), 0u) << raw;
    EXPECT_NE(raw.find(R"(,"source":"prosody_compare"})"), std::string::npos);
    // The stored text is the same, byte for byte, as the part of the answer; parsing it with the
    // ordered type kept its keys in place for dump().
    EXPECT_EQ(pool_scalar<std::string>(pool(), "SELECT fidelity_json FROM pronunciation_attempts"),
              r["fidelity"].dump());
    EXPECT_EQ(pool_scalar<std::string>(pool(), "SELECT audio_path FROM pronunciation_attempts"),
              take.string());
    EXPECT_EQ(pool_scalar<double>(pool(), "SELECT accuracy_score FROM pronunciation_attempts"),
              90.0);

    // The upload is the first request and the polls follow it, so at least two are expected.
    const auto uploads = service.server().requests();
    ASSERT_GE(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].path, "/v1/comparisons");
    const auto fields = FakeProsodyService::form_fields(uploads[0].body);
    // Compared as a list of pairs, so the order of the form fields is checked along with their
    // values.
    EXPECT_EQ(fields,
              (std::vector<std::pair<std::string, std::string>>{{"reference_file", "reference.wav"},
                                                                {"learner_file", "learner.wav"},
                                                                {"text", "hello there"},
                                                                {"whisper_model", "base"},
                                                                {"language", "en"},
                                                                {"synced_audio", "false"}}));
    // The service counts the queue from 0 and the message from 1. Four polls give two lines: one
    // for both queued answers, one for running, and none for done.
    EXPECT_EQ(events("whisper-line"),
              (std::vector<std::string>{
                  R"x({"text":"[Cloud] queued (position 1)"})x",
                  R"x({"text":"[Cloud] comparing your take to the reference…"})x"}));
}

TEST_F(ProsodyComparison, RefusalsComeBeforeAnyUpload) {
    const auto outside = media_dir / "take.wav";
    make_tone_wav(outside, 0.5);
    auto a = compare_args();
    a["audioPath"] = outside.string();
    EXPECT_EQ(
        error("subtitle_prosody_compare", a),
        outside.string() + " is outside the app's recordings directory, so it will not be read.");
    // An empty token is refused in the same words as a missing one.
    EXPECT_EQ(error("subtitle_prosody_compare", compare_args("")),
              "sign-in required for /v1/comparisons (no access token)");
    EXPECT_EQ(error("subtitle_prosody_compare", compare_args(std::nullopt)),
              "sign-in required for /v1/comparisons (no access token)");
    // Moved and not deleted, because the last check needs the media back in place.
    const auto moved = media_dir / "moved.wav";
    fs::rename(media, moved);
    EXPECT_EQ(error("subtitle_prosody_compare", compare_args()),
              "source video not found for reference clip");
    fs::rename(moved, media);
    // Here both the service and the token are missing, and the missing service is what gets
    // reported, so it is checked first.
    env.reset();
    vellumora::testing::forget_prosody_endpoint(host->app().state<cloud::CloudState>());
    EXPECT_EQ(error("subtitle_prosody_compare", compare_args(std::nullopt)),
              "Cloud prosody unavailable");
    // Covers the refusals above together: none of them got as far as sending audio.
    EXPECT_EQ(service.server().count("POST", "/v1/comparisons"), 0u);
}

TEST_F(ProsodyComparison, TheWaitEndsOnLostContactAndLostJobs) {
    // A single scripted answer is repeated for as long as the command keeps polling.
    service.comparison_polls({Reply{.status = 503, .body = "busy"}});
    const auto lost = error("subtitle_prosody_compare", compare_args());
    EXPECT_EQ(lost.rfind("Prosody comparison lost contact with the server (", 0), 0u) << lost;
    EXPECT_NE(lost.find(") — the job may still be running; try again in a moment"),
              std::string::npos);
    // The first poll and 15 retries make 16. Each retry is announced with one line, so there are
    // 15 of those.
    EXPECT_EQ(service.server().count("GET", "/v1/comparisons/job-1"), 16u);
    const auto lines = events("whisper-line");
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines.back(), R"x({"text":"[Cloud] lost contact, retrying (15/15)"})x");

    // Unlike the 503, a 404 is taken to mean that the job is gone, and it has its own message.
    service.comparison_polls({Reply{.status = 404, .body = "{}"}});
    EXPECT_EQ(error("subtitle_prosody_compare", compare_args()),
              "Prosody comparison job expired or was lost — please try again");
    // Status names are matched exactly, so "Done" with a capital is not the finished state and
    // ends the wait with an error.
    service.comparison_polls({Reply{.body = R"({"status":"Done"})"}});
    EXPECT_EQ(error("subtitle_prosody_compare", compare_args()),
              "Prosody comparison job reported unknown status: Done");
    // None of the three failed waits stored an attempt.
    EXPECT_EQ(pool_scalar<std::int64_t>(pool(), "SELECT COUNT(*) FROM pronunciation_attempts"), 0);
}

TEST_F(ProsodyCommands, LearnerModelReadsTheStore) {
    // On an empty store each axis is null, which tells "no data" apart from a score of 0.
    auto o = call("learner_axes_summary", json::object());
    ASSERT_TRUE(o.ok) << o.body;
    EXPECT_EQ(o.body,
              R"({"listening":null,"pronunciation":null,"prosody":null,"production":null})");
    o = call("learner_signals_summary", json::object());
    ASSERT_TRUE(o.ok) << o.body;
    EXPECT_EQ(o.body, R"({"vocab":null,"diversity":null})");

    const auto item = add_item(media_dir / "talk.wav");
    // Ten attempts at 50 followed by ten at 70: the mean is 60, the trend is 70 - 50 = 20 and the
    // initial score is 50. Each attempt has the same wrong word, so it is counted 20 times, under
    // its lower-case form.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(
            study::insert_dictation_attempt(pool(), i, item, "r", "t", i < 10 ? 50.0f : 70.0f,
                                            R"({"tokens":[{"status":"wrong","ref":"Glass"}]})"));
    }
    // A weak point alone, with no scored attempts, is enough for the production axis to appear,
    // with a null score and 0 attempts.
    pool_exec(pool(),
              "INSERT INTO agent_weak_points (speaker_id, session_ms, category, count, created_at) "
              "VALUES ('s', 1, 'tense', 3, 0)");
    // Diversity is read through a chain of rows: a speaker, tracked as self and active, with a
    // source, with daily metrics.
    pool_exec(pool(), "INSERT INTO speakers (id, name) VALUES ('me', 'Me')");
    pool_exec(pool(),
              "INSERT INTO language_tracked_speakers (speaker_id, is_self, is_active, created_at, "
              "updated_at) VALUES ('me', 1, 1, 0, 0)");
    pool_exec(pool(),
              "INSERT INTO language_sources (speaker_id, video_id, speech_date, added_at) VALUES "
              "('me', ?1, '2026-01-01', 0)",
              item);
    // The source id of 1 relies on the database being fresh, so that the source inserted just
    // above is the first one.
    pool_exec(pool(),
              "INSERT INTO language_metrics_daily (source_id, speaker_id, speech_date, tokens, "
              "types, ttr, mtld, is_reliable, computed_at) VALUES (1, 'me', '2026-01-01', 1, 1, 1, "
              "72.5, 1, 0)");

    o = call("learner_axes_summary", json::object());
    ASSERT_TRUE(o.ok) << o.body;
    // Compared as text, so the order of the keys, the decimals and the explicit nulls are part of
    // what is checked.
    EXPECT_EQ(o.body,
              R"({"listening":{"score":60.0,"trend":20.0,"attempts":20,"weak_items":[)"
              R"({"label":"glass","count":20,"score":null}],"trajectory":{"initial_score":50.0,)"
              R"("growth":null,"retry_gain":null,"retry_items":0}},"pronunciation":null,)"
              R"("prosody":null,"production":{"score":null,"trend":null,"attempts":0,)"
              R"("weak_items":[{"label":"tense","count":3,"score":null}],"trajectory":null}})");
    o = call("learner_signals_summary", json::object());
    ASSERT_TRUE(o.ok) << o.body;
    // One day of metrics gives a value but no trend, as there is no other day to compare it with.
    EXPECT_EQ(o.body, R"({"vocab":null,"diversity":{"mtld":72.5,"trend":null,"days":1}})");
}

}  // namespace
}  // namespace vellumora::testing
