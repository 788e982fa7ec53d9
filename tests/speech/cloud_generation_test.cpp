// Cloud transcription and diarisation through the commands, against the fake cloud proxy and
// its job service: chunks and their time shift, usage, the stored cues, speaker entities from
// the service's labels, and the texts that end a run early.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "cloud/addresses.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/cloud_test_support.hpp"
#include "cloud/usage.hpp"
#include "fakes/cloud_proxy.hpp"
#include "speech/cloud_gen.hpp"
#include "speech/generation_fixture.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A 16 kHz mono 16-bit WAV of `seconds` of silence, without writing its samples (a sparse file).
void write_silent_wav(const fs::path& path, double seconds) {
    const auto data = static_cast<std::uint32_t>(seconds * 32000);
    std::string h = "RIFF";
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&](std::uint16_t v) {
        h += static_cast<char>(v & 0xFF);
        h += static_cast<char>(v >> 8);
    };
    u32(36 + data);
    h += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    h += "data";
    u32(data);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << h;
    fs::resize_file(path, 44 + data);
}

class CloudGeneration : public SpeechHostTest {
  protected:
    void SetUp() override {
        env = proxy.env();
        tmp = std::make_unique<TempDir>();
        envs.push_back(std::make_unique<ScopedEnv>("TMPDIR", tmp->path().string()));
        SpeechHostTest::SetUp();
        media = make_media("talk.m4a", 2.0);
        id = add_item(media);
    }
    void register_fakes(App& app) override {
        SpeechHostTest::register_fakes(app);
        auto timing = std::make_shared<speech::CloudJobTiming>();
        timing->sleep = [this](std::chrono::milliseconds) {
            if (on_pause) on_pause();
        };
        app.states().manage(timing);
    }
    json args(json extra = json::object()) {
        json a{{"videoId", id}, {"videoPath", media.string()}, {"accessToken", "tok"}};
        for (auto& [k, v] : extra.items()) a[k] = v;
        return a;
    }
    // The text fields of a multipart body, by name.
    static std::map<std::string, std::string> fields(const std::string& body) {
        std::map<std::string, std::string> out;
        std::size_t at = 0;
        while ((at = body.find("name=\"", at)) != std::string::npos) {
            at += 6;
            const auto end = body.find('"', at);
            const std::string name = body.substr(at, end - at);
            const auto value = body.find("\r\n\r\n", end) + 4;
            const auto stop = body.find("\r\n--", value);
            out[name] = name == "file" ? body.substr(end, value - 4 - end)
                                       : body.substr(value, stop - value);
            at = stop;
        }
        return out;
    }
    std::vector<std::string> private_folders() {
        std::vector<std::string> out;
        // The fixture's own folders (made after TMPDIR was set) are not the run's.
        for (const auto& e : fs::directory_iterator(tmp->path())) {
            const std::string name = e.path().filename();
            if (!name.starts_with("vellumora-test-")) out.push_back(name);
        }
        return out;
    }

    FakeCloudProxy proxy;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    std::unique_ptr<TempDir> tmp;
    std::function<void()> on_pause;
    fs::path media;
    std::int64_t id = 0;
};

TEST_F(CloudGeneration, LongAudioGoesUpInChunksShiftedByTheirStarts) {
    write_silent_wav(processing_wav(id), 1501);
    exec("INSERT INTO words (video_id, start_time, end_time, text) VALUES (?1, 0, 500, 'w')", id);
    proxy.job_status_scripts(
        "transcriptions",
        {{Reply{.body = R"({"status":"running"})"},
          Reply{
              .body =
                  R"({"status":"done","result":{"segments":[{"start":1,"end":2,"text":"  first "}]}})"}},
         {Reply{
             .body =
                 R"({"status":"done","result":{"segments":[{"start":0.5,"end":1.5,"text":"second"},{"start":null,"end":2,"text":"lost"}]}})"}}});
    const json cues = ok("generate_subtitles_cloud", args({{"language", "de"}}));
    ASSERT_EQ(cues.size(), 2u) << cues.dump();
    EXPECT_EQ(cues[0]["text"], "first");
    EXPECT_DOUBLE_EQ(cues[0]["start_time"].get<double>(), 1.0);
    EXPECT_EQ(cues[1]["text"], "second");
    EXPECT_DOUBLE_EQ(cues[1]["start_time"].get<double>(), 1500.5);
    EXPECT_EQ(*scalar<std::int64_t>("SELECT COUNT(*) FROM words WHERE video_id = ?1", id), 0);
    EXPECT_EQ(*scalar<std::string>("SELECT whisper_model FROM videos WHERE id = ?1", id), "cloud");
    EXPECT_EQ(*scalar<std::string>("SELECT study_lang FROM videos WHERE id = ?1", id), "de");

    const auto uploads = proxy.job_uploads("transcriptions");
    ASSERT_EQ(uploads.size(), 2u);
    const auto form = fields(uploads[0].body);
    EXPECT_EQ(form.at("whisper_model"), "base");
    EXPECT_EQ(form.at("language"), "de");
    EXPECT_EQ(form.at("file"), "\"; filename=\"audio.wav\"\r\nContent-Type: audio/wav");
    EXPECT_EQ(uploads[0].header("authorization"), "Bearer tok");

    const auto stages = events("whisper-stage");
    ASSERT_EQ(stages.size(), 4u);
    EXPECT_EQ(
        stages[0]["options"],
        json::parse(
            R"([["--model","cloud:base"],["--endpoint","/v1/transcriptions"],["--compute","CLOUD · GPU"]])"));
    EXPECT_EQ(stages[1]["options"][2], json({"--chunks", "2"}));
    std::vector<std::string> lines;
    for (const auto& l : events("whisper-line")) lines.push_back(l["text"]);
    EXPECT_EQ(lines, (std::vector<std::string>{"[Cloud] uploading chunk 1/2",
                                               "[Cloud] transcribing chunk 1/2",
                                               "[Cloud] uploading chunk 2/2"}));
    EXPECT_EQ(taskbar->shown(), (std::vector<std::optional<int>>{0, 50, std::nullopt}));
    // The chunks lived in a private folder that is gone; the processing WAV stays.
    EXPECT_TRUE(private_folders().empty());
    EXPECT_TRUE(fs::exists(processing_wav(id)));

    host->shutdown();  // the usage goes out at exit
    const auto usage = proxy.received(kUsagePath);
    ASSERT_EQ(usage.size(), 1u);
    const auto events = json::parse(usage[0].body)["events"];
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["service"], "runpod");
    EXPECT_EQ(events[0]["count"], 2);
    EXPECT_NEAR(events[0]["units"].get<double>(), 1501.0, 0.01);
}

TEST_F(CloudGeneration, RunsEndEarlyWithTheirOwnTexts) {
    write_silent_wav(processing_wav(id), 20);
    exec("INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (?1, 0, 1, 'kept')",
         id);
    EXPECT_EQ(error("generate_subtitles_cloud", args({{"language", "ja"}})),
              "cloud-language-unsupported: ja");
    EXPECT_TRUE(events("whisper-stage").empty());

    proxy.job_status_replies(
        "transcriptions",
        {Reply{.body =
                   R"({"status":"done","result":{"segments":[{"start":1,"text":"no end"}]}})"}});
    EXPECT_EQ(error("generate_subtitles_cloud", args()),
              "Cloud transcription returned no subtitles — the existing track was left unchanged");
    EXPECT_EQ(*scalar<std::string>("SELECT text FROM subtitles WHERE video_id = ?1", id), "kept");

    proxy.job_upload_replies("transcriptions", {Reply{.status = 413}});
    EXPECT_EQ(error("generate_subtitles_cloud", args({{"whisperModel", "small"}})),
              "Audio file is too large for cloud transcription");

    proxy.job_upload_replies("transcriptions", {});
    proxy.job_status_replies("transcriptions", {Reply{.body = R"({"status":"running"})"}});
    on_pause = [this] { host->app().cancels().cancel("generation"); };
    EXPECT_EQ(error("generate_subtitles_cloud", args()), "GENERATION_CANCELLED");
    EXPECT_EQ(taskbar->shown().back(), std::nullopt);
    // The WAV went up itself and is still there.
    EXPECT_TRUE(fs::exists(processing_wav(id)));
    EXPECT_TRUE(private_folders().empty());

    vellumora::testing::forget_prosody_endpoint(host->app().state<cloud::CloudState>());
    proxy.prosody_reply(Reply{.status = 500});
    EXPECT_EQ(error("generate_subtitles_cloud", args()), "Cloud prosody unavailable");
    EXPECT_TRUE(ok("prosody_subtitles_available").get<bool>());
}

TEST_F(CloudGeneration, DiarisedLabelsBecomeSpeakerEntitiesInOrderOfAppearance) {
    const json edited = ok("create_subtitle", {{"videoId", id},
                                               {"startTime", 6.0},
                                               {"endTime", 7.0},
                                               {"text", "mine"},
                                               {"entityId", ""}});
    proxy.job_status_replies(
        "diarizations",
        {Reply{.body = R"({"status":"queued","queue_position":0})"},
         Reply{.body = R"({"status":"done","result":{"speakers":["A","B"],"segments":[
            {"start":0,"end":2,"text":"Hi","speaker":"B"},
            {"start":2,"end":4,"text":"Hello","speaker":"A"},
            {"start":5,"end":8,"text":"covers the edited cue","speaker":"A"},
            {"start":null,"end":null,"text":"","speaker":"D"}]}})"}});
    const json cues =
        ok("generate_subtitles_diarized", args({{"numSpeakers", 0}, {"language", "en"}}));
    const json entities = ok("list_entities", {{"videoId", id}});
    std::map<std::string, std::pair<std::string, int>> by_id;
    for (const auto& e : entities) by_id[e["id"]] = {e["name"], e["hue"]};
    ASSERT_EQ(by_id.size(), 3u) << entities.dump();
    std::map<std::string, std::string> speaker_of;
    for (const auto& c : cues) {
        if (c["entity_id"].is_string()) speaker_of[c["text"]] = by_id[c["entity_id"]].first;
    }
    EXPECT_EQ(speaker_of["Hi"], "Speaker 1");
    EXPECT_EQ(speaker_of["Hello"], "Speaker 2");
    EXPECT_EQ(speaker_of["covers the edited cue"], "Speaker 2");
    EXPECT_EQ(speaker_of.count("mine"), 0u);
    std::map<std::string, int> hue_of;
    for (const auto& [eid, named] : by_id) hue_of[named.first] = named.second;
    EXPECT_EQ(hue_of, (std::map<std::string, int>{
                          {"Speaker 1", 0}, {"Speaker 2", 137}, {"Speaker 3", 274}}));
    for (const auto& c : cues) {
        if (c["id"] == edited["id"]) {
            EXPECT_TRUE(c["entity_id"].is_null());
        }
    }

    const auto uploads = proxy.job_uploads("diarizations");
    ASSERT_EQ(uploads.size(), 1u);
    const auto form = fields(uploads[0].body);
    EXPECT_EQ(form.at("num_speakers"), "0");
    EXPECT_EQ(form.at("language"), "en");
    EXPECT_EQ(form.at("file"), "\"; filename=\"audio.m4a\"\r\nContent-Type: audio/mp4");
    EXPECT_EQ(
        events("whisper-stage")[0]["options"],
        json::parse(
            R"([["--model","cloud:base"],["--endpoint","/v1/diarizations"],["--speakers","0"],["--compute","CLOUD · GPU"]])"));
    std::vector<std::string> lines;
    for (const auto& l : events("whisper-line")) lines.push_back(l["text"]);
    EXPECT_EQ(lines, (std::vector<std::string>{"[Cloud] uploading audio for speaker diarization",
                                               "[Cloud] queued (position 1)"}));
    EXPECT_TRUE(private_folders().empty());
    EXPECT_TRUE(taskbar->shown().empty());

    // A second diarisation replaces the automatic speakers it made.
    proxy.job_status_replies(
        "diarizations",
        {Reply{
            .body =
                R"({"status":"done","result":{"segments":[{"start":0,"end":2,"text":"Solo","speaker":"X"}]}})"}});
    ASSERT_TRUE(call("generate_subtitles_diarized", args()).ok);
    EXPECT_EQ(ok("list_entities", {{"videoId", id}}).size(), 1u);
}

TEST_F(CloudGeneration, DiarisationRefusesMoreThanTwoHoursBeforeAnyUpload) {
    write_silent_wav(processing_wav(id), 7200.5);
    EXPECT_EQ(error("generate_subtitles_diarized", args()),
              "Media is too long for cloud diarization (max 2 hours)");
    EXPECT_TRUE(proxy.job_uploads("diarizations").empty());
    EXPECT_TRUE(speech::check_diarization_length(7200));
    EXPECT_EQ(speech::diarization_job_options("m", std::nullopt)[2],
              (std::pair<std::string, std::string>{"--speakers", "auto"}));
    EXPECT_TRUE(
        error("generate_subtitles_diarized", args({{"numSpeakers", -1}}))
            .starts_with("invalid args `numSpeakers` for command `generate_subtitles_diarized`"));
}

TEST(MapCuesToSpeakers, TheMidpointMustLieBeforeTheSegmentsEnd) {
    media::Subtitle cue;
    cue.id = 7;
    cue.start_time = 10.0;
    cue.end_time = 12.0;
    const std::vector<speech::DiarizedSeg> segments = {{9.0, 11.0, "a", "A"},
                                                       {11.0, 13.0, "b", "B"}};
    const std::map<std::string, std::string> map{{"A", "eA"}, {"B", "eB"}};
    EXPECT_EQ(speech::map_cues_to_speakers({cue}, segments, map),
              (std::vector<std::pair<std::int64_t, std::string>>{{7, "eB"}}));
    cue.is_edited = true;
    EXPECT_TRUE(speech::map_cues_to_speakers({cue}, segments, map).empty());
    cue.is_edited = false;
    EXPECT_TRUE(speech::map_cues_to_speakers({cue}, segments, {}).empty());
}

}  // namespace
}  // namespace vellumora::testing
