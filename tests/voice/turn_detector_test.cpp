// The learner's turn: the energy detector frame by frame, the two captures (the page's frames
// and the scripted microphone) with their flags, levels and failures.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "platform/headless/scripted_audio_input.hpp"
#include "voice/turn_detector.hpp"

namespace vellumora::voice {
namespace {

using platform::AudioScript;
using platform::ScriptedAudioInput;

// A frame of constant magnitude `v` with alternating sign: its RMS is exactly |v|.
std::vector<float> frame_of(float v) {
    std::vector<float> f(kTurnFrame);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = (i % 2 ? -v : v);
    return f;
}

constexpr float kLoud = 0.05f;
constexpr float kQuiet = 0.0f;
constexpr float kBetween = 0.005f;

struct Fed {
    std::vector<FrameVerdict> verdicts;
};
Fed feed(TurnDetector& d, float v, int n) {
    Fed out;
    for (int i = 0; i < n; ++i) out.verdicts.push_back(d.push_frame(frame_of(v)));
    return out;
}

TEST(TurnDetector, SpeechStartsOnTheFifthLoudFrameWithItsPreRoll) {
    {
        // Four loud frames are not speech.
        TurnDetector d(50);
        feed(d, kLoud, 4);
        feed(d, kQuiet, 100);
        auto got = d.finish();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(), "No speech detected");
    }
    {
        // One frame before the loud run: the 5 pre-roll frames and the fifth loud frame.
        TurnDetector d(50);
        feed(d, kQuiet, 1);
        auto fed = feed(d, kLoud, 5);
        EXPECT_EQ(fed.verdicts[3], FrameVerdict::Continue);
        EXPECT_EQ(fed.verdicts[4], FrameVerdict::SpeechStarted);
        auto got = d.finish();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->size(), 6 * kTurnFrame);
        EXPECT_EQ((*got)[0], 0.0f);  // the quiet frame leads
    }
    {
        // A capture that begins loud starts with 5 frames.
        TurnDetector d(50);
        feed(d, kLoud, 5);
        EXPECT_EQ(d.finish()->size(), 5 * kTurnFrame);
    }
}

TEST(TurnDetector, TheTurnEndsAfterTheSilenceAndKeepsSevenSilentFrames) {
    TurnDetector d(50);
    feed(d, kLoud, 10);
    // A frame between the thresholds resets the silent run without counting as loud.
    feed(d, kQuiet, 49);
    EXPECT_EQ(d.push_frame(frame_of(kBetween)), FrameVerdict::Continue);
    auto fed = feed(d, kQuiet, 50);
    for (int i = 0; i < 49; ++i) EXPECT_EQ(fed.verdicts[i], FrameVerdict::Continue) << i;
    EXPECT_EQ(fed.verdicts[49], FrameVerdict::TurnEnded);
    auto got = d.finish();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), (10 + 49 + 1 + 7) * kTurnFrame);
}

TEST(TurnDetector, SixtySecondsCountFromTheStartOfTheCapture) {
    TurnDetector d(83);
    feed(d, kQuiet, 1995);
    auto fed = feed(d, kLoud, 5);
    EXPECT_EQ(fed.verdicts[4], FrameVerdict::TurnEnded);  // frame 2000 starts and ends the turn
    EXPECT_EQ(d.finish()->size(), 6 * kTurnFrame);
}

TEST(TurnDetector, LevelsAreEightTimesTheRmsUpToOne) {
    EXPECT_FLOAT_EQ(frame_level(frame_of(1.0f)), 1.0f);
    EXPECT_NEAR(frame_level(frame_of(0.05f)), 0.4f, 1e-6);
    EXPECT_FLOAT_EQ(frame_level({}), 0.0f);
}

TEST(FrameCapture, FramesQueuedBeforeTheTurnAreDroppedAndTheFlagsAreObeyed) {
    speech::VoiceChatState state;
    {
        std::lock_guard<std::mutex> guard(state.capture_lock);
        const auto loud = frame_of(kLoud);
        for (int i = 0; i < 20; ++i) state.capture.samples.insert(state.capture.samples.end(), loud.begin(), loud.end());
        state.capture.source_rate = 16000;
    }
    Channel<float> levels(64);
    std::atomic<int> started{0};
    std::thread page([&] {
        // Wait until the turn emptied the queue, then push 8 loud frames and end the turn.
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard<std::mutex> guard(state.capture_lock);
                if (state.capture.samples.empty()) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (int i = 0; i < 8; ++i) {
            const auto loud = frame_of(kLoud);
            std::lock_guard<std::mutex> guard(state.capture_lock);
            state.capture.samples.insert(state.capture.samples.end(), loud.begin(), loud.end());
        }
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard<std::mutex> guard(state.capture_lock);
                if (state.capture.samples.empty()) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        state.end_turn_now.store(true);
    });
    auto got = run_frame_capture(state, CaptureHooks{&levels, [&] { ++started; }}, 50);
    page.join();
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->size(), 8 * kTurnFrame);  // ended early: nothing trimmed, old frames gone
    EXPECT_EQ(started.load(), 1);
    EXPECT_FALSE(state.end_turn_now.load());
    float level = 0;
    int seen = 0;
    while (levels.receive_for(std::chrono::milliseconds(0), level) == Received::Item) {
        EXPECT_NEAR(level, 0.4f, 1e-6);
        ++seen;
    }
    EXPECT_EQ(seen, 8);

    state.stop_requested.store(true);
    auto aborted = run_frame_capture(state, {}, 50);
    ASSERT_FALSE(aborted);
    EXPECT_EQ(aborted.error().text(), "Aborted");
}

TEST(MicrophoneCapture, StereoAtFortyEightKilohertzIsHeardAsATurn) {
    AudioScript script;
    script.sample_rate = 48000;
    script.channels = 2;
    script.speed = 4.0;  // slow enough for a loaded machine to drain every buffer
    script.buffer_frames = 480;
    platform::append_silence(script, 0.3);
    platform::append_tone(script, 1.0, 220.0, 0.3f);
    platform::append_silence(script, 2.0);
    ScriptedAudioInput mic(script);
    std::atomic<bool> stop{false};
    std::atomic<bool> end_now{false};
    std::atomic<int> started{0};
    auto got = run_capture_stream(mic, stop, end_now, CaptureHooks{nullptr, [&] { ++started; }}, 30);
    ASSERT_TRUE(got) << got.error().text();
    // The tone (1 s at 16 kHz) with at most 150 ms of lead-in and 210 ms of trailing silence.
    EXPECT_GE(got->size(), 16000u);
    EXPECT_LE(got->size(), 16000u + 5 * kTurnFrame + 7 * kTurnFrame + kTurnFrame);
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(mic.streams_running(), 0);  // released at the end of the turn
}

TEST(MicrophoneCapture, TroublesAreNamedAndAStopAborts) {
    auto with = [](auto change) {
        AudioScript s;
        change(s);
        return s;
    };
    const struct {
        AudioScript script;
        std::string want;
    } cases[] = {
        {with([](AudioScript& s) { s.no_device = true; }), "No audio input device"},
        {with([](AudioScript& s) { s.config_error = "busy"; }), "Input config: busy"},
        {with([](AudioScript& s) { s.build_error = "format"; }), "Build input stream: format"},
        {with([](AudioScript& s) { s.start_error = "denied"; }), "Start recording: denied"},
    };
    std::atomic<bool> stop{false};
    std::atomic<bool> end_now{false};
    for (const auto& c : cases) {
        ScriptedAudioInput mic(c.script);
        auto got = run_capture_stream(mic, stop, end_now, {}, 50);
        ASSERT_FALSE(got) << c.want;
        EXPECT_EQ(got.error().text(), c.want);
    }
    AudioScript quiet;
    quiet.speed = 10.0;
    ScriptedAudioInput mic(quiet);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.store(true);
    });
    auto got = run_capture_stream(mic, stop, end_now, {}, 50);
    stopper.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "Aborted");
    EXPECT_EQ(mic.streams_running(), 0);
}

}  // namespace
}  // namespace vellumora::voice
