// The live session through the commands, on the headless host: the scripted microphone speaks a
// tone, the scripted recogniser hears it, the local model server is the fake provider streaming
// its reply, the tiny voice model speaks it on the recording output device.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "cloud/cloud_state.hpp"
#include "cloud/service_tokens.hpp"
#include "cloud/usage.hpp"
#include "fakes/cloud_proxy.hpp"
#include "fakes/fake_llm_provider.hpp"
#include "fakes/ws_fake.hpp"
#include "llm/config.hpp"
#include "llm/llm_provider.hpp"
#include "platform/headless/recording_audio_output.hpp"
#include "speech/generation_fixture.hpp"
#include "support/model_files.hpp"
#include "support/wait.hpp"
#include "tts/cartesia.hpp"
#include "tts/kokoro_files.hpp"
#include "voice/session.hpp"

namespace vellumora::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

TEST(VoiceSessionArgs, ValuesAreClampedAndNamesChooseTheirMeaning) {
    // Applies one change to a fresh set of defaults and normalizes it, so no case can inherit a
    // value from the one before.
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

    // The names are compared exactly. "Quick" and the empty name both fall back to 50 frames, the
    // same number the defaults give.
    for (auto [text, frames] : {std::pair{"quick", 30}, {"patient", 83}, {"Quick", 50}, {"", 50}}) {
        EXPECT_EQ(voice::silence_frames_for(std::string(text)), frames) << text;
    }
    EXPECT_EQ(normal([](auto& a) { a.buffer_delay_ms = 0; }).buffer_delay_ms, 50u);
    EXPECT_EQ(normal([](auto& a) { a.buffer_delay_ms = 5000; }).buffer_delay_ms, 1000u);

    // One request is clamped to two ranges at once. Speed 5.0 becomes 2.0 in the general field but
    // 1.5 in cloud_speed; volume 0.0 becomes 0.1 and 0.5. An unknown voice id is replaced instead
    // of being refused.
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
    // The microphone, the runtime library and the services are set before SpeechHostTest::SetUp(),
    // while host and engine are used only after it. speaker_pace() is virtual and is called here,
    // not in a constructor, so a derived fixture's override takes effect.
    void SetUp() override {
        microphone = humming_microphone();
        use_test_ort_library();
        // The speakers go in as the program's own do: with the desktop services.
        speaker = std::make_shared<platform::RecordingAudioOutput>(
            platform::AudioOutputConfig{48000, 1}, 480, speaker_pace());
        services = host::recording_services();
        services->audio_output = speaker;
        SpeechHostTest::SetUp();
        // Only the static key counts as a cloud voice credential here.
        envs.push_back(std::make_unique<ScopedEnv>("QUILLMERE_PROXY_URL", "/"));
        envs.push_back(std::make_unique<ScopedEnv>("CARTESIA_API_KEY", ""));
        auto& runner = host->app().state<voice::VoiceSessionRunner>();
        runner.waits.after_record_error = 5ms;
        runner.waits.prefill = 2s;
        // Points the active model at the fake provider's address, so the session's model requests
        // end up in `model`, where the tests read them back.
        ASSERT_TRUE(llm::write_active_selection(
            llm::ActiveSelection{"local", std::nullopt, model.base_url()}));
        // The scripted transcript begins with a space; the tests expect "Hola amigo", so the
        // session has to trim it.
        engine->runs = {FakeRunScript{{{" Hola amigo", 0, 100}}}};
    }
    // The local voice needs both files: a missing voice model or a missing recogniser model ends
    // the set-up with an error, as SetUpFailuresAreReportedWithoutAnIdle shows.
    void add_models() {
        add_model("ggml-base.en.bin");
        write_file(models_folder().dir / "kokoro.onnx", tts::testing::small_voice_model());
    }
    // Streams `pieces` to streamed requests; warm-ups get a one-token answer.
    void reply_with(std::vector<std::string> pieces, std::chrono::milliseconds gap = 0ms) {
        // The handler runs after this function has returned, so it holds its own copies of the
        // pieces and the gap.
        model.on_chat([pieces, gap](const RecordedRequest& r) {
            // Parsing without exceptions gives a discarded value for a bad body. is_object() must
            // be asked before value(), which throws on anything that is not an object.
            const auto body = json::parse(r.body, nullptr, false);
            if (!body.is_object() || !body.value("stream", false))
                return FakeLlmProvider::chat_answer(".");
            std::vector<std::string> payloads;
            for (const auto& p : pieces) payloads.push_back(FakeLlmProvider::delta_text(p));
            return FakeLlmProvider::stream(payloads, gap);
        });
    }
    // The system prompt and one greeting come before the learner's first words. Tests count on
    // these positions: system text at 0, "Hi!" at 1, the first transcript at 2 and the first reply
    // at 3.
    json start_args() {
        return {{"systemPrompt", "You are a tutor."},
                {"initialMessages", json::array({{{"role", "assistant"}, {"content", "Hi!"}}})}};
    }
    std::vector<json> states() { return events("voice:state"); }
    // Counts the events of this state since the host started; it does not look at the current
    // state. A test that runs a second session must therefore add the events of the first to
    // `count`. Two "listening" events stand for one finished turn: one opens the session, the next
    // follows the reply.
    bool wait_for_state(const std::string& state, std::size_t count = 1,
                        std::chrono::seconds limit = 30s) {
        // Looks at least once, so a zero limit asks "has it happened yet".
        const auto until = std::chrono::steady_clock::now() + limit;
        while (true) {
            std::size_t n = 0;
            for (const auto& e : states()) n += e["state"] == state;
            if (n >= count) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(10ms);
        }
    }
    // The stream flag separates streamed replies from warm-ups. Replies asked for in one piece, as
    // in complete_reply(), do not show up here.
    std::vector<json> streamed_requests() {
        std::vector<json> out;
        for (const auto& r : model.chat_requests()) {
            if (r.body.value("stream", false)) out.push_back(r.body);
        }
        return out;
    }
    // The cast is unchecked, so it holds only while `microphone` is the scripted input that
    // SetUp() put there.
    int microphone_streams() {
        return std::static_pointer_cast<platform::ScriptedAudioInput>(microphone)->streams_built();
    }
    bool running() { return host->app().state<voice::VoiceChatState>().running.load(); }
    // The idles are counted before the stop, so one left by an earlier session cannot satisfy the
    // wait. running() is read right after the event, which means the session must clear that flag
    // before it announces "idle".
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
    // A start during a running session is refused with an error, and the first session goes on to
    // finish its turn below.
    EXPECT_EQ(error("voice_session_start", args), "Voice session already active");

    ASSERT_TRUE(wait_for_state("listening", 2)) << json(states()).dump();
    stop_and_wait_idle();

    // The phases in order; playback's own "speaking" comes without texts.
    std::vector<std::string> phases;
    json processing;
    json spoken;
    for (const auto& e : states()) {
        // Playback announces itself on its own schedule, so its event would make the order of
        // phases vary. `e` is const, and operator[] on const json needs the key to exist: events
        // must carry "response" as null rather than leave it out.
        if (e["state"] == "speaking" && e["response"].is_null()) continue;
        phases.push_back(e["state"]);
        // Only the first event of each kind is kept, because a second turn may already have begun
        // before the stop arrived.
        if (e["state"] == "processing" && processing.is_null()) processing = e;
        if (e["state"] == "speaking" && spoken.is_null()) spoken = e;
    }
    // Checked before begin() + 5 is formed, which would run past the end of a shorter list. Six is
    // the five phases of a turn plus the closing "idle".
    ASSERT_GE(phases.size(), 6u) << json(phases).dump();
    EXPECT_EQ(std::vector<std::string>(phases.begin(), phases.begin() + 5),
              (std::vector<std::string>{"listening", "transcribing", "processing", "speaking",
                                        "listening"}));
    EXPECT_EQ(phases.back(), "idle");
    EXPECT_EQ(processing["transcript"], "Hola amigo");
    ASSERT_TRUE(processing.contains("userAudioPath"));
    const fs::path wav = processing["userAudioPath"].get<std::string>();
    EXPECT_TRUE(fs::exists(wav));
    EXPECT_EQ(wav.parent_path(), data_dir() / "recordings");
    EXPECT_TRUE(wav.filename().string().starts_with("voice_turn_"));
    EXPECT_EQ(spoken["transcript"], "Hola amigo");
    EXPECT_EQ(spoken["response"], "Hola. ¿Qué tal estás?");
    // Looks for an error field that holds a string; a null error does not match this text.
    EXPECT_EQ(json(states()).dump().find("\"error\":\""), std::string::npos)
        << json(states()).dump();

    // The reply was asked with the history and the streamed settings; the warm-up with ".".
    const auto streamed = streamed_requests();
    ASSERT_FALSE(streamed.empty());
    const auto& first = streamed[0];
    ASSERT_EQ(first["messages"].size(), 3u);
    EXPECT_EQ(first["messages"][0]["content"], "You are a tutor.");
    EXPECT_EQ(first["messages"][2]["content"], "Hola amigo");
    EXPECT_EQ(first["max_tokens"], 256);
    // The tolerance covers a float widened to double, which does not equal the literal 0.85
    // exactly.
    EXPECT_NEAR(first["temperature"].get<double>(), 0.85, 1e-6);
    // Without this flag the loop would also pass if no warm-up had been sent at all.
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
    // Silence is played as zeros, so only non-zero samples show that the voice came out.
    for (float v : speaker->played()) heard += v != 0.0f;
    EXPECT_GT(heard, 0u);
    auto& st = host->app().state<voice::VoiceChatState>();
    const auto user = st.user_track.copy();
    EXPECT_GT(user.size(), 16000u);
    // The three tracks must have equal length whoever was speaking; otherwise the two sides would
    // drift apart in the combined recording.
    EXPECT_EQ(st.ai_track.copy().size(), user.size());
    EXPECT_EQ(st.combined_track.copy().size(), user.size());

    // A later session reuses the recogniser and starts with empty tracks.
    ASSERT_TRUE(ok("voice_session_start", args).is_null());
    // Events of the first session still count, so four is its two "listening" events plus two from
    // this session.
    ASSERT_TRUE(wait_for_state("listening", 4));
    stop_and_wait_idle();
    // One load over two sessions shows that the recogniser was kept between them.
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
    // The third "listening" means that two turns have failed and the session went on after both.
    ASSERT_TRUE(wait_for_state("listening", 3));
    stop_and_wait_idle();

    bool reported = false;
    for (const auto& e : states()) {
        // Later errors overwrite the result, so it is the last error that must carry the "LLM: "
        // prefix.
        if (e["state"] == "error") reported = e["error"].get<std::string>().starts_with("LLM: ");
    }
    EXPECT_TRUE(reported) << json(states()).dump();
    const auto streamed = streamed_requests();
    // The second request is read by index next. Its three messages are the system text, "Hi!" and
    // the new transcript; had the failed turn stayed in the history there would be four.
    ASSERT_GE(streamed.size(), 2u);
    // The second turn asks with the starting history and its own message only.
    EXPECT_EQ(streamed[1]["messages"].size(), 3u);
}

// The start command itself succeeds here, because the models are looked up after it has returned.
// The failure arrives as an "error" event with no "idle" after it, so a listener must treat that
// error as the end of the session.
TEST_F(VoiceSession, SetUpFailuresAreReportedWithoutAnIdle) {
    // No voice model.
    ASSERT_TRUE(ok("voice_session_start", start_args()).is_null());
    ASSERT_TRUE(wait_for_state("error"));
    // The error event can arrive before the flag is cleared, so this polls for up to two seconds.
    // Starting again too early would be refused as already active.
    for (int i = 0; i < 200 && running(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(running());
    EXPECT_EQ(states().back()["error"], "Kokoro model not found in ~/models/");

    // A voice but no recogniser model.
    write_file(models_folder().dir / "kokoro.onnx", tts::testing::small_voice_model());
    ASSERT_TRUE(ok("voice_session_start", start_args()).is_null());
    ASSERT_TRUE(wait_for_state("error", 2));
    for (int i = 0; i < 200 && running(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(states().back()["error"], "No Whisper model found");
    // A zero limit looks exactly once, over the events of both failed starts.
    EXPECT_FALSE(wait_for_state("idle", 1, 0s));

    // The cloud voice without any credential is refused at once.
    auto args = start_args();
    args["ttsEngine"] = "cartesia";
    // Unlike a missing model, a missing credential is found before the command returns: it comes
    // back as the command's own error and the session never counts as running.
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
    // "processing" does not prove that the request has gone out, so the session gets a moment to
    // send it before the exit.
    std::this_thread::sleep_for(100ms);
    const auto began = std::chrono::steady_clock::now();
    // The reference is taken before the shutdown and read after it, so shutdown() must leave the
    // state object alive.
    auto& state = host->app().state<voice::VoiceChatState>();
    host->shutdown();
    // The pieces are 20 seconds apart, so finishing within 10 proves that the exit did not wait
    // for the next one.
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
    // Of every 300 frames the first 100 are loud and 200 are quiet: one second of sound, then two
    // of silence to end the turn. A frame goes out about every 2 ms, so speech arrives faster than
    // real time. The cap of 1000 frames ends the thread even if the turn is never heard.
    std::thread page([&] {
        // 48 kHz frames of 10 ms: a loud second, then quiet, as the page records them.
        for (int i = 0; !done.load() && i < 1000; ++i) {
            std::vector<float> frame(480);
            const bool loud = i % 300 < 100;
            // The sign flips with each sample, which gives a level of 0.3 with no constant offset.
            for (std::size_t k = 0; k < frame.size(); ++k)
                frame[k] = loud ? (k % 2 ? -0.3f : 0.3f) : 0.0f;
            call("voice_hfp_frame", json{{"samples", frame}, {"sampleRate", 48000}});
            std::this_thread::sleep_for(2ms);
        }
    });
    const bool heard = wait_for_state("processing");
    // The thread is stopped and joined before the result is asserted. A failed ASSERT returns at
    // once, and destroying a thread that is still joinable terminates the whole program.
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
    const std::string reply =
        "Esta es una respuesta bastante larga para que la voz siga hablando un buen rato.";
    // The reply arrives as a single piece, so its full text is known long before the voice has
    // finished speaking it.
    reply_with({reply});
    ASSERT_TRUE(ok("voice_session_start", start_args()).is_null());

    // The first audio of the reply is heard: the learner interrupts.
    auto first_audio = [&](std::size_t count) {
        // Counts playback's own "speaking" events, told apart by their null response. The event
        // that carries the text does not show that sound has started.
        std::size_t n = 0;
        for (const auto& e : states()) n += e["state"] == "speaking" && e["response"].is_null();
        return n >= count;
    };
    for (int i = 0; i < 3000 && !first_audio(1); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(first_audio(1)) << json(states()).dump();
    // The interrupt ends the playback but not the session: the turn still reports its full text
    // and goes back to listening.
    ok("voice_interrupt");
    ASSERT_TRUE(wait_for_state("listening", 2));
    bool committed = false;
    for (const auto& e : states()) committed = committed || e["response"] == reply;
    EXPECT_TRUE(committed) << json(states()).dump();

    // The next turn starts with the flag cleared and asks with the whole first reply.
    for (int i = 0; i < 3000 && streamed_requests().size() < 2; ++i)
        std::this_thread::sleep_for(10ms);
    // Both requests must be there before the second is read. Index 3 is the first reply, and it
    // must be whole although the learner heard only part of it.
    ASSERT_GE(streamed_requests().size(), 2u);
    const auto second = streamed_requests()[1];
    EXPECT_EQ(second["messages"][3]["content"], reply);
    EXPECT_FALSE(host->app().state<voice::VoiceChatState>().interrupt.load());

    // A stop while the tutor speaks again cuts the playback and ends the session.
    for (int i = 0; i < 3000 && !first_audio(2); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(first_audio(2));
    stop_and_wait_idle();
    // In real time a device still playing would add samples during the 100 ms pause, so an
    // unchanged count shows that the output has stopped.
    const auto after = heard();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(heard(), after);  // the device was released
    EXPECT_EQ(states().back()["state"], "idle");
}

// The cloud voice: the scripted microphone and recogniser as above, the fake model, and a
// scripted WebSocket peer on loopback for the cloud voice's socket.
class CloudVoiceSession : public VoiceSession {
  protected:
    // The base set-up must run first, since the runner is reached through `host`. Only the
    // recogniser model is added; the voice comes from the socket, so no local voice model is
    // needed.
    void SetUp() override {
        VoiceSession::SetUp();
        host->app().state<voice::VoiceSessionRunner>().cloud_waits.tick = 20ms;
        add_model("ggml-base.en.bin");
    }
    json cloud_args() {
        auto args = start_args();
        args["ttsEngine"] = "cartesia";
        return args;
    }
    // The whole reply for complete requests, a one-token answer to the warm-ups.
    void complete_reply(std::string text) {
        model.on_chat([text](const RecordedRequest& r) {
            const auto body = json::parse(r.body, nullptr, false);
            // Neither kind of request streams here, so the warm-up is recognised by its limit of
            // one token.
            if (body.is_object() && body.value("max_tokens", 0) == 1)
                return FakeLlmProvider::chat_answer(".");
            return FakeLlmProvider::chat_answer(text);
        });
    }
    // A peer script that speaks a one-sentence reply: the sentence, the end, audio, done.
    static std::vector<WsStep> speaks_one_sentence() {
        // The samples travel as raw floats, four bytes each, so 4410 samples make a frame of 17640
        // bytes.
        std::vector<float> audio(4410, 0.25f);
        std::string bytes(audio.size() * 4, '\0');
        std::memcpy(bytes.data(), audio.data(), bytes.size());
        // The two waits match the two messages of a one-sentence reply: the sentence, then the
        // message that ends the input. A longer reply would be answered before its end had been
        // sent.
        return {{WsStep::Kind::Await},
                {WsStep::Kind::Await},
                {WsStep::Kind::Binary, bytes},
                {WsStep::Kind::Text, R"({"type":"done"})"}};
    }
    std::vector<std::string> errors() {
        std::vector<std::string> out;
        for (const auto& e : states()) {
            if (e["state"] == "error") out.push_back(e["error"]);
        }
        return out;
    }
    std::vector<std::string> responses() {
        std::vector<std::string> out;
        for (const auto& e : states()) {
            // Playback's "speaking" event has a null response and is skipped, so the result holds
            // one entry per reply.
            if (e["state"] == "speaking" && e["response"].is_string()) out.push_back(e["response"]);
        }
        return out;
    }
    std::string log_text() {
        std::ifstream in(log_file());
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Nothing the learner or a log reader sees holds a secret or the socket's address.
    void expect_no_secrets(const std::string& said) {
        const std::string seen = json(states()).dump() + "\n" + said + "\n" + log_text();
        // The planted keys and tokens in the tests that call this share the word "canary", so one
        // search covers them.
        for (const char* secret : {"canary", "api_key", "/tts/websocket", "127.0.0.1"}) {
            EXPECT_EQ(seen.find(secret), std::string::npos) << secret << " in:\n" << seen;
        }
    }
};

TEST_F(CloudVoiceSession, ACompleteReplyIsSpokenThroughTheSocketWithoutShowingTheKey) {
    // The peer is declared before the variables that point at it, so it is destroyed after they
    // are.
    FakeWsServer peer(speaks_one_sentence());
    ScopedEnv base("CARTESIA_WS_BASE_URL", peer.base_url());
    ScopedEnv key("CARTESIA_API_KEY", "canary-static-key");
    // The thinking part must reach neither the event nor the voice; both are expected to hold just
    // "Muy bien."
    complete_reply("Muy bien. <think>no</think>");
    ::testing::internal::CaptureStderr();
    auto args = cloud_args();
    // Each of these three values is out of range or unknown. The first socket message further down
    // must show them as 1.5, 0.5 and the default voice.
    args["speed"] = 1.6;
    args["volume"] = 0.3;
    args["cartesiaVoiceId"] = "unknown";
    ASSERT_TRUE(ok("voice_session_start", args).is_null());
    // The result is held back and asserted after the capture has ended, so a timeout here does not
    // leave stderr captured.
    const bool answered = wait_for_state("listening", 2);
    stop_and_wait_idle();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answered) << json(states()).dump();

    std::vector<std::string> phases;
    for (const auto& e : states()) phases.push_back(e["state"]);
    // Both "speaking" events are kept this time, the one with the text and the one from playback,
    // so a turn has six entries instead of five.
    EXPECT_EQ(std::vector<std::string>(phases.begin(), phases.begin() + 6),
              (std::vector<std::string>{"listening", "transcribing", "processing", "speaking",
                                        "speaking", "listening"}))
        << json(states()).dump();
    EXPECT_EQ(responses(), std::vector<std::string>{"Muy bien."});
    EXPECT_TRUE(errors().empty()) << json(errors()).dump();
    EXPECT_NE(said.find("[cartesia_ws] connected (static key)"), std::string::npos) << said;

    const auto sent = peer.received();
    ASSERT_GE(sent.size(), 2u);
    const auto first = json::parse(sent[0]);
    EXPECT_EQ(first["transcript"], "Muy bien.");
    EXPECT_EQ(first["voice"]["id"], tts::cartesia_voice_id(std::nullopt));
    EXPECT_FLOAT_EQ(first["generation_config"]["speed"].get<float>(), 1.5f);
    EXPECT_FLOAT_EQ(first["generation_config"]["volume"].get<float>(), 0.5f);
    // The second message carries no more speech; continue set to false tells the service that the
    // reply is complete.
    EXPECT_EQ(json::parse(sent[1])["continue"], false);
    // The complete reply was asked once, with its own temperature.
    bool asked = false;
    for (const auto& r : model.chat_requests()) {
        // Warm-ups are skipped, and `asked` makes sure that something is left to check. A complete
        // reply uses temperature 0.7, where a streamed one uses 0.85.
        if (r.body.value("max_tokens", 0) == 1) continue;
        asked = true;
        EXPECT_FALSE(r.body.value("stream", false));
        EXPECT_NEAR(r.body["temperature"].get<double>(), 0.7, 1e-6);
    }
    EXPECT_TRUE(asked);

    std::size_t heard = 0;
    for (float v : speaker->played()) heard += v != 0.0f;
    EXPECT_GT(heard, 0u);
    auto& st = host->app().state<voice::VoiceChatState>();
    EXPECT_EQ(st.ai_track.copy().size(), st.user_track.copy().size());
    expect_no_secrets(said);
}

TEST_F(CloudVoiceSession, AServerCloseStillCommitsTheReplyAndTheNextTurnReconnectsWithANewToken) {
    FakeCloudProxy proxy;
    const auto env = proxy.env();
    proxy.token_replies(
        {Reply{200, R"({"token":"canary-token-1"})"}, Reply{200, R"({"token":"canary-token-2"})"}});
    // One script per connection: the first takes a single message and closes without audio, the
    // second speaks normally. The first turn therefore fails in the voice after its text is
    // already known.
    FakeWsServer peer(std::vector<std::vector<WsStep>>{
        {{WsStep::Kind::Await}, {WsStep::Kind::Close}}, speaks_one_sentence()});
    ScopedEnv base("CARTESIA_WS_BASE_URL", peer.base_url());
    reply_with({"Muy ", "bien."});
    ::testing::internal::CaptureStderr();
    auto args = cloud_args();
    args["streamLlm"] = true;
    args["accessToken"] = "canary-access";
    ASSERT_TRUE(ok("voice_session_start", args).is_null());
    // Two responses alone would be too early, since the text is announced before the speech has
    // ended. The third "listening" shows that the second reply was finished too.
    const bool twice = wait_until(
        [&] {
            std::size_t listening = 0;
            for (const auto& e : states()) listening += e["state"] == "listening";
            return responses().size() >= 2 && listening >= 3;
        },
        30s);
    stop_and_wait_idle();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(twice) << json(states()).dump();

    // Exactly one error is expected: the close costs the first reply its sound, and the second
    // turn runs without a fault.
    EXPECT_EQ(errors(), std::vector<std::string>{"Cartesia TTS: Cartesia WS closed by server"});
    EXPECT_EQ(responses(), (std::vector<std::string>{"Muy bien.", "Muy bien."}));
    EXPECT_GE(streamed_requests().size(), 2u);
    // The second turn asked with the first reply in the history.
    EXPECT_EQ(streamed_requests()[1]["messages"][3]["content"], "Muy bien.");
    // Each connection fetches its own token; the one from the closed connection is not used again.
    EXPECT_EQ(proxy.token_count(), 2u);
    EXPECT_EQ(peer.connections(), 2u);
    EXPECT_NE(said.find("[cartesia_ws] connected (proxy token)"), std::string::npos) << said;
    EXPECT_NE(said.find("[cartesia_ws] ping failed — reconnecting"), std::string::npos) << said;

    // Only the reply that was spoken to its end counts, in characters.
    cloud::flush_usage(host->app().state<cloud::CloudState>(), std::chrono::seconds(5));
    const auto usage = proxy.received(kUsagePath);
    ASSERT_EQ(usage.size(), 1u);
    // "Muy bien." has nine characters, hence 9.0 units. The count of 1 shows that the reply cut
    // off by the close was not added.
    EXPECT_EQ(json::parse(usage[0].body),
              json::parse(R"({"events":[{"count":1,"service":"cartesia","units":9.0}]})"));
    expect_no_secrets(said);
}

TEST_F(CloudVoiceSession, AStopInEveryPhaseEndsTheSessionAtOnce) {
    auto& runner = host->app().state<voice::VoiceSessionRunner>();
    runner.cloud_waits.silence = 300ms;
    ScopedEnv key("CARTESIA_API_KEY", "k");
    struct Phase {
        const char* name;
        std::function<bool(FakeWsServer&)> reached;
    };
    // "listening" has to stay the first entry. wait_for_state() counts events from earlier
    // sessions, so in a later round it would return at once without waiting for the new session.
    const std::vector<Phase> phases{
        {"listening", [&](FakeWsServer&) { return wait_for_state("listening"); }},
        // The tutor's first sentence went out; the service has not answered yet.
        {"speaking",
         [&](FakeWsServer& peer) {
             return wait_until([&] { return peer.received().size() >= 2; }, 30s);
         }},
    };
    for (const auto& phase : phases) {
        // Each round gets a new peer, so received() starts empty and the two messages awaited in
        // "speaking" belong to this session.
        FakeWsServer peer(std::vector<WsStep>{});  // silent
        ScopedEnv base("CARTESIA_WS_BASE_URL", peer.base_url());
        complete_reply("Una respuesta.");
        const auto idles = [&] {
            std::size_t n = 0;
            for (const auto& e : states()) n += e["state"] == "idle";
            return n;
        }();
        ASSERT_TRUE(ok("voice_session_start", cloud_args()).is_null()) << phase.name;
        ASSERT_TRUE(phase.reached(peer)) << phase.name << json(states()).dump();
        const auto began = std::chrono::steady_clock::now();
        ok("voice_session_stop");
        // Waits for the session's work to end, not just for an event, so nothing is still using
        // the peer when the round destroys it.
        EXPECT_TRUE(runner.wait_finished(1s)) << phase.name;
        EXPECT_LT(std::chrono::steady_clock::now() - began, 1s) << phase.name;
        EXPECT_FALSE(running()) << phase.name;
        ASSERT_TRUE(wait_for_state("idle", idles + 1)) << phase.name;
        EXPECT_EQ(states().back()["state"], "idle") << phase.name;
    }
}

TEST_F(CloudVoiceSession, TheProgramsExitEndsASessionWhoseStreamedReplyIsStillComing) {
    FakeWsServer peer(std::vector<WsStep>{});
    ScopedEnv base("CARTESIA_WS_BASE_URL", peer.base_url());
    ScopedEnv key("CARTESIA_API_KEY", "k");
    reply_with({"Una ", "respuesta ", "muy ", "lenta."}, 20s);
    auto args = cloud_args();
    args["streamLlm"] = true;
    ASSERT_TRUE(ok("voice_session_start", args).is_null());
    ASSERT_TRUE(wait_for_state("processing"));
    // Waiting until the model has received the request makes sure that the exit falls in the
    // middle of the reply and not before it.
    ASSERT_TRUE(wait_until([&] { return !streamed_requests().empty(); }, 30s));
    const auto began = std::chrono::steady_clock::now();
    auto& state = host->app().state<voice::VoiceChatState>();
    host->shutdown();
    // Five seconds is well below the 20 between two pieces, so the exit must have broken off the
    // stream.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_FALSE(state.running.load());
    EXPECT_EQ(states().back()["state"], "idle");
}

TEST_F(CloudVoiceSession, ASilentServiceEndsTheReplyButNotTheSession) {
    host->app().state<voice::VoiceSessionRunner>().cloud_waits.silence = 300ms;
    FakeWsServer peer(std::vector<WsStep>{});
    ScopedEnv base("CARTESIA_WS_BASE_URL", peer.base_url());
    ScopedEnv key("CARTESIA_API_KEY", "k");
    complete_reply("Hola.");
    ASSERT_TRUE(ok("voice_session_start", cloud_args()).is_null());
    // The peer takes the sentence and never answers. After 300 ms of silence the reply is given
    // up, and the second "listening" shows that the session carried on.
    ASSERT_TRUE(wait_for_state("listening", 2)) << json(states()).dump();
    stop_and_wait_idle();
    EXPECT_EQ(errors(), std::vector<std::string>{"Cartesia TTS: Cartesia WS read: timed out"});
    // The text is reported although no sound came, just as it is when the service closes the
    // connection.
    EXPECT_EQ(responses(), std::vector<std::string>{"Hola."});
}

TEST_F(CloudVoiceSession, AConnectionThatCannotBeOpenedEndsTheSetUp) {
    ScopedEnv base("CARTESIA_WS_BASE_URL", "ws://127.0.0.1:1");
    ScopedEnv key("CARTESIA_API_KEY", "canary-static-key");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(ok("voice_session_start", cloud_args()).is_null());
    const bool reported = wait_for_state("error");
    // Allows up to five seconds for the flag to clear, since the error may be announced before the
    // session has wound down.
    for (int i = 0; i < 500 && running(); ++i) std::this_thread::sleep_for(10ms);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reported);
    EXPECT_FALSE(running());
    ASSERT_EQ(errors().size(), 1u);
    // Only the prefix is compared, because the reason after it depends on the system.
    EXPECT_TRUE(errors()[0].starts_with("Cartesia WS: Cartesia WS connect: ")) << errors()[0];
    for (const auto& e : states()) EXPECT_NE(e["state"], "idle");
    expect_no_secrets(said);
}

}  // namespace
}  // namespace vellumora::testing
