// The tutor's side of a turn on a device without hardware: the fade, the buffering speaker
// (start after 2 s or the end of the reply, rebuffering after running dry, interruption), and
// the recording layout that keeps the three tracks aligned.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/headless/recording_audio_output.hpp"
#include "voice/speech_output.hpp"

namespace vellumora::voice {
namespace {

using namespace std::chrono_literals;

// The comparison is exact because silence is written as 0.0f and the tests send only nonzero
// samples, so the count is the number of speech samples that arrived.
std::size_t nonzero(const std::vector<float>& v) {
    std::size_t n = 0;
    for (float x : v) n += x != 0.0f;
    return n;
}

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts.
    return pred();
}

TEST(FadeEdges, FiveMillisecondRampsOrHalfTheBlock) {
    const struct {
        std::size_t length;
        std::uint32_t rate;
        std::size_t ramp;
    } cases[] = {
        {1000, 16000, 80}, {100, 16000, 50}, {1000, 24000, 120}, {1000, 44100, 220}, {1, 16000, 0}};
    for (const auto& c : cases) {
        std::vector<float> s(c.length, 1.0f);
        fade_edges(s, c.rate);
        if (c.ramp == 0) {
            EXPECT_EQ(s[0], 1.0f);
            continue;
        }
        EXPECT_EQ(s.front(), 0.0f) << c.length;
        EXPECT_EQ(s.back(), 0.0f) << c.length;
        // Sample i of the ramp is scaled by i / ramp, so the last one of an 80-sample ramp is
        // 79/80 and full level comes at index 80.
        EXPECT_FLOAT_EQ(s[c.ramp - 1], static_cast<float>(c.ramp - 1) / c.ramp) << c.length;
        // With 100 samples and a ramp of 50, index 50 already belongs to the fade-out, so full
        // level is only expected where the block is longer than both ramps.
        if (c.length > 2 * c.ramp) EXPECT_EQ(s[c.ramp], 1.0f) << c.length;
    }
}

TEST(RecordTurnAudio, BothSidesKeepTheTracksAligned) {
    VoiceChatState state;
    record_turn_audio(state, std::vector<float>(1000, 0.5f), Side::Learner);
    record_turn_audio(state, std::vector<float>(300, 0.25f), Side::Tutor);
    const auto user = state.user_track.copy();
    const auto ai = state.ai_track.copy();
    const auto combined = state.combined_track.copy();
    // Each side adds its samples and then a gap of 8000 zeros to all three tracks, 17300 in total.
    // The side that is not speaking gets zeros for the same length, which keeps one index at the
    // same moment in every track.
    ASSERT_EQ(user.size(), 1000u + 8000 + 300 + 8000);
    EXPECT_EQ(ai.size(), user.size());
    EXPECT_EQ(combined.size(), user.size());
    EXPECT_EQ(nonzero(user), 1000u);
    EXPECT_EQ(nonzero(ai), 300u);
    EXPECT_EQ(ai[9000], 0.25f);  // the tutor after the learner and the gap
    EXPECT_EQ(combined[9000], 0.25f);
    EXPECT_EQ(combined[0], 0.5f);
}

class SpeakerTest : public ::testing::Test {
  protected:
    // 48 kHz mono, pulled four times faster than real time.
    std::shared_ptr<platform::RecordingAudioOutput> device =
        std::make_shared<platform::RecordingAudioOutput>(platform::AudioOutputConfig{48000, 1}, 480,
                                                         4.0);
    std::atomic<bool> interrupt{false};
    Channel<std::vector<float>> blocks;
    // Atomic because the tests run play_reply on a second thread and read these counts while it
    // may still be raising them.
    std::atomic<int> starts{0};
    std::atomic<int> levels{0};
    PlaybackObserver observer{[this] { ++starts; }, [this](float) { ++levels; }};
};

TEST_F(SpeakerTest, AShortReplyWaitsForItsEndAndThenPlaysWhole) {
    // Starting as a failure means the assertion after the join can only pass if play_reply really
    // returned a value.
    Result<std::vector<float>> got = fail(std::string("not run"));
    std::thread player([&] { got = play_reply(*device, blocks, 24000, interrupt, observer); });
    blocks.try_send(std::vector<float>(12000, 0.5f));  // 0.5 s each, under the 2 s threshold
    blocks.try_send(std::vector<float>(12000, 0.25f));
    // At four times real time, 300 ms covers 1.2 s of device time, enough for the 1 s already sent
    // to show up if playback had started early.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(nonzero(device->played()), 0u) << "heard before the reply was complete";
    EXPECT_EQ(starts.load(), 0);
    blocks.close();
    player.join();
    ASSERT_TRUE(got) << got.error().text();
    // The returned samples stay at the reply's 24 kHz, while the device count below is twice that
    // because playback is resampled to 48 kHz.
    EXPECT_EQ(got->size(), 24000u);
    EXPECT_EQ(nonzero(device->played()), 48000u);  // 1 s at the device's rate, all of it
    EXPECT_EQ(starts.load(), 1);
    EXPECT_GT(levels.load(), 0);
}

TEST_F(SpeakerTest, NothingToSayOpensNoDevice) {
    // An empty block is not speech: the reply ends without a sample, and the empty recording shows
    // that not even silence was played.
    blocks.try_send({});
    blocks.close();
    auto got = play_reply(*device, blocks, 24000, interrupt, observer);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->empty());
    EXPECT_TRUE(device->played().empty());
    EXPECT_EQ(starts.load(), 0);
}

TEST_F(SpeakerTest, AnInterruptSilencesTheDeviceAndKeepsWhatWasReceived) {
    Result<std::vector<float>> got = fail(std::string("not run"));
    std::thread player([&] { got = play_reply(*device, blocks, 48000, interrupt, observer); });
    // The first 3 s block is already past the 2 s threshold, so playback starts although the
    // channel is never closed. Ending play_reply is then up to the interrupt alone.
    blocks.try_send(std::vector<float>(48000 * 3, 0.5f));
    blocks.try_send(std::vector<float>(48000 * 3, 0.5f));
    ASSERT_TRUE(eventually([&] { return starts.load() > 0; }));
    interrupt.store(true);
    player.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 48000u * 6);  // everything received, heard or not
    const auto heard = nonzero(device->played());
    EXPECT_LT(heard, 48000u * 6);
    // A stream still running would get through 200 ms of device time here, or 9600 more samples.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(nonzero(device->played()), heard);  // the stream is gone
}

TEST_F(SpeakerTest, ThresholdsAreSecondsAtTheDeviceRateAndADryQueueRebuffers) {
    auto opened = open_playback_stream(*device, interrupt);
    ASSERT_TRUE(opened) << opened.error().text();
    Speaker& s = **opened;
    // 2 s at 48 kHz is 96000 samples for the first start, and 1.5 s is 72000 for each start after
    // running dry.
    EXPECT_EQ(s.queue.start_threshold, 96000u);
    EXPECT_EQ(s.rebuffer_threshold, std::optional<std::size_t>(72000));

    tts::speaker_push_samples(s.queue, std::vector<float>(96000, 0.5f), 48000);
    EXPECT_TRUE(s.queue.primed.load());
    // Both conditions matter: every sample has been heard, and the empty queue has dropped its
    // primed flag, so the next push is measured against the rebuffer threshold.
    ASSERT_TRUE(
        eventually([&] { return nonzero(device->played()) == 96000u && !s.queue.primed.load(); }));
    // Dry while more is coming: 1 s is not enough to play again, 1.5 s is.
    tts::speaker_push_samples(s.queue, std::vector<float>(48000, 0.5f), 48000);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(nonzero(device->played()), 96000u);
    // 48000 waiting samples plus these 24000 reach exactly 72000, which is enough to start again.
    tts::speaker_push_samples(s.queue, std::vector<float>(24000, 0.5f), 48000);
    EXPECT_TRUE(eventually([&] { return nonzero(device->played()) == 96000u + 72000u; }));
}

TEST(SpeakerFailures, TheDevicesTroublesAreNamed) {
    // The other two calls fail with "x", so the expected message can only come from the answer of
    // has_default_device.
    class NoDevice final : public platform::AudioOutput {
      public:
        bool has_default_device() override { return false; }
        Result<platform::AudioOutputConfig> default_config() override {
            return fail(std::string("x"));
        }
        Result<std::unique_ptr<platform::AudioOutputStream>> build_stream(
            const platform::AudioOutputConfig&, platform::AudioFillCallback) override {
            return fail(std::string("x"));
        }
    } none;
    std::atomic<bool> interrupt{false};
    auto got = open_playback_stream(none, interrupt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "No audio output device");
}

TEST(TurnTimingLine, MarksAreSecondsFromTheTurnsEndOrADash) {
    TurnTiming t(std::chrono::duration<double>(1.5));
    t.mark_transcribed();
    // The mark is set right after construction, so the elapsed time is a fraction of a second.
    // Marks not yet set are printed as a dash.
    EXPECT_TRUE(t.line(3).starts_with("[voice] turn 3: transcript +0.")) << t.line(3);
    EXPECT_NE(t.line(3).find("first sentence \u2014, first audio \u2014"), std::string::npos)
        << t.line(3);
    EXPECT_EQ(t.line(3).find("heard"), std::string::npos);
    t.mark_first_audio();
    EXPECT_NE(t.line(3).find("counting 1.50 s end-of-turn silence)"), std::string::npos)
        << t.line(3);
}

}  // namespace
}  // namespace vellumora::voice
