// A scheduled subtitle generation end to end: the job created and triggered through the
// commands, the real pipeline (ffmpeg, the embedded recogniser with a tiny model that hears
// " hello") and the run's report.

#include <gtest/gtest.h>

#include "speech/generation_fixture.hpp"
#include "speech/stt.hpp"
#include "speech/whisper_api.hpp"
#include "speech/whisper_engine.hpp"
#include "support/model_files.hpp"
#include "support/whisper_model.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

class ScheduledGeneration : public SpeechHostTest {
  protected:
    void register_fakes(App& app) override {
        app.states().manage(std::make_shared<speech::SttState>([] {
            return speech::load_embedded_engine(build_tree() / speech::whisper_abi::kLibraryFolder);
        }));
        app.states().manage<platform::TaskbarProgress>(taskbar);
    }
};

TEST_F(ScheduledGeneration, AJobGivesTheLibrarysVideoItsSubtitles) {
    std::filesystem::create_directories(models_folder().dir);
    write_tiny_whisper_model(models_folder().dir / "ggml-tiny.en.bin", tiny_hello_model());
    const auto id = add_item(make_media("talk.m4a", 3.0));
    exec("UPDATE videos SET study_lang = 'en' WHERE id = ?1", id);
    const json job = ok("sched_create_job",
                        {{"name", "Subtitles"},
                         {"kind", "action"},
                         {"spec", R"({"action":"generate_missing_subtitles","max_items":3})"},
                         {"schedule", R"({"kind":"daily","hour":3,"minute":0})"},
                         {"capabilities", json::array()},
                         {"deliver", json::array()},
                         {"maxTokens", 0}});
    EXPECT_TRUE(ok("sched_trigger_now", {{"id", job["id"]}}).is_null());
    const json run = ok("sched_list_runs", {{"jobId", job["id"]}, {"limit", 5}}).at(0);
    EXPECT_EQ(run["status"], "ok") << run.dump();
    EXPECT_EQ(run["summary"], "Generated subtitles for 1 video(s)");
    // The tiny model hears " hello" in every window of the audio.
    EXPECT_EQ(scalar<std::string>(
                  "SELECT text FROM subtitles WHERE video_id = ?1 ORDER BY start_time", id),
              "hello");
    const json art = ok("sched_list_artifacts", {{"jobId", job["id"]}, {"limit", 5}}).at(0);
    EXPECT_EQ(art["bodyMd"],
              "# Subtitles\n\nGenerated for:\n- talk (video " + std::to_string(id) + ")\n");
}

}  // namespace
}  // namespace vellumora::testing
