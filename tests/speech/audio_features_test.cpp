// The speech models' audio front end: WAV reading, resampling and filter-bank features.

#include "speech/audio_features.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/speech_audio.hpp"
#include "support/temp_home.hpp"

namespace vellumora::speech {
namespace {

using testing::WavSampleFormat;
using testing::WavSpec;

std::vector<float> tone(double hz, std::size_t n, double amplitude = 0.5) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / 16000.0));
    }
    return out;
}

TEST(ReadWavMono, EverySampleFormatReadsToTheSameValues) {
    testing::TempDir dir;
    const std::vector<float> values = {0.0f, 0.5f, -0.5f, 0.25f, -1.0f};
    struct Case {
        WavSpec spec;
        float tolerance;
    };
    const Case cases[] = {
        {{16000, 1, WavSampleFormat::Pcm8, false}, 1.0f / 64},
        {{16000, 1, WavSampleFormat::Pcm16, false}, 1e-4f},
        {{22050, 1, WavSampleFormat::Pcm24, false}, 1e-6f},
        {{8000, 1, WavSampleFormat::Pcm32, false}, 1e-6f},
        {{48000, 1, WavSampleFormat::Float32, false}, 0.0f},
        {{16000, 1, WavSampleFormat::Pcm16, true}, 1e-4f},
        {{44100, 1, WavSampleFormat::Float32, true}, 0.0f},
    };
    for (const auto& c : cases) {
        const auto path = dir.path() / "a.wav";
        testing::write_wav(path, values, c.spec);
        auto audio = read_wav_mono(path);
        ASSERT_TRUE(audio) << audio.error().text();
        EXPECT_EQ(audio->sample_rate, c.spec.sample_rate);
        ASSERT_EQ(audio->samples.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_NEAR(audio->samples[i], values[i], c.tolerance)
                << "bits " << static_cast<int>(c.spec.format) << " sample " << i;
        }
    }
}

TEST(ReadWavMono, ChannelsAreAveraged) {
    testing::TempDir dir;
    const auto path = dir.path() / "stereo.wav";
    // Opposite channels cancel out: a stereo 44.1 kHz file of that kind reads as silence.
    std::vector<float> interleaved;
    for (float v : tone(440, 4410)) {
        interleaved.push_back(v);
        interleaved.push_back(-v);
    }
    testing::write_wav(path, interleaved, {44100, 2, WavSampleFormat::Pcm16, false});
    auto audio = read_wav_mono(path);
    ASSERT_TRUE(audio) << audio.error().text();
    EXPECT_EQ(audio->sample_rate, 44100u);
    ASSERT_EQ(audio->samples.size(), 4410u);
    for (float v : audio->samples) ASSERT_NEAR(v, 0.0f, 1e-4f);

    testing::write_wav(path, {0.5f, 0.25f, -0.5f, 0.0f},
                       {16000, 2, WavSampleFormat::Float32, false});
    audio = read_wav_mono(path);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->samples, (std::vector<float>{0.375f, -0.25f}));
}

TEST(ReadWavMono, BrokenFilesAreRefusedWithTheReason) {
    testing::TempDir dir;
    const auto path = dir.path() / "x.wav";
    const std::string good = testing::wav_bytes({0.1f, 0.2f, 0.3f}, {});
    auto with_rate = [&](std::uint32_t rate) {
        std::string b = good;
        for (int i = 0; i < 4; ++i) b[24 + i] = static_cast<char>((rate >> (8 * i)) & 0xFF);
        return b;
    };
    std::string no_channels = good;
    no_channels[22] = 0;
    no_channels[23] = 0;
    std::string adpcm = good;
    adpcm[20] = 2;
    struct Case {
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"", "not a WAV file (no RIFF/WAVE header)"},
        {std::string("RIFF\x10\x00\x00\x00WAVEjunk", 16), "the WAV file has no fmt chunk"},
        {good.substr(0, 36), "the WAV file has no data chunk"},
        {with_rate(0), "the WAV file has a sample rate of 0"},
        {no_channels, "the WAV file has 0 channels"},
        {adpcm, "unsupported WAV sample format 2 with 16 bits"},
    };
    for (const auto& c : cases) {
        testing::write_file(path, c.bytes);
        auto audio = read_wav_mono(path);
        ASSERT_FALSE(audio) << c.error;
        EXPECT_EQ(audio.error().text(), c.error);
    }
    auto missing = read_wav_mono(dir.path() / "none.wav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text().rfind("cannot read ", 0), 0u) << missing.error().text();

    // A data chunk that claims more than the file holds is read to the last whole sample.
    std::string cut = good.substr(0, good.size() - 1);
    testing::write_file(path, cut);
    auto audio = read_wav_mono(path);
    ASSERT_TRUE(audio) << audio.error().text();
    EXPECT_EQ(audio->samples.size(), 2u);
}

TEST(ResampleLinear, LengthAndInterpolation) {
    const std::vector<float> ramp = {0.0f, 1.0f, 2.0f, 3.0f};
    EXPECT_EQ(resample_linear(ramp, 16000, 32000),
              (std::vector<float>{0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.0f}));
    EXPECT_EQ(resample_linear(ramp, 16000, 16000), ramp);
    std::vector<float> long_ramp(9);
    for (std::size_t i = 0; i < long_ramp.size(); ++i) long_ramp[i] = static_cast<float>(i);
    EXPECT_EQ(resample_linear(long_ramp, 48000, 16000), (std::vector<float>{0.0f, 3.0f, 6.0f}));
    // round(n * ratio): 5 samples from 44.1 to 16 kHz give round(1.814) = 2.
    EXPECT_EQ(resample_linear(std::vector<float>(5, 1.0f), 44100, 16000).size(), 2u);
    EXPECT_TRUE(resample_linear({}, 44100, 16000).empty());
}

TEST(FbankFeatures, FrameCountFollowsTheHop) {
    const std::pair<std::size_t, std::size_t> cases[] = {
        {0, 1}, {1, 1}, {399, 1}, {400, 1}, {559, 1}, {560, 2}, {16000, 98},
    };
    for (const auto& [samples, frames] : cases) {
        const auto f = fbank_features(tone(440, samples));
        EXPECT_EQ(f.frames, frames) << samples << " samples";
        EXPECT_EQ(f.values.size(), kMelBands * frames);
    }
}

TEST(FbankFeatures, OneFrameKeepsItsLogEnergiesAndMoreHaveZeroMeanBands) {
    const auto silent = fbank_features(std::vector<float>(300, 0.0f));
    ASSERT_EQ(silent.frames, 1u);
    for (float v : silent.values) EXPECT_FLOAT_EQ(v, std::log(1e-10f));

    const auto loud = fbank_features(tone(1000, 399));
    float top = -1e9f;
    for (float v : loud.values) top = std::max(top, v);
    EXPECT_GT(top, 0.0f);  // raw log energies, not centred

    const auto many = fbank_features(tone(700, 4000));
    ASSERT_GT(many.frames, 2u);
    for (std::size_t m = 0; m < kMelBands; ++m) {
        double sum = 0;
        for (std::size_t t = 0; t < many.frames; ++t) sum += many.at(m, t);
        EXPECT_NEAR(sum, 0.0, 1e-3) << "band " << m;
    }
}

TEST(FbankFeatures, ATonesEnergyLandsInTheBandOfItsFrequency) {
    // Band m peaks at the mel point m + 1 of 82 spread evenly up to mel(8 kHz).
    auto band_centre_hz = [](std::size_t m) {
        const double mel = 2840.0232 * static_cast<double>(m + 1) / 81.0;
        return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
    };
    for (double hz : {300.0, 1000.0, 3000.0, 6000.0}) {
        const auto f = fbank_features(tone(hz, 399));
        std::size_t best = 0;
        for (std::size_t m = 1; m < kMelBands; ++m) {
            if (f.at(m, 0) > f.at(best, 0)) best = m;
        }
        // The filters sit on bins scaled by 513/512, so the peak may fall one band off.
        const double lo = band_centre_hz(best == 0 ? 0 : best - 1);
        const double hi = band_centre_hz(std::min(best + 1, kMelBands - 1));
        EXPECT_LE(lo, hz * 1.05) << hz;
        EXPECT_GE(hi, hz * 0.95) << hz;
    }
}

}  // namespace
}  // namespace vellumora::speech
