// The live session through the commands, on the headless host: the scripted microphone speaks a
// tone, the scripted recogniser hears it, the local model server is the fake provider streaming
// its reply, the tiny voice model speaks it on the recording output device.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fakes/fake_llm_provider.hpp"
#include "llm/config.hpp"
#include "llm/llm_provider.hpp"
#include "platform/headless/recording_audio_output.hpp"
#include "speech/generation_fixture.hpp"
#include "support/model_files.hpp"
#include "tts/cartesia.hpp"
#include "tts/kokoro_files.hpp"
#include "voice/session.hpp"

namespace vellumora::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

TEST(VoiceSessionArgs, ValuesAreClampedAndNamesChooseTheirMeaning) {
    auto normal = [](auto change) {
        voice::VoiceSessionArgs a;
        change(a);
        return voice::normalize_session_args(std::move(a));
    };
    const auto defaults = normal([](auto&) {});
    EXPECT_EQ(defaults.max_tokens, 256u);
    EXPECT_EQ(defaults.buffer_delay_ms, 200u);
    EXPECT_EQ(defaults.silence_frames, 50);
    EXPECT_FALSE(defaults.cloud_voice);
    EXPECT_FALSE(defaults.cloud_speed);
    EXPECT_FALSE(defaults.cloud_volume);

    for (auto [text, frames] : {std::pair{"quick", 30}, {"patient", 83}, {"Quick", 50}, {"", 50}}) {
        EXPECT_EQ(voice::silence_frames_for(std::string(text)), frames) << text;
    }
    EXPECT_EQ(normal([](auto& a) { a.buffer_delay_ms = 0; }).buffer_delay_ms, 50u);
    EXPECT_EQ(normal([](auto& a) { a.buffer_delay_ms = 5000; }).buffer_delay_ms, 1000u);

    const auto loud = normal([](auto& a) {
        a.speed = 5.0f;
        a.volume = 0.0f;
        a.tts_engine = "cartesia";
        a.cartesia_voice_id = "not-a-voice";
    });
    EXPECT_FLOAT_EQ(loud.speed, 2.0f);
    EXPECT_FLOAT_EQ(loud.volume, 0.1f);
    EXPECT_TRUE(loud.cloud_voice);
    EXPECT_EQ(loud.cloud_speed, std::optional<float>(1.5f));
    EXPECT_EQ(loud.cloud_volume, std::optional<float>(0.5f));
    EXPECT_EQ(loud.cartesia_voice_id, tts::cartesia_voice_id(std::nullopt));  // the default voice
    EXPECT_FALSE(normal([](auto& a) { a.speed = 1.005f; }).cloud_speed);
    EXPECT_FALSE(normal([](auto& a) { a.tts_engine = "say"; }).cloud_voice);
}

class VoiceSession : public SpeechHostTest {
  protected:
    void SetUp() override {
        platform::AudioScript script;
        script.speed = 4.0;
        platform::append_silence(script, 0.3);
        platform::append_tone(script, 1.0, 220.0, 0.3f);
        microphone = std::make_shared<platform::ScriptedAudioInput>(script);
        llm::reset_models_dir_for_tests();
        use_test_ort_library();
        SpeechHostTest::SetUp();
        // Only the static key counts as a cloud voice credential here.
        envs.push_back(std::make_unique<ScopedEnv>("QUILLMERE_PROXY_URL", "/"));
        envs.push_back(std::make_unique<ScopedEnv>("CARTESIA_API_KEY", ""));
        auto& runner = host->app().state<voice::VoiceSessionRunner>();
        runner.waits.after_record_error = 5ms;
        runner.waits.prefill = 2s;
        ASSERT_TRUE(llm::write_active_selection(llm::ActiveSelection{"local", std::nullopt, model.base_url()}));
        engine->runs = {FakeRunScript{{{" Hola amigo", 0, 100}}}};
    }
    void TearDown() override {
        SpeechHostTest::TearDown();
        llm::reset_models_dir_for_tests();
    }
    void register_fakes(App& app) override {
        SpeechHostTest::register_fakes(app);
        speaker = std::make_shared<platform::RecordingAudioOutput>(platform::AudioOutputConfig{48000, 1}, 480,
                                                                   speaker_pace());
        app.states().manage<platform::AudioOutput>(speaker);
    }
    void add_models() {
        add_model("ggml-base.en.bin");
        write_file(llm::models_dir() / "kokoro.onnx", tts::testing::small_voice_model());
    }
    // Streams `pieces` to streamed requests; warm-ups get a one-token answer.
    void reply_with(std::vector<std::string> pieces, std::chrono::milliseconds gap = 0ms) {
        model.on_chat([pieces, gap](const RecordedRequest& r) {
            const auto body = json::parse(r.body, nullptr, false);
            if (!body.is_object() || !body.value("stream", false)) return FakeLlmProvider::chat_answer(".");
            std::vector<std::string> payloads;
            for (const auto& p : pieces) payloads.push_back(FakeLlmProvider::delta_text(p));
            return FakeLlmProvider::stream(payloads, gap);
        });
    }
    json start_args() {
        return {{"systemPrompt", "You are a tutor."},
                {"initialMessages", json::array({{{"role", "assistant"}, {"content", "Hi!"}}})}};
    }
    std::vector<json> states() { return events("voice:state"); }
    bool wait_for_state(const std::string& state, std::size_t count = 1, std::chrono::seconds limit = 30s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            std::size_t n = 0;
            for (const auto& e : states()) n += e["state"] == state;
            if (n >= count) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::vector<json> streamed_requests() {
        std::vector<json> out;
        for (const auto& r : model.chat_requests()) {
            if (r.body.value("stream", false)) out.push_back(r.body);
        }
        return out;
    }
    int microphone_streams() {
        return std::static_pointer_cast<platform::ScriptedAudioInput>(microphone)->streams_built();
    }
    bool running() { return host->app().state<speech::VoiceChatState>().running.load(); }
    void stop_and_wait_idle() {
        std::size_t idles = 0;
        for (const auto& e : states()) idles += e["state"] == "idle";
        ok("voice_session_stop");
        ASSERT_TRUE(wait_for_state("idle", idles + 1));
        EXPECT_FALSE(running());
    }

    // How much faster than real time the speaker plays.
    virtual double speaker_pace() { return 8.0; }

    FakeLlmProvider model;
    std::shared_ptr<platform::RecordingAudioOutput> speaker;
};

TEST_F(VoiceSession, ATurnIsHeardTranscribedAnsweredSpokenAndRecorded) {
    add_models();
    reply_with({"Hola. ", "¿Qué tal", " estás?"});
    auto args = start_args();
    args["saveTurns"] = true;
    EXPECT_TRUE(ok("voice_session_start", args).is_null());
    EXPECT_EQ(error("voice_session_start", args), "Voice session already active");

    ASSERT_TRUE(wait_for_state("listening", 2)) << json(states()).dump();
    stop_and_wait_idle();

    // The phases in order; playback's own "speaking" comes without texts.
    std::vector<std::string> phases;
    json processing;
    json spoken;
    for (const auto& e : states()) {
        if (e["state"] == "speaking" && e["response"].is_null()) continue;
        phases.push_back(e["state"]);
        if (e["state"] == "processing" && processing.is_null()) processing = e;
        if (e["state"] == "speaking" && spoken.is_null()) spoken = e;
    }
    ASSERT_GE(phases.size(), 6u) << json(phases).dump();
    EXPECT_EQ(std::vector<std::string>(phases.begin(), phases.begin() + 5),
              (std::vector<std::string>{"listening", "transcribing", "processing", "speaking", "listening"}));
    EXPECT_EQ(phases.back(), "idle");
    EXPECT_EQ(processing["transcript"], "Hola amigo");
    ASSERT_TRUE(processing.contains("userAudioPath"));
    const fs::path wav = processing["userAudioPath"].get<std::string>();
    EXPECT_TRUE(fs::exists(wav));
    EXPECT_EQ(wav.parent_path(), data_dir() / "recordings");
    EXPECT_TRUE(wav.filename().string().starts_with("voice_turn_"));
    EXPECT_EQ(spoken["transcript"], "Hola amigo");
    EXPECT_EQ(spoken["response"], "Hola. ¿Qué tal estás?");
    EXPECT_EQ(json(states()).dump().find("\"error\":\"") , std::string::npos) << json(states()).dump();

    // The reply was asked with the history and the streamed settings; the warm-up with ".".
    const auto streamed = streamed_requests();
    ASSERT_FALSE(streamed.empty());
    const auto& first = streamed[0];
    ASSERT_EQ(first["messages"].size(), 3u);
    EXPECT_EQ(first["messages"][0]["content"], "You are a tutor.");
    EXPECT_EQ(first["messages"][2]["content"], "Hola amigo");
    EXPECT_EQ(first["max_tokens"], 256);
    EXPECT_NEAR(first["temperature"].get<double>(), 0.85, 1e-6);
    bool warmed = false;
    for (const auto& r : model.chat_requests()) {
        if (r.body.value("stream", false)) continue;
        warmed = true;
        EXPECT_EQ(r.body["max_tokens"], 1);
        EXPECT_EQ(r.body["temperature"], 0.0);
        EXPECT_EQ(r.body["messages"].back()["content"], ".");
    }
    EXPECT_TRUE(warmed);

    // The reply was heard, and both sides sit aligned in the tracks.
    std::size_t heard = 0;
    for (float v : speaker->played()) heard += v != 0.0f;
    EXPECT_GT(heard, 0u);
    auto& st = host->app().state<speech::VoiceChatState>();
    const auto user = st.user_track.copy();
    EXPECT_GT(user.size(), 16000u);
    EXPECT_EQ(st.ai_track.copy().size(), user.size());
    EXPECT_EQ(st.combined_track.copy().size(), user.size());

    // A later session reuses the recogniser and starts with empty tracks.
    ASSERT_TRUE(ok("voice_session_start", args).is_null());
    ASSERT_TRUE(wait_for_state("listening", 4));
    stop_and_wait_idle();
    EXPECT_EQ(engine->loads().size(), 1u);
}

TEST_F(VoiceSession, AFailedReplyLeavesTheHistoryAsItWas) {
    add_models();
    model.on_chat([](const RecordedRequest& r) {
        const auto body = json::parse(r.body, nullptr, false);
        if (!body.value("stream", false)) return FakeLlmProvider::chat_answer(".");
        return FakeLlmProvider::error(400, R"({"error":{"message":"bad request"}})");
    });
    ASSERT_TRUE(ok("voice_session_start", start_args()).is_null());
    ASSERT_TRUE(wait_for_state("listening", 3));
    stop_and_wait_idle();

    bool reported = false;
    for (const auto& e : states()) {
        if (e["state"] == "error") reported = e["error"].get<std::string>().starts_with("LLM: ");
    }
    EXPECT_TRUE(reported) << json(states()).dump();
    const auto streamed = streamed_requests();
    ASSERT_GE(streamed.size(), 2u);
    // The second turn asks with the starting history and its own message only.
    EXPECT_EQ(streamed[1]["messages"].size(), 3u);
}

TEST_F(VoiceSession, SetUpFailuresAreReportedWithoutAnIdle) {
    // No voice model.
    ASSERT_TRUE(ok("voice_session_start", start_args()).is_null());
    ASSERT_TRUE(wait_for_state("error"));
    for (int i = 0; i < 200 && running(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(running());
    EXPECT_EQ(states().back()["error"], "Kokoro model not found in ~/models/");

    // A voice but no recogniser model.
    write_file(llm::models_dir() / "kokoro.onnx", tts::testing::small_voice_model());
    ASSERT_TRUE(ok("voice_session_start", start_args()).is_null());
    ASSERT_TRUE(wait_for_state("error", 2));
    for (int i = 0; i < 200 && running(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(states().back()["error"], "No Whisper model found");
    EXPECT_FALSE(wait_for_state("idle", 1, 0s));

    // The cloud voice without any credential is refused at once.
    auto args = start_args();
    args["ttsEngine"] = "cartesia";
    const auto refused = error("voice_session_start", args);
    EXPECT_TRUE(refused.starts_with("Cartesia auth not set: configure ")) << refused;
    EXPECT_FALSE(running());
}

TEST_F(VoiceSession, TheProgramsExitEndsASessionWhoseReplyIsStillStreaming) {
    add_models();
    // A reply that would take a minute to arrive.
    reply_with({"Una ", "respuesta ", "muy ", "lenta."}, 20s);
    ASSERT_TRUE(ok("voice_session_start", start_args()).is_null());
    ASSERT_TRUE(wait_for_state("processing"));
    std::this_thread::sleep_for(100ms);
    const auto began = std::chrono::steady_clock::now();
    auto& state = host->app().state<speech::VoiceChatState>();
    host->shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    EXPECT_FALSE(state.running.load());
    EXPECT_EQ(states().back()["state"], "idle");
}

TEST_F(VoiceSession, FramesFromThePageAreListenedToInsteadOfTheMicrophone) {
    add_models();
    reply_with({"Muy bien."});
    // The page says hello first, so the session listens to its frames from the first turn on.
    ok("voice_hfp_frame", {{"samples", std::vector<float>(480, 0.0f)}, {"sampleRate", 48000}});
    ASSERT_TRUE(ok("voice_session_start", start_args()).is_null());
    ASSERT_TRUE(wait_for_state("listening"));
    std::atomic<bool> done{false};
    std::thread page([&] {
        // 48 kHz frames of 10 ms: a loud second, then quiet, as the page records them.
        for (int i = 0; !done.load() && i < 1000; ++i) {
            std::vector<float> frame(480);
            const bool loud = i % 300 < 100;
            for (std::size_t k = 0; k < frame.size(); ++k) frame[k] = loud ? (k % 2 ? -0.3f : 0.3f) : 0.0f;
            call("voice_hfp_frame", json{{"samples", frame}, {"sampleRate", 48000}});
            std::this_thread::sleep_for(2ms);
        }
    });
    const bool heard = wait_for_state("processing");
    done.store(true);
    page.join();
    ASSERT_TRUE(heard) << json(states()).dump();
    stop_and_wait_idle();
    EXPECT_EQ(microphone_streams(), 0);  // the microphone was never opened
}

// A speaker in real time, so that the tutor is still talking when the learner cuts in.
class VoiceSessionRealTime : public VoiceSession {
  protected:
    double speaker_pace() override { return 1.0; }
    std::size_t heard() {
        std::size_t n = 0;
        for (float v : speaker->played()) n += v != 0.0f;
        return n;
    }
};

TEST_F(VoiceSessionRealTime, CuttingTheTutorShortStillCommitsTheReplyAndAStopEndsTheSession) {
    add_models();
    const std::string reply = "Esta es una respuesta bastante larga para que la voz siga hablando un buen rato.";
    reply_with({reply});
    ASSERT_TRUE(ok("voice_session_start", start_args()).is_null());

    // The first audio of the reply is heard: the learner interrupts.
    auto first_audio = [&](std::size_t count) {
        std::size_t n = 0;
        for (const auto& e : states()) n += e["state"] == "speaking" && e["response"].is_null();
        return n >= count;
    };
    for (int i = 0; i < 3000 && !first_audio(1); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(first_audio(1)) << json(states()).dump();
    ok("voice_interrupt");
    ASSERT_TRUE(wait_for_state("listening", 2));
    bool committed = false;
    for (const auto& e : states()) committed = committed || e["response"] == reply;
    EXPECT_TRUE(committed) << json(states()).dump();

    // The next turn starts with the flag cleared and asks with the whole first reply.
    for (int i = 0; i < 3000 && streamed_requests().size() < 2; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(streamed_requests().size(), 2u);
    const auto second = streamed_requests()[1];
    EXPECT_EQ(second["messages"][3]["content"], reply);
    EXPECT_FALSE(host->app().state<speech::VoiceChatState>().interrupt.load());

    // A stop while the tutor speaks again cuts the playback and ends the session.
    for (int i = 0; i < 3000 && !first_audio(2); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(first_audio(2));
    stop_and_wait_idle();
    const auto after = heard();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(heard(), after);  // the device was released
    EXPECT_EQ(states().back()["state"], "idle");
}

}  // namespace
}  // namespace vellumora::testing
