// The pronunciation recorder on the scripted microphone and instant shadowing fed by the page's
// blocks, through the commands with the scripted recogniser: where an utterance starts and ends,
// the events, the saved file and the refusals.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/settings.hpp"
#include "practice/instant_shadow.hpp"
#include "practice/pron_recorder.hpp"
#include "speech/generation_fixture.hpp"
#include "speech/stt.hpp"
#include "support/wait.hpp"
#include "voice/voice_chat_state.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;
using platform::AudioScript;
// 480 samples are 30 ms at 16 kHz. The tests push audio in steps of this size and give durations
// to the scripted microphone as multiples of 0.03 s, so counts of frames can be compared between
// the two.
constexpr std::size_t kFrame = 480;

// Frames of a script: 'q' quiet, 't' tone of amplitude 0.1, 'm' between the two thresholds.
std::vector<float> frames(const std::string& pattern) {
    // The sample index runs on across characters, so neighbouring tone frames join without a jump
    // in the wave. Each character adds 480 samples: "qt" gives 960, the first half zeros. The
    // result is therefore a whole number of frames, which the loops below need for their subspan
    // calls to stay in range.
    std::vector<float> out;
    std::size_t n = 0;
    for (const char c : pattern) {
        for (std::size_t i = 0; i < kFrame; ++i, ++n) {
            const float wave = static_cast<float>(std::sin(2 * M_PI * 300.0 * n / 16000.0));
            out.push_back(c == 't' ? 0.1f * wave : c == 'm' ? 0.0075f * wave : 0.0f);
        }
    }
    return out;
}
std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Picks one text field out of a list of events, in order. Each event must hold `key` as a string:
// the events are const here, so a missing key is not inserted but breaks the precondition of the
// JSON library.
std::vector<std::string> states_of(const std::vector<json>& events, const char* key) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e[key].get<std::string>());
    return out;
}

// Speech starts at the fifth voiced frame. In the first pattern a quiet frame splits eight tone
// frames into four and four, so neither group is long enough. In the second, five tone frames are
// interrupted just by in-between frames, which leave the count standing.
TEST(PronFrameGate, FiveVoicedFramesWithoutAQuietOneStartSpeech) {
    const struct {
        std::string pattern;
        bool started;
    } cases[] = {
        {"qqqqtttt"
         "q"
         "tttt",
         false},            // a quiet frame starts the count again
        {"ttmtmtt", true},  // frames between the thresholds do not
        {"tttt", false},
    };
    for (const auto& c : cases) {
        practice::PronFrameGate gate;
        const auto all = frames(c.pattern);
        for (std::size_t at = 0; at < all.size(); at += kFrame) {
            (void)gate.push(std::span(all).subspan(at, kFrame));
        }
        EXPECT_EQ(gate.is_speaking(), c.started) << c.pattern;
    }
}

// The in-between frame after 26 quiet ones makes the count of quiet frames start afresh. Were it
// ignored, the gate would finish one quiet frame later, at frame 33, instead of at frame 59.
TEST(PronFrameGate, EndsAfter27QuietFramesUnlessSoundComesBetween) {
    practice::PronFrameGate gate;
    const auto all = frames("ttttt" + repeat('q', 26) + "m" + repeat('q', 27));
    std::size_t finished_at = 0;
    // `i` is the frame's number counted from one, so 0 in `finished_at` can only mean that the
    // gate never finished.
    for (std::size_t at = 0, i = 1; at < all.size(); at += kFrame, ++i) {
        if (gate.push(std::span(all).subspan(at, kFrame)) ==
            practice::PronFrameGate::Step::Finished) {
            finished_at = i;
            break;
        }
    }
    EXPECT_EQ(finished_at, 5u + 26 + 1 + 27);
    // The recording holds what was pushed from the first frame up to the finishing one: 59 frames
    // of 480 samples, 28,320 in all. The trailing quiet is kept here, unlike in the segmenter
    // below.
    EXPECT_EQ(gate.recording().size(), finished_at * kFrame);
}

// The segmenter works on a continuous stream, so it hands out an utterance and trims it, where the
// gate above makes one recording. Both halves of the test use the same start rule: the fifth tone
// frame begins speech.
TEST(UtteranceSegmenter, KeepsTheLeadInAndSevenTrailingQuietFrames) {
    practice::UtteranceSegmenter seg;
    // 45 quiet frames are five more than the 40 that end the utterance. The surplus shows that
    // quiet after the end yields neither a second start nor a second utterance.
    const auto all = frames(repeat('q', 10) + repeat('t', 20) + repeat('q', 45));
    std::vector<std::size_t> utterances;
    int started = 0;
    for (std::size_t at = 0; at < all.size(); at += kFrame) {
        auto a = seg.push(std::span(all).subspan(at, kFrame));
        // Adds the flag as 0 or 1, so the total shows that the start is signalled on one push and
        // not repeated while speech goes on.
        started += a.started;
        if (a.utterance) utterances.push_back(a.utterance->size());
    }
    EXPECT_EQ(started, 1);
    // 5 lead-in frames (one quiet, four of tone), 16 more of tone, 7 of the 40 quiet ones.
    EXPECT_EQ(utterances, std::vector<std::size_t>{13'440});

    // The 1000-frame limit cuts a long utterance, counted from the frame after its start.
    practice::UtteranceSegmenter long_one;
    // Speech starts at frame 5, so the limit of 1000 is reached at frame 1005, the last one
    // supplied. A cut one frame later would leave `cut_at` empty and fail the comparison.
    const auto speech = frames(repeat('t', 1005));
    std::optional<std::size_t> cut_at;
    for (std::size_t at = 0, i = 1; at < speech.size(); at += kFrame, ++i) {
        if (long_one.push(std::span(speech).subspan(at, kFrame)).utterance) {
            cut_at = i;
            break;
        }
    }
    EXPECT_EQ(cut_at, 5u + 1000);
}

// Follows one buffer through its rules: blocks count only while a session is active, are brought
// to 16 kHz, and are dropped whole when they would exceed the limit.
TEST(InstantShadowBuffer, BlocksAreResampledAndBounded) {
    practice::InstantShadowState state;
    const std::vector<float> block(4096, 0.1f);
    practice::push_instant_shadow_frame(state, block, 48000);
    EXPECT_TRUE(state.frames->samples.empty());  // no session

    state.active->store(true);
    // A rate of zero and an empty block are each ignored although the session is now active, so
    // the buffer must still be empty afterwards.
    practice::push_instant_shadow_frame(state, block, 0);
    practice::push_instant_shadow_frame(state, {}, 16000);
    EXPECT_TRUE(state.frames->samples.empty());
    practice::push_instant_shadow_frame(state, block, 48000);
    // 48 kHz is three times 16 kHz, so 4096 samples become 1365.33, rounded up to 1366.
    EXPECT_EQ(state.frames->samples.size(), 1366u);  // ceil(4096 / 3)

    const std::vector<float> minute(960'000, 0.0f);
    // The first minute fits: 1366 + 960,000 = 961,366. The second would make 1,921,366, above the
    // 1,920,000 samples of two minutes, and is refused as a whole rather than cut to fit, so the
    // size stays at 961,366.
    practice::push_instant_shadow_frame(state, minute, 16000);
    practice::push_instant_shadow_frame(state, minute, 16000);  // would pass two minutes
    EXPECT_EQ(state.frames->samples.size(), 1366u + 960'000);
    // Moves the buffer to ten samples below the limit to test the exact edge: a block of ten fills
    // it and is accepted, and after that even a single sample is refused.
    state.frames->samples.resize(practice::kMaxShadowBufferSamples - 10);
    practice::push_instant_shadow_frame(state, std::vector<float>(10, 0.0f), 16000);
    EXPECT_EQ(state.frames->samples.size(), practice::kMaxShadowBufferSamples);
    practice::push_instant_shadow_frame(state, std::vector<float>(1, 0.0f), 16000);
    EXPECT_EQ(state.frames->samples.size(), practice::kMaxShadowBufferSamples);
}

// The scripted microphone, its script replaced between runs.
class SwitchableInput final : public platform::AudioInput {
  public:
    // Replaces the input for later calls. The tests call this between runs, so that one recording
    // does not take its configuration from one script and its stream from another.
    void use(AudioScript script) {
        std::scoped_lock guard(lock);
        inner = std::make_shared<platform::ScriptedAudioInput>(std::move(script));
    }
    bool has_default_device() override { return current()->has_default_device(); }
    Result<platform::AudioInputConfig> default_config() override {
        return current()->default_config();
    }
    // The callbacks are moved on to the scripted input, which delivers the audio; this class takes
    // no part in the stream once it is built.
    Result<std::unique_ptr<platform::AudioInputStream>> build_stream(
        const platform::AudioInputConfig& config, platform::AudioDataCallback on_data,
        platform::AudioErrorCallback on_error) override {
        return current()->build_stream(config, std::move(on_data), std::move(on_error));
    }

  private:
    // Returns a shared copy of the pointer, so an input in use by a call stays alive if use()
    // replaces it meanwhile. The lock covers just the copy and is not held while the scripted
    // input works.
    std::shared_ptr<platform::ScriptedAudioInput> current() {
        std::scoped_lock guard(lock);
        return inner;
    }
    std::mutex lock;
    // Starts with an empty script, so a test that never calls use() still has an input, and
    // current() never returns null.
    std::shared_ptr<platform::ScriptedAudioInput> inner =
        std::make_shared<platform::ScriptedAudioInput>(AudioScript{});
};

// Runs the recorder through its commands and follows it by its events, since starting returns at
// once and the outcome comes later from the worker.
class PronRecorder : public SpeechHostTest {
  protected:
    void SetUp() override {
        // Assigned before the base set-up runs, so that the set-up already finds the switchable
        // microphone in place.
        microphone = input;
        SpeechHostTest::SetUp();
    }
    std::vector<std::string> states() {
        return states_of(events(practice::kPronRecordEvent), "state");
    }
    // Counts the final events since the test began, not since the last start. A second run
    // therefore has to be awaited with ended(2); ended() would already be satisfied by the first
    // run.
    bool ended(std::size_t runs = 1) {
        std::size_t n = 0;
        for (const auto& s : states()) n += (s == "saved" || s == "cancelled" || s == "error");
        return n >= runs;
    }
    std::shared_ptr<SwitchableInput> input = std::make_shared<SwitchableInput>();
};

TEST_F(PronRecorder, SavesTheUtteranceWithItsLeadInAsA16kMonoWav) {
    std::size_t run = 0;
    // The second pass records the same sound at 48 kHz in stereo and expects the same file, which
    // shows both the mixing down to one channel and the resampling.
    for (const auto& [rate, channels] : {std::pair{16000u, 1}, std::pair{48000u, 2}}) {
        SCOPED_TRACE(rate);
        ++run;
        AudioScript script;
        script.sample_rate = rate;
        script.channels = static_cast<std::uint16_t>(channels);
        // Keeps a device buffer at 30 ms for either rate: 480 frames at 16 kHz, 480 * 48000 /
        // 16000 = 1440 at 48 kHz.
        script.buffer_frames = kFrame * rate / 16000;
        script.speed = 4;  // leaves the worker plenty of slack before the queue fills
        platform::append_silence(script, 10 * 0.03);
        platform::append_tone(script, 20 * 0.03, 300, 0.1f);
        // Two seconds are about 66 frames, well over the 27 quiet ones that finish the recording,
        // so the run ends by itself without a stop command.
        platform::append_silence(script, 2.0);
        input->use(script);

        EXPECT_TRUE(ok("pron_record_start").is_null());
        ASSERT_TRUE(wait_until([&] { return ended(run); }));
        const auto all = states();
        // Looks at the last three states because the second pass still has the events of the first
        // in front of them.
        EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
                  (std::vector<std::string>{"listening", "speaking", "saved"}));
        const auto path = events(practice::kPronRecordEvent).back()["path"].get<std::string>();
        const std::filesystem::path saved(path);
        const auto name = saved.filename().string();
        EXPECT_EQ(saved.parent_path(), data_dir() / "recordings");
        // The prefix takes five characters and the suffix four. A size above nine guarantees
        // something between them, and that middle part must consist of digits alone.
        EXPECT_TRUE(name.starts_with("pron_") && name.ends_with(".wav") && name.size() > 9 &&
                    name.substr(5, name.size() - 9).find_first_not_of("0123456789") ==
                        std::string::npos)
            << path;
        const auto bytes = read_file(path);
        ASSERT_GE(bytes.size(), 44u);
        EXPECT_EQ(bytes[22], 1);                                 // one channel
        // The cast is needed where char is signed: 0x80 would otherwise read as -128 and not equal
        // 128. WAV numbers are little-endian, so the low byte of 0x3E80 comes first.
        EXPECT_EQ(static_cast<unsigned char>(bytes[24]), 0x80);  // 16000 = 0x3E80
        EXPECT_EQ(bytes[34], 16);                                // bits per sample
        auto samples = speech::read_wav_16k_mono(path);
        // 48 frames of 480 samples make 23,040, or 1.44 s at 16 kHz.
        ASSERT_TRUE(samples) << samples.error().text();
        // 5 lead-in frames, 15 more of tone, 27 quiet ones, and the first of tone: 48 frames.
        EXPECT_EQ(samples->size(), 23'040u);
    }
}

TEST_F(PronRecorder, StopWhileListeningCancelsAndASecondStartIsRefused) {
    EXPECT_TRUE(ok("pron_record_start").is_null());
    EXPECT_EQ(error("pron_record_start"), "A pronunciation recording is already in progress");
    // Waits for "listening" before stopping, so the stop reaches a recorder that has opened its
    // device and the expected list of two states is settled.
    ASSERT_TRUE(wait_until([&] { return !states().empty(); }));
    EXPECT_TRUE(ok("pron_record_stop").is_null());
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_EQ(states(), (std::vector<std::string>{"listening", "cancelled"}));
    // Also needs the folder to exist, since is_empty throws for a missing path: a cancelled run
    // leaves the folder but no file in it.
    EXPECT_TRUE(std::filesystem::is_empty(data_dir() / "recordings"));

    // The final event came after the running flag was cleared: a new start is accepted.
    EXPECT_TRUE(ok("pron_record_start").is_null());
    ok("pron_record_stop");
    // Two final events are required because the first run's "cancelled" still counts. Waiting also
    // keeps the test from ending while the second recording is running.
    ASSERT_TRUE(wait_until([&] { return ended(2); }));
}

// The cases fail at successive stages: finding a device, reading its configuration, building the
// stream and starting it. The start command succeeds each time, so the event is where the page
// learns of the failure.
TEST_F(PronRecorder, DeviceFailuresAreReportedAsEvents) {
    const struct {
        void (*fault)(AudioScript&);
        std::string message;
    } cases[] = {
        {[](AudioScript& s) { s.no_device = true; }, "No default input device"},
        {[](AudioScript& s) { s.config_error = "busy"; }, "Input config: busy"},
        {[](AudioScript& s) { s.build_error = "no float"; }, "Build input stream: no float"},
        {[](AudioScript& s) { s.start_error = "gone"; }, "Start recording: gone"},
    };
    std::size_t run = 0;
    for (const auto& c : cases) {
        AudioScript script;
        c.fault(script);
        input->use(script);
        EXPECT_TRUE(ok("pron_record_start").is_null());
        ++run;
        ASSERT_TRUE(wait_until([&] { return ended(run); })) << c.message;
        EXPECT_EQ(states().size(), run);  // the error is the run's only event
        // The payload is compared as text, key order included. The messages are put in unescaped,
        // so a new case must not contain quotes or backslashes.
        EXPECT_EQ(host->events().back().payload_json,
                  R"({"state":"error","message":")" + c.message + "\"}");
    }
}

// Feeds the session as the page does, by commands carrying blocks of samples, and follows it by
// its phase events.
class InstantShadow : public SpeechHostTest {
  protected:
    std::vector<std::string> phases() { return states_of(events("instant-shadow:state"), "phase"); }
    void send(const std::vector<float>& samples, std::uint32_t rate = 16000) {
        ok("instant_shadow_frame", {{"samples", samples}, {"sampleRate", rate}});
    }
    std::size_t idles() {
        const auto p = phases();
        return static_cast<std::size_t>(std::count(p.begin(), p.end(), "idle"));
    }
    // Stops the session and waits for its "idle".
    void stop_and_wait() {
        // The count is taken before the stop is sent. An "idle" left from an earlier session then
        // cannot satisfy the wait, nor can one that arrives quickly be missed.
        const auto before = idles();
        ok("instant_shadow_stop");
        ASSERT_TRUE(wait_until([&] { return idles() > before; }));
    }
};

// Each step removes the reason for the previous refusal, so the order of the checks shows: a
// running voice chat is named first even though no model is installed either.
TEST_F(InstantShadow, StartsAreRefusedWithTheReason) {
    auto& voice = host->app().state<voice::VoiceChatState>();
    voice.running.store(true);
    EXPECT_EQ(error("instant_shadow_start"), "voice_chat_active");
    voice.running.store(false);
    EXPECT_EQ(error("instant_shadow_start"), "no_whisper_model");
    // With German as the target the missing model is reported differently, because an English-only
    // model would not do.
    ASSERT_TRUE(db::app_setting_set(pool(), "target_language", "de"));
    EXPECT_EQ(error("instant_shadow_start", {{"videoId", nullptr}}), "multilingual-model-missing");
    // The refusals left the session free.
    EXPECT_FALSE(host->app().state<practice::InstantShadowState>().active->load());

    ASSERT_TRUE(db::app_setting_set(pool(), "target_language", "en"));
    add_model("ggml-base.en.bin");
    EXPECT_TRUE(ok("instant_shadow_start").is_null());
    EXPECT_EQ(error("instant_shadow_start"), "already_active");
    stop_and_wait();
    EXPECT_EQ(phases(), (std::vector<std::string>{"listening", "idle"}));
    // Waited for separately, since the "idle" event may arrive before the active flag is cleared.
    // Starting again at once could otherwise be refused as already active.
    EXPECT_TRUE(wait_until(
        [&] { return !host->app().state<practice::InstantShadowState>().active->load(); }));
    EXPECT_TRUE(ok("instant_shadow_start").is_null());
    stop_and_wait();
}

TEST_F(InstantShadow, EachUtteranceIsTranscribedAndSent) {
    add_model("ggml-base.en.bin");
    // The two scripted answers are used in order, one per utterance. The spaces around the first
    // are trimmed in the event; the second has nothing left after trimming.
    engine->runs = {FakeRunScript{{{" Hello there ", 0, 50}}}, FakeRunScript{{{"   ", 0, 50}}}};
    EXPECT_TRUE(ok("instant_shadow_start").is_null());
    ASSERT_TRUE(wait_until([&] { return !phases().empty(); }));
    const auto utterance = frames(repeat('q', 10) + repeat('t', 20) + repeat('q', 45));
    send(utterance);
    // One utterance brings the list to four phases: "listening", "speaking", "transcribing" and
    // "listening" again. The next adds three more, hence the seven below, and the stop adds the
    // final "idle".
    ASSERT_TRUE(wait_until([&] { return phases().size() >= 4; }));
    EXPECT_EQ(states_of(events("instant-shadow:utterance"), "text"),
              std::vector<std::string>{"Hello there"});
    // A blank answer sends no utterance; the loop listens on.
    send(utterance);
    ASSERT_TRUE(wait_until([&] { return phases().size() >= 7; }));
    stop_and_wait();
    EXPECT_EQ(phases(),
              (std::vector<std::string>{"listening", "speaking", "transcribing", "listening",
                                        "speaking", "transcribing", "listening", "idle"}));
    EXPECT_EQ(events("instant-shadow:utterance").size(), 1u);
    // Two calls against one utterance event show that the blank result came from the recogniser
    // and was dropped afterwards, not that the audio was skipped.
    EXPECT_EQ(engine->calls().size(), 2u);
    EXPECT_TRUE(events("instant-shadow:error").empty());
}

// No stop command is sent here: the session has to report the error, go idle and release its
// active flag on its own.
TEST_F(InstantShadow, ARecognitionFailureEndsTheSession) {
    add_model("ggml-base.en.bin");
    FakeRunScript broken;
    broken.full_error = "decoder broke";
    engine->runs = {broken};
    EXPECT_TRUE(ok("instant_shadow_start").is_null());
    // Ten tone frames are enough to start speech, and the 40 quiet ones are just enough to end it
    // and hand the utterance to the recogniser.
    send(frames(repeat('q', 5) + repeat('t', 10) + repeat('q', 40)));
    ASSERT_TRUE(wait_until([&] { return idles() == 1; }));
    const auto errors = events("instant-shadow:error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0]["message"].get<std::string>().find("decoder broke"), std::string::npos)
        << errors[0];
    EXPECT_TRUE(wait_until(
        [&] { return !host->app().state<practice::InstantShadowState>().active->load(); }));
}

}  // namespace
}  // namespace vellumora::testing
