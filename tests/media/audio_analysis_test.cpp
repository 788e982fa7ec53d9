// The speech measures (silence trimming, envelope, pitch contour and its similarity), the mel
// spectrogram, and decoding with the real ffmpeg.

#include "media/audio_analysis.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <span>

#include <gtest/gtest.h>

#include "media/media_files.hpp"
#include "support/speech_audio.hpp"
#include "support/temp_home.hpp"

namespace vellumora::media {
namespace {

// Each sample's phase is worked out from its index in double precision, so no rounding error
// builds up along a long tone.
std::vector<float> tone(double hz, std::size_t n, int rate = 8000, float amplitude = 0.5f) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] =
            amplitude * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
    }
    return x;
}

// A contour whose voiced values follow `f` over `n` frames.
template <class F>
PitchContour contour_of(std::size_t n, F f) {
    // Only the semitones are filled in; the range keeps its defaults, which is enough for the
    // similarity tests.
    PitchContour c;
    for (std::size_t i = 0; i < n; ++i) c.semitones.push_back(f(static_cast<float>(i)));
    return c;
}

TEST(TrimSilence, KeepsTheSpeechWithItsMargins) {
    // Fills whole frames of 160 samples from from_frame to to_frame, both included, and stops at
    // the end of the signal. The sign alternates at a fixed size, so all loud frames have the same
    // energy.
    auto loud = [](std::size_t n, std::size_t from_frame, std::size_t to_frame) {
        std::vector<float> x(n, 0.0f);
        for (std::size_t i = from_frame * 160; i < std::min(n, (to_frame + 1) * 160); ++i) {
            x[i] = (i % 2 ? 0.3f : -0.3f);
        }
        return x;
    };
    struct Case {
        const char* name;
        std::vector<float> samples;
        SampleRange expected;
    };
    // Four frames are kept on each side of the speech. For frames 10 to 20 the start is (10 - 4) *
    // 160 = 960 and the end (21 + 4) * 160 = 4000. Both are limited to the whole frames there are,
    // and a signal that is silent or very short comes back uncut.
    const Case cases[] = {
        {"too short to trim", loud(320, 1, 1), {0, 320}},
        {"silence", std::vector<float>(8000, 0.0f), {0, 8000}},
        {"frames 10 to 20 of 50", loud(8000, 10, 20), {960, 4000}},
        {"speech from the start", loud(8000, 0, 3), {0, 1280}},
        // Loud up to the end: the samples after the last whole frame are dropped.
        {"speech to the end", loud(8050, 40, 50), {36 * 160, 50 * 160}},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_silence(c.samples), c.expected) << c.name;
}

TEST(Envelope, BucketsAreAtLeastOneSampleWideAndNormalised) {
    // Five buckets over three samples are each 0.6 wide and begin at samples 0, 0, 1, 1 and 2.
    // Their largest absolute values 0.1, 0.1, 0.4, 0.4 and 0.2 are divided by the peak 0.4, which
    // gives the list below.
    const std::vector<float> three = {0.1f, -0.4f, 0.2f};
    const auto e = envelope(three, 5);
    ASSERT_EQ(e.size(), 5u);
    const float expected[] = {0.25f, 0.25f, 1.0f, 1.0f, 0.5f};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(e[i], expected[i]) << i;
    // Silence has a peak of zero, so the scaling must not divide by it. An empty input still gives
    // as many buckets as were asked for.
    EXPECT_EQ(envelope(std::vector<float>(100, 0.0f), 4), std::vector<float>(4, 0.0f));
    EXPECT_EQ(envelope({}, 3), std::vector<float>(3, 0.0f));
    EXPECT_TRUE(envelope(three, 0).empty());
    const auto big = envelope(tone(50, 8000), 160);
    EXPECT_FLOAT_EQ(*std::max_element(big.begin(), big.end()), 1.0f);
}

TEST(PitchContour, TonesAndLimits) {
    const auto c200 = pitch_contour(tone(200, 8000));
    // Integer division is meant: 7800 / 80 is 97, plus one makes 98 frames, and a last stretch too
    // short for a window is dropped.
    ASSERT_EQ(c200.semitones.size(), (8000 - 200) / 80 + 1);
    // Semitones count from 440 Hz: 12 * log2(200 / 440) is about -13.65.
    for (float v : c200.semitones) EXPECT_NEAR(v, -13.65f, 0.05f);
    EXPECT_NEAR(c200.min_semi, -13.65f, 0.05f);
    EXPECT_NEAR(c200.max_semi, -13.65f, 0.05f);
    EXPECT_EQ(c200.frame_ms, 10.0f);

    // Lag 16, twice the period, is the first below the threshold: about 500 Hz.
    for (float v : pitch_contour(tone(1000, 8000)).semitones) EXPECT_NEAR(v, 2.24f, 0.1f);
    // Below the detectable range, and silence: nothing voiced.
    for (const auto& x : {tone(40, 8000), std::vector<float>(8000, 0.0f)}) {
        // A period at 40 Hz is 200 samples, longer than the largest lag of 133. With nothing
        // voiced the range stays at -12 to 12, so a caller still has a scale to draw.
        const auto c = pitch_contour(x);
        for (float v : c.semitones) EXPECT_EQ(v, kUnvoiced);
        EXPECT_EQ(c.min_semi, -12.0f);
        EXPECT_EQ(c.max_semi, 12.0f);
    }
    // One sample less than a window gives no frame at all, and exactly 200 samples give one.
    const auto short_one = pitch_contour(tone(200, 199));
    EXPECT_TRUE(short_one.semitones.empty());
    EXPECT_EQ(short_one.min_semi, -12.0f);
    EXPECT_EQ(pitch_contour(tone(200, 2000)).semitones.size(), 23u);
    EXPECT_EQ(pitch_contour(tone(200, 200)).semitones.size(), 1u);
}

// The detector as it was first written, each lag's difference summed on its own in one serial
// chain, every lag up to 133 computed. It also answers how close the frame's decision came to
// the threshold: the least |r(τ) - 0.15| over the lags the rule looked at.
struct DirectContour {
    PitchContour contour;
    std::vector<float> margin;  // per frame; infinity when the frame was too quiet to look
};

// Follows the steps of the YIN pitch method for each frame: the squared difference at every lag,
// divided by its running mean, then the first lag under the threshold, a walk down to the local
// minimum and a parabola for the fraction. It is kept plain so that the real detector can be
// measured against it.
DirectContour direct_pitch_contour(std::span<const float> x) {
    // At 8000 samples a second the lags 16 to 133 stand for 500 Hz down to about 60 Hz, the window
    // for 25 ms and the hop for 10 ms.
    constexpr std::size_t kWindow = 200, kHop = 80, kMinLag = 16, kMaxLag = 133;
    DirectContour out;
    PitchContour& c = out.contour;
    // Must come before the frame count, because the subtraction is unsigned and would wrap round
    // to a huge number.
    if (x.size() < kWindow) return out;
    const std::size_t frames = (x.size() - kWindow) / kHop + 1;
    c.semitones.assign(frames, kUnvoiced);
    // Infinity stays for a frame too quiet to be examined, so a disagreement about such a frame
    // can never pass as rounding near the threshold.
    out.margin.assign(frames, std::numeric_limits<float>::infinity());
    bool voiced = false;
    float lo = 0, hi = 0;
    std::array<float, kMaxLag + 1> r{};
    for (std::size_t j = 0; j < frames; ++j) {
        const float* f = x.data() + j * kHop;
        float energy = 0;
        for (std::size_t i = 0; i < kWindow; ++i) energy += f[i] * f[i];
        // A mean square under 0.0001, which is a level of 0.01, counts as silence and leaves the
        // frame unvoiced.
        if (energy / static_cast<float>(kWindow) < 0.0001f) continue;
        r[0] = 1.0f;
        float running = 0;
        // Starts at lag 1 although the search starts at 16, because the running mean needs the
        // differences of all shorter lags.
        for (std::size_t tau = 1; tau <= kMaxLag; ++tau) {
            float d = 0;
            // Both samples stay inside the window, so longer lags sum fewer pairs: 184 at lag 16
            // and 67 at lag 133.
            for (std::size_t i = 0; i + tau < kWindow; ++i) {
                const float diff = f[i] - f[i + tau];
                d += diff * diff;
            }
            running += d;
            // This is d divided by the mean of all differences up to this lag. A constant frame
            // has a sum of zero; the value 1 avoids dividing zero by zero and lies well above the
            // threshold.
            r[tau] = running > 0 ? d * static_cast<float>(tau) / running : 1.0f;
        }
        std::size_t tau = kMinLag;
        // Stops at the first lag under the threshold, not at the smallest value overall, which
        // could lie at a multiple of the period.
        while (tau <= kMaxLag && !(r[tau] < 0.15f)) {
            out.margin[j] = std::min(out.margin[j], std::fabs(r[tau] - 0.15f));
            ++tau;
        }
        if (tau > kMaxLag) continue;
        // The loop ends before it notes the lag that passed, so that margin is added here; this
        // lag decided the frame and may itself lie close to 0.15.
        out.margin[j] = std::min(out.margin[j], std::fabs(r[tau] - 0.15f));
        while (tau < kMaxLag && r[tau + 1] < r[tau]) ++tau;
        float lag = static_cast<float>(tau);
        // The parabola needs a neighbour on both sides. With a = 0.12, b = 0.04 and cc = 0.08 the
        // divisor is 0.12 and the lag moves by 0.5 * 0.04 / 0.12, about 0.17. Three values nearly
        // on a line give a divisor near zero, and then the whole lag is kept.
        if (tau < kMaxLag) {
            const float a = r[tau - 1], b = r[tau], cc = r[tau + 1];
            const float den = a - 2.0f * b + cc;
            if (std::fabs(den) > 1e-9f) lag = static_cast<float>(tau) + 0.5f * (a - cc) / den;
        }
        const float semi = 12.0f * std::log2(8000.0f / lag / 440.0f);
        c.semitones[j] = semi;
        // The first voiced frame sets both ends; comparing with the initial zeros would pull the
        // range towards 0.
        lo = voiced ? std::min(lo, semi) : semi;
        hi = voiced ? std::max(hi, semi) : semi;
        voiced = true;
    }
    if (voiced) {
        c.min_semi = lo;
        c.max_semi = hi;
    }
    return out;
}

// Recorded speech and synthetic signals: every frame voiced alike within a thousandth of a
// semitone; a frame voiced in one and not the other only where r(τ) lay within rounding of the
// threshold, and those are counted.
TEST(PitchContour, AnswersAsTheDirectDifferenceFunction) {
    // The phase is summed up step by step from the current frequency, so the wave stays continuous
    // while its pitch moves from one value to the other.
    auto sweep = [](double from, double to, double seconds) {
        const auto n = static_cast<std::size_t>(seconds * 8000);
        std::vector<float> x(n);
        double phase = 0;
        for (std::size_t i = 0; i < n; ++i) {
            phase += 2 * M_PI * (from + (to - from) * static_cast<double>(i) / n) / 8000.0;
            x[i] = static_cast<float>(0.4 * std::sin(phase));
        }
        return x;
    };
    // Frames that lie across a join hold two pitches at once, and the 55 Hz part is below the
    // detectable range.
    auto octave_jumps = [&] {
        std::vector<float> x;
        for (double hz : {110.0, 220.0, 440.0, 220.0, 110.0, 55.0, 330.0}) {
            const auto part = tone(hz, 2400);
            x.insert(x.end(), part.begin(), part.end());
        }
        return x;
    };
    // The seed is fixed, so repeated runs compare the same samples.
    auto noise = [](float amplitude, std::uint32_t seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-amplitude, amplitude);
        std::vector<float> x(16000);
        for (auto& v : x) v = u(rng);
        return x;
    };
    auto tone_in_noise = [&](double hz) {
        auto x = tone(hz, 16000, 8000, 0.05f);
        const auto n = noise(0.06f, 9);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += n[i];
        return x;
    };
    testing::TempDir dir;
    const auto speech =
        testing::espeak_speech(dir.path(), "The quick brown fox jumps over the lazy dog, twice.");
    // The quiet noise has a mean square of 0.0175 * 0.0175 / 3, about 0.000102, just over the
    // energy floor, so single frames fall on either side of it.
    const struct {
        const char* name;
        std::vector<float> samples;
    } signals[] = {
        {"speech", halve_sample_rate(speech.samples)},
        {"200 Hz", tone(200, 8000)},
        {"1000 Hz", tone(1000, 8000)},
        {"40 Hz", tone(40, 8000)},
        {"rising sweep", sweep(55, 520, 4)},
        {"falling sweep", sweep(480, 60, 4)},
        {"octave jumps", octave_jumps()},
        {"silence", std::vector<float>(8000, 0.0f)},
        {"quiet noise at the energy floor", noise(0.0175f, 3)},
        {"noise", noise(0.5f, 4)},
        {"tone in noise", tone_in_noise(180)},
        {"short", tone(150, 280)},
    };
    for (const auto& s : signals) {
        SCOPED_TRACE(s.name);
        const auto got = pitch_contour(s.samples);
        const auto want = direct_pitch_contour(s.samples);
        // The loop below indexes both lists, so a difference in length has to end the test here.
        ASSERT_EQ(got.semitones.size(), want.contour.semitones.size());
        std::size_t voiced = 0, borderline_flips = 0;
        for (std::size_t j = 0; j < got.semitones.size(); ++j) {
            const float a = got.semitones[j], b = want.contour.semitones[j];
            if ((a == kUnvoiced) != (b == kUnvoiced)) {
                // A frame may change sides only when some lag it looked at came within 0.00001 of
                // the threshold. Its values are not compared, since one of the two has no pitch.
                EXPECT_LT(want.margin[j], 1e-5f)
                    << "frame " << j << " flipped away from the threshold";
                ++borderline_flips;
                continue;
            }
            if (a == kUnvoiced) continue;
            ++voiced;
            EXPECT_NEAR(a, b, 1e-3f) << "frame " << j;
        }
        // One frame voiced on one side only could hold the lowest or highest pitch, so the ranges
        // are compared only when both agree on every frame.
        if (borderline_flips == 0) {
            EXPECT_NEAR(got.min_semi, want.contour.min_semi, 1e-3f);
            EXPECT_NEAR(got.max_semi, want.contour.max_semi, 1e-3f);
        }
        // Kept in the test's report, so a growing number of flips can be noticed although none of
        // them fails the test.
        RecordProperty(std::string(s.name) + " borderline flips",
                       static_cast<int>(borderline_flips));
        if (std::string_view(s.name) == "speech" || std::string_view(s.name) == "rising sweep") {
            EXPECT_GT(voiced, 100u);  // the comparison covers voiced frames, not only silence
        }
    }
}

TEST(PitchSimilarity, ShapesNotLevels) {
    // The higher contour is shorter, starts elsewhere and climbs three times as steeply, and must
    // still score 100 against the first, so neither length, level nor steepness counts.
    const auto rising = contour_of(80, [](float i) { return -20.0f + i * 0.1f; });
    const auto falling = contour_of(80, [](float i) { return -12.0f - i * 0.1f; });
    const auto rising_higher = contour_of(50, [](float i) { return -5.0f + i * 0.3f; });
    auto gappy = rising;
    // Every third frame loses its pitch; gaps like these must barely lower the score.
    for (std::size_t i = 0; i < gappy.semitones.size(); i += 3) gappy.semitones[i] = kUnvoiced;
    const auto three_voiced = contour_of(3, [](float i) { return i; });
    const auto flat = contour_of(40, [](float) { return -10.0f; });

    EXPECT_EQ(pitch_similarity(rising, rising), 100.0f);
    EXPECT_EQ(pitch_similarity(rising, falling), 0.0f);
    EXPECT_EQ(pitch_similarity(rising, rising_higher), 100.0f);
    EXPECT_GE(pitch_similarity(rising, gappy), 99.0f);
    // Three voiced frames are too few to judge a shape, and a flat line has no movement to
    // compare; both give 0 instead of a division by zero.
    EXPECT_EQ(pitch_similarity(rising, three_voiced), 0.0f);
    EXPECT_EQ(pitch_similarity(flat, rising), 0.0f);
    // A rise with a wobble against a plain rise: alike, not the same.
    const auto wobbly =
        contour_of(80, [](float i) { return -20.0f + i * 0.1f + 2.0f * std::sin(i / 3.0f); });
    const float s = pitch_similarity(wobbly, rising);
    EXPECT_GT(s, 50.0f);
    EXPECT_LT(s, 100.0f);
    // The score is a whole number, even for shapes that match in part.
    EXPECT_EQ(s, std::round(s));
}

TEST(ResampleContour, InterpolatesBetweenNeighbours) {
    // The ends are kept and the steps between are even: (2 - 1) / (5 - 1) is a quarter of the way,
    // so each value rises by 2.5. A single value has no neighbour and is repeated.
    EXPECT_EQ(resample_contour(std::vector<float>{0.0f, 10.0f}, 5),
              (std::vector<float>{0.0f, 2.5f, 5.0f, 7.5f, 10.0f}));
    EXPECT_EQ(resample_contour(std::vector<float>{3.0f}, 3),
              (std::vector<float>{3.0f, 3.0f, 3.0f}));
    // Each pair is averaged, (1 + 3) / 2 = 2 and (5 + 7) / 2 = 6; the odd sample at the end is
    // dropped.
    EXPECT_EQ(halve_sample_rate(std::vector<float>{1, 3, 5, 7, 9}), (std::vector<float>{2, 6}));
}

TEST(MelSpectrogram, FramesAndScale) {
    const auto s = mel_spectrogram(tone(1000, 160000, 16000));
    // (160000 - 400) / 160 + 1 is 998 in whole numbers, and 998 frames of 128 bands make the
    // 127744 cells.
    EXPECT_EQ(s.frame_count, 998u);
    EXPECT_EQ(s.mel_bands, 128u);
    EXPECT_EQ(s.cells.size(), 127744u);
    EXPECT_EQ(s.max_hz, 8000.0f);
    EXPECT_EQ(s.frame_ms, 10.0f);
    // The brightest band of a frame is the one around 1 kHz (mel 1000, point 45 of 129).
    const auto* frame = s.cells.data() + 500 * 128;
    // Cells are stored frame by frame, so frame 500 starts at 500 * 128. It lies in the middle of
    // the tone, away from both ends.
    const auto brightest = std::max_element(frame, frame + 128) - frame;
    EXPECT_GE(brightest, 43);
    EXPECT_LE(brightest, 46);
    EXPECT_EQ(frame[brightest], 255);
    EXPECT_LT(frame[120], 64);

    // All levels equal (digital silence): every cell is 0.
    const auto quiet = mel_spectrogram(std::vector<float>(16000, 0.0f));
    // With all levels equal the scale has no width, so the mapping to 0..255 must not divide by
    // it.
    EXPECT_EQ(quiet.frame_count, 98u);
    EXPECT_TRUE(std::all_of(quiet.cells.begin(), quiet.cells.end(), [](auto c) { return c == 0; }));

    // One sample less than the window of 400: no frame, and the bands and highest frequency are
    // reported as 0 as well.
    const auto empty = mel_spectrogram(std::vector<float>(399, 0.1f));
    EXPECT_EQ(empty.frame_count, 0u);
    EXPECT_EQ(empty.mel_bands, 0u);
    EXPECT_EQ(empty.max_hz, 0.0f);
    EXPECT_TRUE(empty.cells.empty());
    EXPECT_EQ(mel_spectrogram(std::vector<float>(400, 0.1f)).frame_count, 1u);
}

class Decoding : public testing::TempHomeTest {};

TEST_F(Decoding, WholeFilesAndSegments) {
    const auto wav = dir->path() / "tone.wav";
    testing::make_tone_wav(wav, 1.5, 200, 16000);
    const auto at16 = decode_audio_f32_16k(wav.string());
    ASSERT_TRUE(at16) << at16.error().text();
    EXPECT_EQ(at16->size(), 24000u);
    const auto at8 = decode_audio_f32_8k(wav.string());
    ASSERT_TRUE(at8);
    EXPECT_EQ(at8->size(), 12000u);
    // A stretch that starts before the file keeps its end.
    const auto seg = decode_audio_segment(wav.string(), -500, 1000);
    ASSERT_TRUE(seg) << seg.error().text();
    // The half second before the file is cut off, and the remaining 1000 ms make 8000 samples at 8
    // kHz.
    EXPECT_EQ(seg->size(), 8000u);

    // The length counts from the clipped start, so -500 to 1500 becomes 1.500 seconds and not
    // 2.000. The prefix "file:" makes ffmpeg take the name as a path even when it holds a colon or
    // begins with a dash.
    EXPECT_EQ(segment_decode_args("a.wav", -500, 1500),
              (std::vector<std::string>{"-ss", "0.000", "-t", "1.500", "-i", "file:a.wav", "-ac",
                                        "1", "-ar", "8000", "-vn", "-loglevel", "quiet",
                                        "-flush_packets", "0", "-f", "f32le", "pipe:1"}));
    // Equal ends, reversed ends and a stretch wholly before the file all leave nothing once the
    // start is clipped to 0.
    for (auto [s, e] :
         {std::pair<std::int64_t, std::int64_t>{1000, 1000}, {2000, 1000}, {-500, -100}}) {
        EXPECT_EQ(decode_audio_segment(wav.string(), s, e).error().text(), "empty segment");
    }
    // This range is well formed but lies behind the end of the 1.5 s file, so it gets an error of
    // its own.
    EXPECT_EQ(decode_audio_segment(wav.string(), 5000, 6000).error().text(), kNoSegmentAudio);

    const auto video = dir->path() / "silent.mp4";
    testing::make_video(video, 2);
    EXPECT_EQ(decode_audio_f32_16k(video.string()).error().text(), kNoAudioData);
    EXPECT_EQ(decode_audio_f32_16k((dir->path() / "none.mp4").string()).error().text(),
              kNoAudioData);

    const auto failing = dir->path() / "ffmpeg-fails";
    // The script writes 8 bytes, enough for two samples, before it fails. Samples that arrived
    // before a failure must not be returned as if they were the whole file.
    testing::write_script(failing, "printf 'abcdefgh'\nexit 1\n");
    testing::ScopedEnv env("FFMPEG_BIN", failing.string());
    EXPECT_EQ(decode_audio_f32_16k(wav.string()).error().text(),
              "ffmpeg failed part-way through decoding (exit status 1)");
}

TEST_F(Decoding, AFileThatSaysItIsTooLongIsRefusedBeforeDecoding) {
    // Two short packets seven hours apart: a container whose own duration is 7 h.
    const auto wav = dir->path() / "a.wav";
    testing::make_tone_wav(wav, 0.2);
    const auto list = dir->path() / "long.txt";
    // The duration line places the second copy 25200 seconds, or 7 hours, after the first, so the
    // file claims a great length while holding very little sound.
    testing::write_file(list, "ffconcat version 1.0\nfile a.wav\nduration 25200\nfile a.wav\n");
    const auto long_file = dir->path() / "long.mkv";
    testing::run_shell("ffmpeg -hide_banner -loglevel error -y -f concat -safe 0 -i " +
                       testing::quoted(list) + " -c copy " + testing::quoted(long_file));
    // Set up after the long file was built, so a count of 0 means that the decoder was never
    // started for it.
    testing::LoggedPrograms programs(dir->path());
    EXPECT_EQ(decode_audio_f32_8k(long_file.string()).error().text(),
              "the audio is longer than 6 hours and is not analysed");
    EXPECT_EQ(programs.count("ffmpeg"), 0u);
    // The probe passes a short file on to the decoder.
    EXPECT_TRUE(decode_audio_f32_8k(wav.string()));
    EXPECT_EQ(programs.count("ffmpeg"), 1u);
}

}  // namespace
}  // namespace vellumora::media
