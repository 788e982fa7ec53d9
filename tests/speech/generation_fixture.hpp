#pragma once
// The headless host for the speech commands: a fresh HOME, the scripted recogniser (or the real
// one) in place of the embedded engine, a recording launcher bar and a scripted microphone,
// events recorded; media made by ffmpeg and models as placeholder files where the recogniser is
// scripted.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "db/pool.hpp"
#include "host/setup.hpp"
#include "llm/config.hpp"
#include "platform/headless/scripted_audio_input.hpp"
#include "speech/fake_whisper.hpp"
#include "speech/stt.hpp"
#include "support/pool_sql.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {

class SpeechHostTest : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        engine = std::make_shared<FakeWhisperEngine>();
        taskbar = std::make_shared<platform::RecordingTaskbar>();
        start_host();
        media_dir = dir->path() / "media";
        std::filesystem::create_directories(media_dir);
    }
    void TearDown() override {
        host.reset();
        TempHomeTest::TearDown();
    }
    // Registers the test's stand-ins before the setup sequence, which keeps them.
    virtual void register_fakes(App& app) {
        auto e = engine;
        app.states().manage(std::make_shared<speech::SttState>(
            [e] { return Result<std::shared_ptr<speech::WhisperEngine>>(e); }));
        app.states().manage<platform::TaskbarProgress>(taskbar);
        if (microphone) app.states().manage<platform::AudioInput>(microphone);
    }
    void start_host() {
        host::HostOptions opts;
        opts.record_events = true;
        opts.services = services;
        host = std::make_unique<host::Host>(opts);
        register_fakes(host->app());
        ASSERT_TRUE(host->setup());
    }

    Outcome call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        return host->call(name, std::move(args));
    }
    nlohmann::json ok(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        auto o = call(name, std::move(args));
        EXPECT_TRUE(o.ok) << name << ": " << o.body;
        if (!o.ok) return nullptr;
        return nlohmann::json::parse(o.body);
    }
    std::string error(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        auto o = call(name, std::move(args));
        EXPECT_FALSE(o.ok) << name << " answered " << o.body;
        return o.body;
    }
    // The payloads of one event, in order.
    std::vector<nlohmann::json> events(std::string_view name) const {
        std::vector<nlohmann::json> out;
        for (const auto& e : host->events()) {
            if (e.event == name) out.push_back(nlohmann::json::parse(e.payload_json));
        }
        return out;
    }

    AppState& state() { return host->app().states().state<AppState>(); }
    // The host's downloaded-models folder: "models" in its data folder.
    const llm::ModelsFolder& models_folder() { return host->app().state<llm::ModelsFolder>(); }
    const db::DbPool& pool() { return state().db; }
    template <class T, class... A>
    std::optional<T> scalar(std::string_view sql, const A&... args) {
        return testing::pool_scalar<T>(pool(), sql, args...);
    }
    template <class... A>
    void exec(std::string_view sql, const A&... args) {
        testing::pool_exec(pool(), sql, args...);
    }

    // Media with a tone, made by ffmpeg.
    std::filesystem::path make_media(const std::string& name, double seconds = 2.0) {
        const auto p = media_dir / name;
        const std::string cmd = fmt::format(
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=330:duration={} -c:a "
            "aac '{}'",
            seconds, p.string());
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return p;
    }
    // A library item for `path`; its id.
    std::int64_t add_item(const std::filesystem::path& path) {
        auto opened = ok("open_video", {{"videoPath", path.string()}});
        return opened.is_array() ? opened[0].get<std::int64_t>() : 0;
    }
    // A placeholder model file (the scripted recogniser reads nothing).
    std::filesystem::path add_model(const std::string& file, std::filesystem::path folder = {}) {
        if (folder.empty()) folder = models_folder().dir;
        std::filesystem::create_directories(folder);
        write_file(folder / file, "model");
        return folder / file;
    }
    std::filesystem::path processing_wav(std::int64_t id) {
        return home() / ".cache" / "com.vellumora.player" / "media-cache" / std::to_string(id) /
               "processing" / "audio_16k_ln.wav";
    }

    // A microphone that hears `quiet` seconds of silence, then a one-second hum (four times faster
    // than real time): one utterance by the end-of-turn rules. Set it before SetUp.
    static std::shared_ptr<platform::ScriptedAudioInput> humming_microphone(double quiet = 0.3) {
        platform::AudioScript script;
        script.speed = 4.0;
        platform::append_silence(script, quiet);
        platform::append_tone(script, 1.0, 220.0, 0.3f);
        return std::make_shared<platform::ScriptedAudioInput>(script);
    }

    std::unique_ptr<host::Host> host;
    std::shared_ptr<FakeWhisperEngine> engine;
    std::shared_ptr<platform::RecordingTaskbar> taskbar;
    std::shared_ptr<platform::AudioInput> microphone;
    // The desktop services registered the way the program registers its own; the test services
    // when none.
    std::optional<host::DesktopServices> services;
    std::filesystem::path media_dir;
};

}  // namespace vellumora::testing
