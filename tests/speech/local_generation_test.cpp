// Local subtitle generation through the commands: stages, lines and the launcher bar, the cues
// stored around the edited ones, the second run from the first speech, cancellation, the model
// choice, the reused processing WAV, one generation per item, and lines rebuilt from words.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "app/app.hpp"
#include "speech/generation_fixture.hpp"
#include "speech/subtitle_gen.hpp"
#include "subtitles/generation.hpp"
#include "support/model_files.hpp"
#include "support/whisper_model.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Adds the generate command to the speech host, in a form that must succeed and one that must
// fail. Both leave the language argument out when lang is empty.
class LocalGeneration : public SpeechHostTest {
  protected:
    json generate(std::int64_t id, const fs::path& media, std::optional<std::string> lang = "en") {
        json args{{"videoPath", media.string()}, {"videoId", id}};
        if (lang) args["language"] = *lang;
        return ok("generate_subtitles", args);
    }
    std::string generate_error(std::int64_t id, const fs::path& media,
                               std::optional<std::string> lang = "en") {
        json args{{"videoPath", media.string()}, {"videoId", id}};
        if (lang) args["language"] = *lang;
        return error("generate_subtitles", args);
    }
    // The record is never cleared here, so the stages of a second run on the same host follow
    // those of the first.
    std::vector<std::string> stage_names() const {
        std::vector<std::string> out;
        for (const auto& e : events("whisper-stage")) out.push_back(e["stage"]);
        return out;
    }
    // An executable shell script.
    fs::path script(const std::string& name, const std::string& body) {
        const auto p = dir->path() / name;
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before it is made executable and run.
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        ::chmod(p.c_str(), 0755);
        return p;
    }
};

TEST_F(LocalGeneration, StagesLinesAndTheStoredCues) {
    add_model("ggml-tiny.en.bin");
    const auto media = make_media("talk.m4a", 5.0);
    const auto id = add_item(media);
    // A fixed duration makes the percentages below exact, whatever length ffmpeg gave the file.
    exec("UPDATE videos SET duration_secs = 5.0 WHERE id = ?1", id);
    // An edited cue stays; an unedited cue and every word timing go.
    const json edited = ok("create_subtitle", {{"videoId", id}, {"startTime", 3.5}, {"endTime", 4.0},
                                               {"text", "mine"}, {"entityId", ""}});
    exec("INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (?1, 0.0, 9.0, 'old')", id);
    exec("INSERT INTO words (video_id, start_time, end_time, text) VALUES (?1, 0, 500, 'w')", id);
    // Times are hundredths of a second, so Hello starts at 0.2 s. The second segment repeats the
    // first but for case, spacing and punctuation at nearly the same time, and World runs from 3.0
    // to 4.0 s into the edited cue at 3.5 s.
    engine->runs = {FakeRunScript{{{"Hello", 20, 150}, {" hello!", 22, 152}, {"World", 300, 400}}}};

    const json cues = generate(id, media);
    ASSERT_EQ(cues.size(), 3u) << cues.dump();
    EXPECT_EQ(cues[0]["text"], "Hello");
    EXPECT_DOUBLE_EQ(cues[0]["start_time"].get<double>(), 0.2);
    EXPECT_EQ(cues[1]["text"], "World");
    EXPECT_DOUBLE_EQ(cues[1]["end_time"].get<double>(), 3.5);  // shortened before the edited cue
    EXPECT_EQ(cues[2]["id"], edited["id"]);
    EXPECT_EQ(*scalar<std::int64_t>("SELECT COUNT(*) FROM words WHERE video_id = ?1", id), 0);
    EXPECT_EQ(*scalar<std::string>("SELECT whisper_model FROM videos WHERE id = ?1", id), "ggml-tiny.en.bin");
    EXPECT_EQ(*scalar<std::string>("SELECT study_lang FROM videos WHERE id = ?1", id), "en");
    EXPECT_TRUE(fs::exists(processing_wav(id)));

    EXPECT_EQ(stage_names(), (std::vector<std::string>{"extracting", "transcribing", "saving", "done"}));
    const auto stages = events("whisper-stage");
    EXPECT_EQ(stages[0]["options"],
              json::parse(R"([["--model","ggml-tiny.en.bin"],["--threads","8"],["--language","en"],)"
                          R"(["--beam-size","2"],["--suppress-nst","on"],["--compute","CPU"]])"));
    EXPECT_FALSE(stages[1].contains("options"));
    std::vector<json> lines = events("whisper-line");
    // Three lines but two new cues: the repeated hello is reported as it arrives and dropped only
    // from the stored cues.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], json({{"text", "[Transcription] Hello"}}));
    EXPECT_EQ(lines[2], json({{"text", "[Transcription] World"}}));

    // The launcher's bar follows the segments' ends over the item's duration and is cleared.
    const auto bar = taskbar->shown();
    // Three segments and the final clearing make at least four entries. 150 of 500 hundredths is
    // 30 percent, and 400 of 500 is 80.
    ASSERT_GE(bar.size(), 4u);
    EXPECT_EQ(bar[0], std::optional<int>(30));
    EXPECT_EQ(bar[2], std::optional<int>(80));
    EXPECT_EQ(bar.back(), std::nullopt);
    ASSERT_EQ(engine->calls().size(), 1u);
    EXPECT_GT(engine->calls()[0].samples, 4u * 16000);
}

// Each case scripts up to three runs: the first pass, a probe, and a pass from an offset. Text
// starting at 0.2 s prompts the probe, and text starting at 0.5 s does not. Speech found at 3.2 s
// then leads to the third run, while speech at 1.4 s lets the first result stand. The opening dots
// start at 0 even in the case with one run, so they do not count as spoken text.
TEST_F(LocalGeneration, RunsAgainFromTheFirstSpeechWhenTextCameTooEarly) {
    add_model("ggml-tiny.en.bin");
    add_model("ggml-silero-v5.1.2.bin");
    const auto media = make_media("late.m4a", 6.0);
    const auto id = add_item(media);
    const struct {
        std::int64_t first_cs;  // start of the first spoken segment of the first run
        float onset_cs;         // where the probe hears speech
        std::optional<std::string> offset;
        std::size_t runs;
    } cases[] = {
        {20, 320, "2700ms", 3},
        {20, 140, std::nullopt, 2},
        {50, 320, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        // The scripts advance with each run and the logs only grow, so every case needs a new
        // engine and host. The engine is replaced first because start_host registers whichever one
        // is current, and the old host is gone before the new one opens the same home.
        engine = std::make_shared<FakeWhisperEngine>();
        host.reset();
        start_host();
        engine->runs = {FakeRunScript{{{"...", 0, 10}, {"Early words", c.first_cs, 200}}},
                        FakeRunScript{{{"probe", 0, 50}}},
                        FakeRunScript{{{"Real words", 330, 400}}}};
        engine->vad_spans = {{c.onset_cs, c.onset_cs + 200}};
        const json cues = generate(id, media);
        ASSERT_EQ(engine->calls().size(), c.runs) << c.first_cs << " " << c.onset_cs;
        const auto stages = events("whisper-stage");
        if (c.offset) {
            ASSERT_EQ(stages.size(), 5u);
            EXPECT_EQ(stages[2]["stage"], "transcribing");
            EXPECT_EQ(stages[2]["options"][4], json({"--offset", *c.offset}));
            // The second pass starts 500 ms before the detected speech: 3200 - 500 = 2700.
            EXPECT_EQ(engine->calls()[2].params.offset_ms, 2700);
            // The probe runs without a segment callback, so its text is not handed out as it is
            // recognised.
            EXPECT_FALSE(engine->calls()[1].had_segment_callback);
            EXPECT_EQ(engine->calls()[1].params.beam_size, 5);
            ASSERT_EQ(cues.size(), 1u);
            EXPECT_EQ(cues[0]["text"], "Real words");
        } else {
            EXPECT_EQ(stages.size(), 4u);
            EXPECT_EQ(cues.back()["text"], "Early words");
        }
    }
}

TEST_F(LocalGeneration, ACancelDuringExtractionIsAnsweredWhenItEnds) {
    add_model("ggml-tiny.en.bin");
    const auto media = make_media("long.m4a");
    const auto id = add_item(media);
    const auto started = dir->path() / "started";
    const auto go = dir->path() / "go";
    // Stands in for ffmpeg: it announces itself with one file, waits for the other, then runs the
    // real program, which it finds on the PATH and not through FFMPEG_BIN, so it does not call
    // itself.
    const auto ffmpeg = script("ffmpeg", fmt::format("touch '{}'\nwhile [ ! -e '{}' ]; do sleep 0.02; done\nexec ffmpeg \"$@\"",
                                                     started.string(), go.string()));
    ScopedEnv bin("FFMPEG_BIN", ffmpeg.string());
    // A cancel sent before the run is forgotten when it starts.
    host->app().cancels().cancel(subtitles::kGenerationWork);
    // The two files fix the order: the cancel comes after extraction has started, and extraction
    // cannot finish until the cancel has been sent.
    std::thread canceller([&] {
        while (!fs::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        host->app().cancels().cancel(subtitles::kGenerationWork);
        write_file(go, "");
    });
    EXPECT_EQ(generate_error(id, media), "GENERATION_CANCELLED");
    canceller.join();
    EXPECT_EQ(stage_names(), std::vector<std::string>{"extracting"});
    // Extraction ran to its end, so its WAV is kept for a later run, but the recogniser was never
    // asked.
    EXPECT_TRUE(fs::exists(processing_wav(id)));
    EXPECT_TRUE(engine->calls().empty());
    EXPECT_EQ(taskbar->shown().back(), std::nullopt);
}

TEST_F(LocalGeneration, TheModelFollowsTheLanguage) {
    const auto media = make_media("fr.m4a");
    const auto id = add_item(media);
    EXPECT_EQ(generate_error(id, media, "en"), "no-model");
    EXPECT_EQ(generate_error(id, media, "de"),
              "multilingual-model-missing: no multilingual Whisper model installed (language: de)");
    // Both refusals come before the first stage, so a missing model costs no extraction.
    EXPECT_TRUE(events("whisper-stage").empty());

    const auto base = add_model("ggml-base.bin");
    ASSERT_TRUE(generate(id, media, "auto").is_array());
    EXPECT_EQ(engine->loads().back().first, base.string());
    EXPECT_EQ(engine->calls().back().params.language, "auto");
    // "auto" is no study language; an unknown text falls back to the item's, here still none, so
    // the learner's target language: an English run, which takes any installed model.
    EXPECT_EQ(*scalar<std::int64_t>("SELECT study_lang IS NULL FROM videos WHERE id = ?1", id), 1);
    ASSERT_TRUE(generate(id, media, "klingon").is_array());
    EXPECT_EQ(engine->calls().back().params.language, "en");
}

TEST_F(LocalGeneration, TheProcessingWavIsMadeOnceAndTheItemHeldForOneRun) {
    add_model("ggml-tiny.en.bin");
    const auto media = make_media("twice.m4a");
    const auto id = add_item(media);
    ASSERT_TRUE(generate(id, media).is_array());
    // A second run does not run ffmpeg again, yet still announces the extraction.
    ScopedEnv broken("FFMPEG_BIN", script("ffmpeg", "exit 1").string());
    ASSERT_TRUE(generate(id, media).is_array());
    // Two runs of four stages each, so index 4 is the first stage of the second run.
    EXPECT_EQ(stage_names().size(), 8u);
    EXPECT_EQ(stage_names()[4], "extracting");

    // A failed extraction leaves no partial WAV to be reused.
    const auto other = make_media("other.m4a");
    const auto other_id = add_item(other);
    // The message ends after the colon because the script prints nothing before it exits.
    EXPECT_EQ(generate_error(other_id, other), "ffmpeg error: ");
    EXPECT_TRUE(fs::is_empty(processing_wav(other_id).parent_path()));

    auto& gen = host->app().states().state<speech::GenerationState>();
    // Holds the item as a running generation would, so the command must answer that it is busy
    // instead of starting a second run.
    ASSERT_TRUE(gen.begin_item(id));
    EXPECT_EQ(generate_error(id, media), speech::kItemBusy);
    gen.end_item(id);
}

TEST_F(LocalGeneration, NoSpeechRemovesTheUneditedCuesAndNoDurationMeansNoBar) {
    add_model("ggml-tiny.en.bin");
    const auto media = make_media("quiet.m4a");
    const auto id = add_item(media);
    exec("UPDATE videos SET duration_secs = NULL WHERE id = ?1", id);
    exec("INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (?1, 0.0, 1.0, 'old')", id);
    ok("create_subtitle", {{"videoId", id}, {"startTime", 1.0}, {"endTime", 1.5}, {"text", "kept"},
                           {"entityId", ""}});
    // The first run stores one cue and the second hears nothing, which must still clear that cue.
    engine->runs = {FakeRunScript{{{"Speech", 10, 50}}}, FakeRunScript{}};
    ASSERT_TRUE(generate(id, media).is_array());
    // Without a duration there is no percentage to show, so the single entry is the clearing at
    // the end.
    EXPECT_EQ(taskbar->shown(), (std::vector<std::optional<int>>{std::nullopt}));
    const json cues = generate(id, media);
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0]["text"], "kept");
}

TEST_F(LocalGeneration, LinesAreRebuiltFromWordsThatCoverTheTrack) {
    const auto media = make_media("words.m4a");
    const auto id = add_item(media);
    EXPECT_EQ(error("regenerate_subtitles", {{"videoId", id}}),
              "No word data found. Run transcription first to generate subtitles.");
    const char* words[][3] = {{"0", "300", "Hello"}, {"350", "700", "there."}, {"800", "1200", "New"},
                              {"1250", "1600", "line"}};
    for (const auto& w : words) {
        exec("INSERT INTO words (video_id, start_time, end_time, text) VALUES (?1, ?2, ?3, ?4)", id,
             std::stoll(w[0]), std::stoll(w[1]), std::string(w[2]));
    }
    // Word times are in milliseconds, so the last word ends at 1.6 s. This cue from 5.0 to 6.0 s
    // has no words under it, and the rebuild is refused.
    exec("INSERT INTO subtitles (video_id, start_time, end_time, text, is_edited) VALUES (?1, 5.0, 6.0, 'alone', 1)", id);
    EXPECT_EQ(error("regenerate_subtitles", {{"videoId", id}}),
              "Word data covers only part of the subtitle track (per-card prosody analysis). Run a "
              "full transcription before regenerating subtitles.");
    exec("DELETE FROM subtitles WHERE video_id = ?1", id);
    const json cues = ok("regenerate_subtitles", {{"videoId", id}});
    ASSERT_EQ(cues.size(), 2u) << cues.dump();
    EXPECT_EQ(cues[0]["text"], "Hello there.");
    EXPECT_EQ(cues[1]["text"], "New line");
    // Rebuilding reads the words and keeps them, unlike a generation, which deletes them.
    EXPECT_EQ(*scalar<std::int64_t>("SELECT COUNT(*) FROM words WHERE video_id = ?1", id), 4);
}

// The same pipeline on the real recogniser and the tiny model.
class LocalGenerationEmbedded : public LocalGeneration {
  protected:
    // SetUp reaches this override through start_host, so the real recogniser is registered before
    // the host's setup. The fake engine still exists but is not registered, so it logs nothing.
    void register_fakes(App& app) override {
        const auto folder = build_tree() / "whisper";
        app.states().manage(std::make_shared<speech::SttState>([folder] {
            return speech::load_embedded_engine(folder);
        }));
        app.states().manage<platform::TaskbarProgress>(taskbar);
    }
};

TEST_F(LocalGenerationEmbedded, TranscribesWithTheTinyModel) {
    fs::create_directories(models_folder().dir);
    // The real recogniser reads the file, so the placeholder that add_model writes would not do
    // here.
    write_tiny_whisper_model(models_folder().dir / "ggml-tiny.en.bin", tiny_hello_model());
    const auto media = make_media("tiny.m4a", 3.0);
    const auto id = add_item(media);
    const json cues = generate(id, media);
    ASSERT_FALSE(cues.empty());
    EXPECT_EQ(cues[0]["text"], "hello");
    EXPECT_DOUBLE_EQ(cues[0]["start_time"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(cues[0]["end_time"].get<double>(), 2.0);
    EXPECT_EQ(events("whisper-line")[0], json({{"text", "[Transcription] hello"}}));
}

}  // namespace
}  // namespace vellumora::testing
