// Voice enrolment: the windows of speech that get a print, and enroll_voice over WAV files with
// scripted models.

#include "speech/enrollment.hpp"

#include <gtest/gtest.h>

#include "speech/fake_session.hpp"
#include "support/speech_audio.hpp"
#include "support/temp_home.hpp"

namespace vellumora::speech {
namespace {

using fakes::RecordedRun;

TEST(EnrollmentWindows, SpansBecomeWindowsByLength) {
    struct Case {
        SpeechSpan span;
        std::vector<std::pair<float, float>> windows;
    };
    const Case cases[] = {
        {{3.0f, 15.0f},
         {{3.0f, 8.0f}, {5.5f, 10.5f}, {8.0f, 13.0f}, {10.5f, 15.0f}, {13.0f, 15.0f}}},
        {{0.0f, 5.0f}, {{0.0f, 5.0f}}},
        {{1.0f, 1.9f}, {}},
        {{2.0f, 3.0f}, {{2.0f, 3.0f}}},
        // No window starts at 5.0: that is within 0.1 s of the end.
        {{0.0f, 5.05f}, {{0.0f, 5.0f}, {2.5f, 5.05f}}},
        // A window from 5.0 to 5.9 would be under a second: skipped.
        {{0.0f, 5.9f}, {{0.0f, 5.0f}, {2.5f, 5.9f}}},
    };
    for (const auto& c : cases) {
        const auto windows = enrollment_windows(std::span(&c.span, 1));
        ASSERT_EQ(windows.size(), c.windows.size()) << c.span.start << ".." << c.span.end;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            EXPECT_FLOAT_EQ(windows[i].start, c.windows[i].first);
            EXPECT_FLOAT_EQ(windows[i].end, c.windows[i].second);
        }
    }
    // A 12-second span: windows at 0, 2.5, 5.0, 7.5 and 10.0 s after its start.
    const SpeechSpan twelve{1.0f, 13.0f};
    const auto w = enrollment_windows(std::span(&twelve, 1));
    ASSERT_EQ(w.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(w[i].start - 1.0f, 2.5f * static_cast<float>(i));
    EXPECT_FLOAT_EQ(w[4].end, 13.0f);
}

struct Scripted {
    std::shared_ptr<std::vector<RecordedRun>> vad_runs =
        std::make_shared<std::vector<RecordedRun>>();
    std::shared_ptr<std::vector<RecordedRun>> speaker_runs =
        std::make_shared<std::vector<RecordedRun>>();
    DiarizationModels models;
};

Scripted scripted(std::vector<float> probabilities) {
    Scripted s;
    s.models.vad.session = fakes::scripted_vad(std::move(probabilities), s.vad_runs);
    std::vector<float> print(192, 0.0f);
    print[0] = 2.0f;
    auto ecapa = ecapa_from_session(fakes::scripted_speaker("feats", print, s.speaker_runs));
    s.models.ecapa = std::move(*ecapa);
    return s;
}

TEST(EnrollVoice, OnePrintPerWindowOfTheFilesSpeech) {
    testing::TempDir dir;
    const auto wav = dir.path() / "e.wav";
    testing::write_wav(wav, std::vector<float>(16000 * 10, 0.01f));  // 10 s: 313 frames
    // Speech frames 40..200, padded by eight frames: the span 1.024 .. 6.688 s.
    std::vector<float> p(313, 0.1f);
    for (std::size_t k = 40; k <= 200; ++k) p[k] = 0.9f;
    auto s = scripted(p);

    auto result = enroll_voice(s.models, wav);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(s.vad_runs->size(), 313u);
    EXPECT_NEAR(result->speech_seconds, 6.688 - 1.024, 1e-5);
    // 5.664 s of span: windows 1.024..6.024 and 3.524..6.688 (one from 6.024 would be too short).
    ASSERT_EQ(result->prints.size(), 2u);
    EXPECT_FLOAT_EQ(result->prints[0][0], 1.0f);  // the model's answer, scaled to unit length
    ASSERT_EQ(s.speaker_runs->size(), 2u);
    // Feature frames of each window: 5 s = 80,000 samples give 498; 3.164 s = 50,624 give 314.
    EXPECT_EQ((*s.speaker_runs)[0].inputs[0].shape, (std::vector<std::int64_t>{1, 498, 80}));
    EXPECT_EQ((*s.speaker_runs)[1].inputs[0].shape, (std::vector<std::int64_t>{1, 314, 80}));
}

TEST(EnrollVoice, ShortSpeechSucceedsWithoutPrints) {
    testing::TempDir dir;
    const auto wav = dir.path() / "e.wav";
    testing::write_wav(wav, std::vector<float>(3200 * 10, 0.0f));
    // Nine speech frames padded by eight on each side: one span of 25 frames, 0.8 s.
    std::vector<float> p(63, 0.1f);
    for (std::size_t k = 20; k <= 28; ++k) p[k] = 0.9f;
    auto s = scripted(p);
    auto result = enroll_voice(s.models, wav);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_TRUE(result->prints.empty());
    EXPECT_NEAR(result->speech_seconds, 0.8, 1e-6);
    EXPECT_TRUE(s.speaker_runs->empty());
}

TEST(EnrollVoice, OtherRatesAreResampledFirst) {
    testing::TempDir dir;
    const auto wav = dir.path() / "e.wav";
    // Two seconds of stereo at 44.1 kHz: 32,000 samples at 16 kHz, 63 frames.
    testing::write_wav(wav, std::vector<float>(44100 * 2 * 2, 0.2f),
                       {44100, 2, testing::WavSampleFormat::Pcm16, false});
    auto s = scripted(std::vector<float>(63, 0.1f));
    auto result = enroll_voice(s.models, wav);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "No speech detected in enrollment audio");
    EXPECT_EQ(s.vad_runs->size(), 63u);
}

TEST(EnrollVoice, FailuresNameTheStep) {
    testing::TempDir dir;
    auto s = scripted({});
    auto missing = enroll_voice(s.models, dir.path() / "none.wav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text().rfind("Failed to read enrollment audio: cannot read ", 0), 0u)
        << missing.error().text();

    const auto wav = dir.path() / "e.wav";
    testing::write_wav(wav, std::vector<float>(1000, 0.0f));
    DiarizationModels broken;
    broken.vad.session = std::make_unique<fakes::FakeSession>(
        std::vector<inference::TensorInfo>{},
        std::vector<inference::TensorInfo>{{"output", inference::ElementType::Float32, {}}},
        [](std::size_t, const RecordedRun&, std::vector<inference::OutputTensor>&) -> Result<void> {
            return fail("run failed");
        },
        std::make_shared<std::vector<RecordedRun>>());
    auto vad_failed = enroll_voice(broken, wav);
    ASSERT_FALSE(vad_failed);
    EXPECT_EQ(vad_failed.error().text(), "VAD failed: run failed");
}

}  // namespace
}  // namespace vellumora::speech
