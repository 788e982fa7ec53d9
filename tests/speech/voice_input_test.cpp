// Push-to-talk dictation and the microphone it records from: the shared capture helpers
// (resampling, the 16 kHz WAV), the scripted microphone, the capture loop's mix-down, its stop
// request and its failures, and voice_input_start/stop through the commands with the scripted
// recogniser.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>

#include "platform/headless/scripted_audio_input.hpp"
#include "speech/capture_audio.hpp"
#include "speech/generation_fixture.hpp"
#include "speech/voice_input.hpp"

namespace vellumora::testing {
namespace {

using platform::AudioScript;
using platform::ScriptedAudioInput;
namespace fs = std::filesystem;

float peak(const std::vector<float>& x) {
    float p = 0;
    for (float v : x) p = std::max(p, std::abs(v));
    return p;
}

// The scripted microphone, handing on only its first `buffers` buffers; after the last one it
// calls `after` (from the audio thread, as a stop request from the page would arrive).
class FirstBuffers final : public platform::AudioInput {
  public:
    FirstBuffers(AudioScript script, int buffers, std::function<void()> after)
        : inner(std::move(script)), limit(buffers), after(std::move(after)) {}
    bool has_default_device() override { return inner.has_default_device(); }
    Result<platform::AudioInputConfig> default_config() override { return inner.default_config(); }
    Result<std::unique_ptr<platform::AudioInputStream>> build_stream(
        const platform::AudioInputConfig& config, platform::AudioDataCallback on_data,
        platform::AudioErrorCallback on_error) override {
        auto seen = std::make_shared<std::atomic<int>>(0);  // each stream counts its own
        return inner.build_stream(
            config,
            [this, seen, on_data = std::move(on_data)](std::span<const float> interleaved) {
                const int n = ++*seen;
                if (n > limit || n > cap.load()) return;
                on_data(interleaved);
                if (n == limit && after) after();
            },
            std::move(on_error));
    }
    [[nodiscard]] int running() const { return inner.streams_running(); }
    // From now on each stream hands on at most `n` buffers, without calling `after`.
    void hand_on_at_most(int n) { cap.store(n); }

  private:
    ScriptedAudioInput inner;
    int limit;
    std::atomic<int> cap{std::numeric_limits<int>::max()};
    std::function<void()> after;
};

TEST(CaptureAudio, ResamplingInterpolatesAndKeepsTheLength) {
    const std::vector<float> ramp{0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    const struct {
        std::uint32_t from;
        std::uint32_t to;
        std::vector<float> want;
    } cases[] = {
        {48000, 16000, {0.0f, 3.0f}},  // every third sample
        {32000, 16000, {0.0f, 2.0f, 4.0f}},
        {8000, 16000, {0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 4.5f, 5, 5}},  // last sample held
        {16000, 16000, ramp},
        {0, 16000, ramp},
        {44100, 16000, {0.0f, 2.75625f, 5.0f}},  // ceil(6 / 2.75625) = 3
    };
    for (const auto& c : cases) {
        const auto out = speech::resample_capture_16k(ramp, c.from, c.to);
        ASSERT_EQ(out.size(), c.want.size()) << c.from;
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.want[i], 1e-5) << c.from;
    }
    EXPECT_TRUE(speech::resample_capture_16k({}, 48000, 16000).empty());
}

TEST(CaptureAudio, TheWavIsSixteenBitMonoAtSixteenKilohertz) {
    const std::vector<float> samples{0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 0.5f, NAN};
    const std::string bytes = speech::wav_16k_mono_bytes(samples);
    ASSERT_EQ(bytes.size(), 44u + 2 * samples.size());
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    auto s16 = [&](std::size_t at) {
        return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                         (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    EXPECT_EQ(u32(4), 36u + 2 * samples.size());
    EXPECT_EQ(u32(24), 16000u);
    EXPECT_EQ(u32(40), 2 * samples.size());
    EXPECT_EQ(s16(20), 1);  // PCM
    EXPECT_EQ(s16(22), 1);  // mono
    EXPECT_EQ(s16(34), 16);
    const std::vector<std::int16_t> want{0, 32767, -32767, 32767, -32768, 16383, 0};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(s16(44 + 2 * i), want[i]) << i;

    TempDir dir;
    ASSERT_TRUE(speech::write_wav_16k_mono(samples, dir.path() / "a.wav"));
    std::ifstream in(dir.path() / "a.wav", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    auto bad = speech::write_wav_16k_mono(samples, dir.path() / "missing" / "a.wav");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().text().starts_with("WAV create: ")) << bad.error().text();
}

TEST(ScriptedMicrophone, ScriptsReadFromTextOrAreRefused) {
    auto s = platform::parse_audio_script(
        "rate=8000 channels=2 speed=4 tone=440,0.5,0.25,1 silence=0.25");
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->sample_rate, 8000u);
    EXPECT_EQ(s->channels, 2);
    EXPECT_DOUBLE_EQ(s->speed, 4.0);
    ASSERT_EQ(s->frames.size(), (4000u + 2000u) * 2);
    float left = 0;
    float right = 0;
    for (std::size_t i = 0; i < 8000; i += 2) {
        left = std::max(left, std::abs(s->frames[i]));
        right = std::max(right, std::abs(s->frames[i + 1]));
    }
    EXPECT_EQ(left, 0.0f);
    EXPECT_NEAR(right, 0.25f, 1e-3);
    EXPECT_TRUE(platform::parse_audio_script("nodevice")->no_device);
    for (const char* bad :
         {"rate=0", "channels=x", "speed=0", "tone=440,1", "loud", "silence=1s"}) {
        EXPECT_FALSE(platform::parse_audio_script(bad)) << bad;
    }

    // A WAV file plays with its own rate and channels.
    TempDir dir;
    const auto wav = dir.path() / "voice.wav";
    ASSERT_TRUE(speech::write_wav_16k_mono(std::vector<float>(160, 0.5f), wav));
    auto played = platform::parse_audio_script("wav:" + wav.string());
    ASSERT_TRUE(played) << played.error().text();
    EXPECT_EQ(played->sample_rate, 16000u);
    EXPECT_EQ(played->channels, 1);
    ASSERT_EQ(played->frames.size(), 160u);
    EXPECT_NEAR(played->frames[0], 0.5f, 1e-4);
    EXPECT_FALSE(platform::parse_audio_script("wav:" + (dir.path() / "none.wav").string()));
}

TEST(CaptureVoiceInput, StereoAtFortyEightKilohertzBecomesMonoAtSixteen) {
    // The voice is on the left only: the mono mix is at half its amplitude, one sample for every
    // three frames.
    AudioScript script;
    script.sample_rate = 48000;
    script.channels = 2;
    script.buffer_frames = 4800;
    script.speed = 50;
    platform::append_tone(script, 1.0, 440, 0.8f, {0});
    speech::VoiceInputState state;
    FirstBuffers mic(script, 10, [&] { speech::stop_voice_input(7, state); });
    auto got = speech::capture_voice_input(mic, state, 7);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->size(), 16000u);
    EXPECT_NEAR(peak(*got), 0.4f, 0.01f);
    EXPECT_EQ(mic.running(), 0);
}

TEST(CaptureVoiceInput, TheMicrophonesTroublesAreNamed) {
    speech::VoiceInputState state;
    const struct {
        void (*set)(AudioScript&);
        std::string text;
    } cases[] = {
        {[](AudioScript& s) { s.no_device = true; }, "No audio input device"},
        {[](AudioScript& s) { s.config_error = "busy"; }, "Input config: busy"},
        {[](AudioScript& s) { s.build_error = "bad format"; }, "Build input stream: bad format"},
        {[](AudioScript& s) { s.start_error = "denied"; }, "Start recording: denied"},
    };
    for (const auto& c : cases) {
        AudioScript script;
        c.set(script);
        ScriptedAudioInput mic(script);
        auto got = speech::capture_voice_input(mic, state, 1);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error().text(), c.text);
        EXPECT_EQ(mic.streams_running(), 0);
    }
}

TEST(CaptureVoiceInput, TwoMinutesEndTheRecordingWithoutAStop) {
    AudioScript script;
    script.buffer_frames = 16000;
    script.speed = 400;
    speech::VoiceInputState state;
    ScriptedAudioInput mic(script);
    auto got = speech::capture_voice_input(mic, state, 3);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_GT(got->size(), speech::kVoiceMaxSamples);
    EXPECT_LT(got->size(), speech::kVoiceMaxSamples + 64 * 16000);  // at most the queue beyond
}

TEST(ChunkQueue, FullOrClosedQueuesDropInsteadOfWaiting) {
    speech::ChunkQueue q(2);
    EXPECT_TRUE(q.try_push({1}));
    EXPECT_TRUE(q.try_push({2}));
    EXPECT_FALSE(q.try_push({3}));
    std::vector<float> out;
    EXPECT_EQ(q.pop_for(std::chrono::milliseconds(1), out), speech::ChunkQueue::Pop::Chunk);
    EXPECT_EQ(out, std::vector<float>{1});
    q.close();
    EXPECT_FALSE(q.try_push({4}));
    EXPECT_EQ(q.drain(), (std::vector<std::vector<float>>{{2}}));
    EXPECT_EQ(q.pop_for(std::chrono::milliseconds(1), out), speech::ChunkQueue::Pop::Closed);
    EXPECT_EQ(speech::mix_to_mono(std::vector<float>{1, 3, 2}, 2), (std::vector<float>{2, 1}));
}

class VoiceInput : public SpeechHostTest {
  protected:
    void SetUp() override {
        AudioScript script;
        script.buffer_frames = 1600;
        script.speed = 20;
        platform::append_tone(script, 1.0, 300, 0.3f);
        voice = std::make_shared<FirstBuffers>(script, 10, [this] {
            speech::stop_voice_input(session, host->app().state<speech::VoiceInputState>());
        });
        microphone = voice;
        SpeechHostTest::SetUp();
    }
    std::uint64_t session = 5;
    std::shared_ptr<FirstBuffers> voice;
};

TEST_F(VoiceInput, TheRecordingIsRecognisedWithTheModelOfTheStudyLanguage) {
    add_model("ggml-base.en.bin");
    engine->runs = {FakeRunScript{{{" [Music] Hello", 0, 50}, {" there", 50, 100}}}};
    const auto text = ok("voice_input_start", {{"sessionId", session}});
    EXPECT_EQ(text, "Hello there");
    const auto calls = engine->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].samples, 17600u);  // one second of voice, padded for the recogniser
    EXPECT_EQ(calls[0].params.language, "en");
    ASSERT_EQ(engine->loads().size(), 1u);
    EXPECT_EQ(fs::path(engine->loads()[0].first).filename(), "ggml-base.en.bin");
    EXPECT_FALSE(host->app().state<speech::VoiceInputState>().running.load());
}

TEST_F(VoiceInput, StartsAreRefusedOrEndedEarly) {
    EXPECT_EQ(error("voice_input_start", {{"sessionId", 0}}), "Invalid voice input session id");

    // A press while a dictation runs leaves that one alone.
    auto& state = host->app().state<speech::VoiceInputState>();
    state.running.store(true);
    EXPECT_EQ(error("voice_input_start", {{"sessionId", 9}}), "Voice input already running");
    EXPECT_TRUE(state.running.load());
    state.running.store(false);

    // A stop for this number came first: the recording ends at once and is too short to be
    // recognised, so no model is needed. The microphone hands on one buffer at most: how many
    // arrive before the stop is seen depends on how busy the machine is, and two would make a
    // recording long enough to be recognised.
    voice->hand_on_at_most(1);
    ok("voice_input_stop", {{"sessionId", 9}});
    EXPECT_EQ(ok("voice_input_start", {{"sessionId", 9}}), "");
    EXPECT_TRUE(engine->calls().empty());
    voice->hand_on_at_most(std::numeric_limits<int>::max());

    // Without a model the recording is not recognised.
    EXPECT_EQ(error("voice_input_start", {{"sessionId", session}}), "No Whisper model found");
    EXPECT_FALSE(state.running.load());
}

}  // namespace
}  // namespace vellumora::testing
