// Hearing speech on a device without hardware: resampling to the device, every channel alike,
// stops, WAV clips and the streaming speaker's start.

#include "tts/voice_speaker.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "platform/headless/recording_audio_output.hpp"
#include "support/temp_home.hpp"
#include "tts/card_speech.hpp"
#include "tts/kokoro.hpp"

namespace vellumora::tts {
namespace {

namespace fs = std::filesystem;

class Playback : public vellumora::testing::TempHomeTest {
  protected:
    // 48 kHz stereo, pulled eight times faster than real time.
    std::shared_ptr<platform::RecordingAudioOutput> device =
        std::make_shared<platform::RecordingAudioOutput>(platform::AudioOutputConfig{48000, 2}, 480, 8.0);
};

TEST_F(Playback, ABlockIsStretchedToTheDeviceRateOnEveryChannel) {
    std::vector<float> samples(24000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 100) / 100.0f;
    ASSERT_TRUE(play_samples(*device, samples, 24000, std::make_shared<std::atomic<bool>>(false)));
    const auto played = device->played();
    ASSERT_GE(played.size(), 48000u * 2);
    for (std::size_t f = 0; f < 48000; ++f) ASSERT_EQ(played[2 * f], played[2 * f + 1]) << f;
    EXPECT_EQ(played[2 * 2], samples[1]);          // frame 2 is source sample 1
    EXPECT_FLOAT_EQ(played[2 * 3], (samples[1] + samples[2]) / 2);
    EXPECT_EQ(played[2 * 48000], 0.0f);            // past the end: silence
    EXPECT_EQ(resample_for_output(std::vector<float>(3, 1.0f), 24000, 48000).size(), 6u);
    EXPECT_EQ(resample_for_output(std::vector<float>(5, 1.0f), 44100, 48000).size(), 6u);
}

TEST_F(Playback, AStopEndsPlaybackEarlyWithSuccess) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread stopper([stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop->store(true);
    });
    const auto started = std::chrono::steady_clock::now();
    // Sixty seconds of sound, about 7.5 s at this pace.
    const auto played = play_samples(*device, std::vector<float>(48000 * 60, 0.1f), 48000, stop);
    stopper.join();
    EXPECT_TRUE(played);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_TRUE(play_samples(*device, {}, 48000, nullptr));
}

TEST_F(Playback, WavFilesPlayAtTheirVolumeAndOddFormatsFail) {
    const fs::path wav = home() / "clip.wav";
    ASSERT_TRUE(write_wav_pcm16(std::vector<float>{0.25f, -0.5f, -1.0f}, 48000, wav));
    ASSERT_TRUE(play_wav_file(*device, wav, 2.0f));
    auto played = device->played();
    ASSERT_GE(played.size(), 6u);
    EXPECT_NEAR(played[0], 0.5f, 1e-4);
    EXPECT_NEAR(played[2], -1.0f, 1e-4);
    EXPECT_EQ(played[4], -1.0f);  // clamped
    device->clear();
    ASSERT_TRUE(play_wav_file(*device, wav, 1.005f));
    EXPECT_NEAR(device->played()[0], 0.25f, 1e-4);

    // A 24-bit file: same header shape, 3 bytes per sample.
    std::string header = vellumora::testing::read_file(wav).substr(0, 44);
    header[34] = 24;
    vellumora::testing::write_file(home() / "deep.wav", header + std::string(9, '\0'));
    const auto deep = play_wav_file(*device, home() / "deep.wav", 1.0f);
    ASSERT_FALSE(deep);
    EXPECT_TRUE(deep.error().text().starts_with("WAV decode: ")) << deep.error().text();
    const auto missing = play_wav_file(*device, home() / "none.wav", 1.0f);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().text().starts_with("WAV open: ")) << missing.error().text();
}

// The operating system's voice is espeak-ng, heard on the program's own output.
TEST_F(Playback, TheOsVoiceSpeaksThroughTheProgramsOutput) {
    ASSERT_TRUE(say_text(*device, {}, "-v hello there", 3, 1.5f));
    const auto played = device->played();
    // A second or so of speech at 48 kHz stereo, not silence; the leading "-v" was read as text.
    ASSERT_GT(played.size(), 48000u);
    float loudest = 0;
    for (float v : played) loudest = std::max(loudest, std::fabs(v));
    EXPECT_GT(loudest, 0.05f);
    device->clear();
    ASSERT_TRUE(say_text(*device, {}, "again", 99, std::numeric_limits<float>::quiet_NaN()))
        << "an unknown voice or speed falls back to the first voice at the normal rate";
    EXPECT_FALSE(device->played().empty());
}

TEST(VoiceSpeaker, StartsOnceTheQueueReachesItsThreshold) {
    VoiceSpeaker speaker;
    speaker.device_rate = 48000;
    speaker.start_threshold = 100;
    speaker_push_samples(speaker, std::vector<float>(60, 0.1f), 48000);
    EXPECT_FALSE(speaker.primed);
    speaker_push_samples(speaker, std::vector<float>(20, 0.1f), 24000);  // 40 at the device rate
    EXPECT_TRUE(speaker.primed);
    EXPECT_EQ(speaker.queue.size(), 100u);
}

}  // namespace
}  // namespace vellumora::tts
