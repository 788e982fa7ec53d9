// The local shadow comparison's figures, the duration match and the cue-time conversion, and the
// speaker's reference clip (its arguments, its WAV check, and real ffmpeg runs).

#include "prosody/shadow.hpp"

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "media/media_files.hpp"
#include "prosody/reference_clip.hpp"
#include "support/temp_home.hpp"

namespace vellumora::prosody {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(ShadowCompare, DurationMatch) {
    struct Case {
        std::int64_t a, b;
        float expected;
    };
    // The difference is measured against the first duration: 2000 and 2500 differ by 500 / 2000 =
    // 25%, giving 75, where dividing by the longer one would give 80. A difference above 100%, as
    // with 5000, stops at 0. A zero on either side gives 0, which also avoids dividing by zero.
    const Case cases[] = {{2000, 2300, 85},  {2000, 1000, 50}, {2000, 2500, 75}, {2000, 5000, 0},
                          {2000, 2000, 100}, {0, 500, 0},      {2000, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(duration_match_percent(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(ShadowCompare, CueTimesTruncateToMilliseconds) {
    EXPECT_EQ(seconds_to_ms(1.2345), 1234);
    EXPECT_EQ(seconds_to_ms(2.0009), 2000);
    // -1.5 ms goes towards zero and becomes -1, where rounding down would give -2. NaN and 1e300
    // need their own handling, since converting a double that does not fit the integer type is
    // undefined in C++.
    EXPECT_EQ(seconds_to_ms(-0.0015), -1);
    EXPECT_EQ(seconds_to_ms(std::nan("")), 0);
    EXPECT_EQ(seconds_to_ms(1e300), std::numeric_limits<std::int64_t>::max());
}

TEST(ShadowCompare, SilentTakeIsComparedWhole) {
    // The samples run at 8000 per second, so 16000 of them last 2000 ms and the 20000 silent ones
    // 2500 ms.
    std::vector<float> reference(16000);
    for (std::size_t i = 0; i < reference.size(); ++i) {
        reference[i] =
            0.5f * std::sin(2.0f * 3.14159265f * 200.0f * static_cast<float>(i) / 8000.0f);
    }
    const std::vector<float> silent(20000, 0.0f);
    const auto c = compare_shadow(reference, silent);
    EXPECT_EQ(c.ref_ms, 2000);
    // The full 2500 ms shows that silence is not trimmed away. Timing is then 100 - 500 / 2000 ×
    // 100 = 75, even though the take holds no sound.
    EXPECT_EQ(c.user_ms, 2500);
    EXPECT_EQ(c.timing, 75.0f);
    ASSERT_EQ(c.user_peaks.size(), 160u);
    // A silent take has a loudest sample of 0, so scaling the peaks to it must give zeros and not
    // NaN.
    for (float p : c.user_peaks) EXPECT_EQ(p, 0.0f);
    for (float s : c.user.semitones) EXPECT_EQ(s, media::kUnvoiced);
    EXPECT_EQ(c.similarity, 0.0f);
}

TEST(ShadowReferences, TheLatestEightUsedAreKept) {
    ShadowReferences kept;
    auto key = [](int i) { return ReferenceKey{"/m/" + std::to_string(i) + ".mp4", {}, 1, 2}; };
    auto side = [](std::int64_t ms) {
        auto s = std::make_shared<ShadowSide>();
        s->ms = ms;
        return s;
    };
    for (int i = 0; i < 8; ++i) kept.keep(key(i), side(i));
    // A lookup counts as use. Without it key 0 would be the oldest and would be dropped in place
    // of key 1 when the ninth entry arrives.
    ASSERT_TRUE(kept.find(key(0)));  // used again: now the latest
    kept.keep(key(8), side(8));
    EXPECT_FALSE(kept.find(key(1)));
    for (int i : {0, 2, 7, 8}) EXPECT_EQ(kept.find(key(i))->ms, i);
    // Another stretch of the same file, or the same file changed, is another reference.
    auto stretch = key(0);
    stretch.span_ms = std::pair<std::int64_t, std::int64_t>{0, 500};
    EXPECT_FALSE(kept.find(stretch));
    auto changed = key(0);
    changed.modified_ns = 3;
    EXPECT_FALSE(kept.find(changed));
    // Keeping a key that is already there replaces its side, so the lookup gives 10 and not the
    // earlier 0.
    kept.keep(key(0), side(10));
    EXPECT_EQ(kept.find(key(0))->ms, 10);
}

TEST(ShadowCompare, AKeptReferenceComparesAsAFreshOne) {
    std::vector<float> reference(16000), take(14000);
    for (std::size_t i = 0; i < reference.size(); ++i) {
        // The factor that grows with i makes the pitch glide, so the contours vary over time, and
        // the two lengths of 2000 and 1750 ms differ too. Comparing the full JSON text then
        // catches a difference in peaks, contours or timing between the two overloads.
        reference[i] = 0.4f * std::sin(0.16f * static_cast<float>(i) * (1.0f + i / 40000.0f));
    }
    for (std::size_t i = 0; i < take.size(); ++i) {
        take[i] = 0.4f * std::sin(0.15f * static_cast<float>(i) * (1.0f + i / 30000.0f));
    }
    const auto fresh = compare_shadow(reference, take);
    const auto kept = compare_shadow(measure_shadow_side(reference), take);
    EXPECT_EQ(pitch_comparison_json(kept).dump(), pitch_comparison_json(fresh).dump());
}

std::string wav_with(std::string_view chunks) {
    std::string out = "RIFF";
    // The overall size is left at zero, so the check has to find audio by its chunks and not by
    // this field.
    out += std::string(4, '\0');
    out += "WAVE";
    out += chunks;
    return out;
}
std::string chunk(std::string_view id, std::string_view data, bool pad) {
    std::string out(id);
    const auto n = static_cast<std::uint32_t>(data.size());
    // The length is written lowest byte first, as WAV requires, and does not include the pad byte:
    // three bytes of data give 03 00 00 00 with or without padding.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    out += data;
    if (pad) out += '\0';
    return out;
}

TEST(ReferenceClip, WavCheckWalksChunks) {
    EXPECT_TRUE(wav_has_audio(wav_with(chunk("LIST", "abc", true) + chunk("data", "xy", false))));
    EXPECT_FALSE(wav_has_audio(wav_with(chunk("LIST", "abc", true) + chunk("data", "", false))));
    // Without the pad byte the walk lands inside the data and finds no chunk.
    EXPECT_FALSE(wav_has_audio(wav_with(chunk("LIST", "abc", false) + chunk("data", "xy", false))));
    // A data chunk that claims more than is there still counts what arrived.
    auto truncated = wav_with(chunk("data", "xy", false));
    // Byte 16 is the lowest byte of the data length, after the 12-byte header and the 4-byte id.
    // The chunk now claims 127 bytes while 2 are there.
    truncated[16] = '\x7f';
    EXPECT_TRUE(wav_has_audio(truncated));
    EXPECT_FALSE(wav_has_audio("RIFF"));
    // The explicit length of 12 keeps the zero bytes, at which a plain literal would end. The form
    // type is not WAVE, so the chunks are not considered.
    EXPECT_FALSE(wav_has_audio(std::string("RIFF\0\0\0\0WAVX", 12) + std::string(8, '\0')));
}

TEST(ReferenceClip, ArgumentsClampTheStartAndRefuseEmptySpans) {
    // The start of -500 becomes 0.000, while the length is taken from the given times, 1500 -
    // (-500) = 2000 ms. The "file:" prefix keeps ffmpeg from reading a path as an option or
    // another protocol.
    auto args = reference_clip_args("/m.mp4", -500, 1500, "/o.wav");
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, (std::vector<std::string>{"-ss", "0.000", "-t", "2.000", "-i", "file:/m.mp4",
                                               "-ac", "1", "-ar", "16000", "-vn", "-loglevel",
                                               "error", "-y", "file:/o.wav"}));
    auto empty = reference_clip_args("/m.mp4", 1000, 1000, "/o.wav");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text(), "empty segment");
}

TEST(ReferenceClip, RealRunsLeaveNoFileBehind) {
    TempDir tmp;
    // Temporary files go where TMPDIR points, so a clip left behind would show up in the directory
    // that is counted at the end.
    ScopedEnv env("TMPDIR", tmp.path().string());
    const auto media = tmp.path() / "tone.wav";
    testing::make_tone_wav(media, 2.0);
    const auto count_entries = [&] {
        return std::distance(std::filesystem::directory_iterator(tmp.path()),
                             std::filesystem::directory_iterator());
    };

    auto clip = extract_reference_clip(media.string(), 500, 1500);
    ASSERT_TRUE(clip) << clip.error().text();
    EXPECT_EQ(clip->substr(0, 4), "RIFF");
    // One second of mono 16-bit sound at 16000 samples is 32000 bytes, plus a 44-byte header. The
    // margin leaves room for extra chunks in the header.
    EXPECT_NEAR(static_cast<double>(clip->size()), 32000.0 + 44, 200);

    // The tone lasts 2 s, so a start at 5 s yields a file without audio data, which is reported as
    // an error and not returned as a clip.
    auto past = extract_reference_clip(media.string(), 5000, 6000);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().text(), "reference clip is empty");

    auto missing = extract_reference_clip((tmp.path() / "none.wav").string(), 0, 1000);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text().rfind("ffmpeg failed to extract reference clip: ", 0), 0u)
        << missing.error().text();

    auto empty = extract_reference_clip(media.string(), 1000, 1000);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text(), "empty segment");
    EXPECT_EQ(count_entries(), 1);  // the tone alone
}

}  // namespace
}  // namespace vellumora::prosody
