// The speech-synthesis commands through the headless host: the cloud preview's request and its
// credential rule, a preview cut short by the voice session's stop, and the card speech settings.

#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/http_fake.hpp"
#include "host/setup.hpp"
#include "platform/headless/recording_audio_output.hpp"
#include "support/temp_home.hpp"
#include "tts/voice_speaker.hpp"
#include "vocabulary/card_tts_spec.hpp"
#include "voice/voice_chat_state.hpp"

namespace vellumora::testing {
namespace {

std::string f32_audio(std::size_t samples) {
    std::string out(samples * 4, '\0');
    const float v = 0.25f;
    for (std::size_t i = 0; i < samples; ++i) std::memcpy(out.data() + i * 4, &v, 4);
    return out;
}

class TtsCommands : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // The speakers registered as the program registers its own.
        host::HostOptions opts;
        // The device is shared between the host and the fixture, so a test can read what was
        // played.
        opts.services = host::recording_services();
        opts.services->audio_output = device;
        host = std::make_unique<host::Host>(opts);
        ASSERT_TRUE(host->setup());
    }
    void TearDown() override {
        // The host goes first, while the temporary home it was set up in still stands.
        host.reset();
        TempHomeTest::TearDown();
    }
    Outcome call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        return host->call(name, std::move(args));
    }

    FakeHttpServer service;
    // Members are built in the order they are declared: the server must exist before its address
    // is read, and the variable is set before SetUp creates the host.
    ScopedEnv base{"CARTESIA_API_BASE_URL", service.base_url()};
    // With "/" the proxy counts as not set, as the credential test shows: it gets the message that
    // asks for a proxy or a key.
    ScopedEnv no_proxy{"QUILLMERE_PROXY_URL", "/"};
    // Mono at 44100 Hz, matching the sample rate the request asks for. The last argument runs the
    // device twenty times faster than real time.
    std::shared_ptr<platform::RecordingAudioOutput> device =
        std::make_shared<platform::RecordingAudioOutput>(platform::AudioOutputConfig{44100, 1}, 441,
                                                         20.0);
    std::unique_ptr<host::Host> host;
};

TEST_F(TtsCommands, CloudPreviewSendsTheCleanedTextAndPlaysTheAnswer) {
    ScopedEnv key("CARTESIA_API_KEY", "canary-key");
    service.on("POST", "/tts/bytes", Reply{.body = f32_audio(441)});
    // The think block, the bold marks and the starred action should all vanish from the spoken
    // text, leaving "Hello there...".
    auto r = call("voice_tts_preview", {{"text", "<think>plan</think>**Hello** there... *smiles*"},
                                        {"ttsEngine", "cartesia"},
                                        {"volume", 1.5},
                                        {"speed", 3},
                                        {"cartesiaVoiceId", "abc"}});
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, "null");
    const auto req = service.requests().at(0);
    EXPECT_EQ(req.path, "/tts/bytes");
    EXPECT_EQ(req.header("cartesia-version"), "2026-03-01");
    // The whole body is compared as text. The speed of 3 is sent as 0.9, shown with the digits a
    // 32-bit float has once widened to a double, and the voice id is not the "abc" that was
    // passed.
    EXPECT_EQ(
        req.body,
        R"({"generation_config":{"speed":0.8999999761581421,"volume":1.5},"language":"en","model_id":"sonic-3.5","output_format":{"container":"raw","encoding":"pcm_f32le","sample_rate":44100},"transcript":"Hello there...","voice":{"id":"f786b574-daa5-4673-aa0c-cbe3e8534c02","mode":"id"}})");
    const auto played = device->played();
    ASSERT_GE(played.size(), 441u);
    EXPECT_EQ(played[0], 0.25f);

    // Cleaning would leave nothing of this text, so it is sent as written. A volume of 1.005 is
    // close enough to 1 for the generation settings to be left out.
    r = call("voice_tts_preview",
             {{"text", "*nods*"}, {"ttsEngine", "cartesia"}, {"volume", 1.005}});
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(nlohmann::json::parse(service.requests().at(1).body)["transcript"], "*nods*");
    EXPECT_FALSE(
        nlohmann::json::parse(service.requests().at(1).body).contains("generation_config"));
}

TEST_F(TtsCommands, CloudPreviewNeedsACredential) {
    ScopedEnv key("CARTESIA_API_KEY", std::nullopt);
    auto r = call("voice_tts_preview", {{"text", "Hi"}, {"ttsEngine", "cartesia"}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.body,
              "Cartesia auth not set: configure QUILLMERE_PROXY_URL (preferred) or "
              "CARTESIA_API_KEY in src/.env");
    // Hides the fixture's value until the test ends. With a proxy set, the complaint changes from
    // missing settings to a missing sign-in.
    ScopedEnv proxy("QUILLMERE_PROXY_URL", service.base_url());
    r = call("voice_tts_preview", {{"text", "Hi"}, {"ttsEngine", "cartesia"}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.body, "AUTH_REQUIRED: sign in to use cloud voice");
    // Both refusals come before any request is sent.
    EXPECT_EQ(service.count("POST", "/tts/bytes"), 0u);
}

TEST_F(TtsCommands, TheSessionStopEndsOnlyPreviewsStartedBeforeIt) {
    ScopedEnv key("CARTESIA_API_KEY", "k");
    // Twenty seconds of sound, a second at this pace.
    service.on("POST", "/tts/bytes", Reply{.body = f32_audio(44100 * 20)});
    auto chat = host->app().states().try_get<voice::VoiceChatState>();
    ASSERT_TRUE(chat);
    chat->stop_previews();  // a stop before the preview leaves it alone
    // The stop waits for the request, so it surely falls after the preview began. The extra 100 ms
    // is about two seconds of sound at this pace, roughly 88200 samples.
    std::thread stopper([&] {
        ASSERT_TRUE(service.wait_for_requests(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        chat->stop_previews();
    });
    const auto started = std::chrono::steady_clock::now();
    auto r =
        call("voice_tts_preview", {{"text", "Hi"}, {"ttsEngine", "cartesia"}, {"abortable", true}});
    // Joined before the next assertion, because returning early with a joinable thread would end
    // the whole program.
    stopper.join();
    ASSERT_TRUE(r.ok) << r.body;
    // The full answer has 882000 samples, so fewer than 441000 shows that playback was cut. The
    // command still reports success.
    EXPECT_LT(device->played().size(), 44100u * 20 / 2);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(TtsCommands, CardSpeechSettingsAreClampedOnWrite) {
    // The speed of 3.0 is stored as 2.0 and the null volume as 1.0, while the null voice id stays
    // null. The file uses snake case, unlike the arguments.
    auto r = call("card_tts_set_spec", {{"engine", "kokoro"},
                                        {"voiceIndex", 3},
                                        {"speed", 3.0},
                                        {"volume", nullptr},
                                        {"cartesiaVoiceId", nullptr}});
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(
        read_file(vocabulary::card_tts_spec_path()),
        R"({"engine":"kokoro","voice_index":3,"speed":2.0,"volume":1.0,"cartesia_voice_id":null})");
    r = call("card_tts_set_spec", {{"engine", "kokoro"}, {"voiceIndex", -1}, {"speed", 1.0}});
    EXPECT_FALSE(r.ok);
    // The card's voice index of 3 has not become the active voice.
    r = call("get_active_voice");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.body, "0");
}

}  // namespace
}  // namespace vellumora::testing
