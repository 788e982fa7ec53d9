// Waveform peak files: the pyramid from samples, the file format and its readers, the level
// choices, and building from real media with ffmpeg.

#include "media/peak_file.hpp"

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "media/media_files.hpp"
#include "support/temp_home.hpp"

namespace vellumora::media {
namespace {

using testing::quoted;
using testing::run_shell;

// Builds a header without any peaks, which is enough for the functions that choose a level or
// count its peaks.
PeakHeader header_of(std::uint64_t samples) {
    PeakHeader h;
    h.total_samples = samples;
    // Multiplying before dividing keeps the part below a second: 33 samples give 33000 / 16000,
    // rounded down to 2 ms.
    h.duration_ms = samples * 1000 / 16000;
    h.sample_rate = kPeakSampleRate;
    h.base_samples_per_peak = kPeakBaseSamplesPerPeak;
    h.level_count = kPeakLevelCount;
    return h;
}

PeakPyramid pyramid_of(const std::vector<std::int16_t>& samples) {
    PeakBuilder b;
    b.add(samples);
    // Finishing uses up the builder, so it is called on an rvalue and b must not be used
    // afterwards.
    return std::move(b).finish();
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    // The copy works at any offset, aligned or not, and reads in the machine's own byte order. The
    // caller must leave four bytes from the offset on.
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}
std::uint64_t u64_at(const std::string& bytes, std::size_t at) {
    std::uint64_t v = 0;
    // The 64-bit sample count sits at offset 28, which is not a multiple of 8, so a cast pointer
    // could be misaligned.
    std::memcpy(&v, bytes.data() + at, 8);
    return v;
}

TEST(PeakPyramid, LevelsShapesAndScaling) {
    // 33 samples: level 0 has two peaks, the second from the last sample alone.
    std::vector<std::int16_t> s(33, 0);
    s[3] = -8000;
    s[10] = 16000;
    s[32] = 4000;
    const auto p = pyramid_of(s);
    ASSERT_EQ(p.levels.size(), 4u);
    // Each peak is a pair, minimum then maximum, so two peaks are four values. From level 1 on a
    // peak spans at least 128 samples and one pair holds the whole input.
    EXPECT_EQ(p.levels[0].size(), 4u);
    for (std::size_t l = 1; l < 4; ++l) EXPECT_EQ(p.levels[l].size(), 2u) << l;
    EXPECT_EQ(p.header.total_samples, 33u);
    EXPECT_EQ(p.header.duration_ms, 2u);
    // Scaled so that the largest magnitude of level 0 is 1.
    EXPECT_FLOAT_EQ(p.levels[0][1], 1.0f);
    // -8000 / 16000 is -0.5. The last sample stands alone in its peak, so 4000 / 16000 = 0.25 is
    // both its minimum and its maximum.
    EXPECT_FLOAT_EQ(p.levels[0][0], -0.5f);
    EXPECT_FLOAT_EQ(p.levels[0][2], 0.25f);
    EXPECT_FLOAT_EQ(p.levels[0][3], 0.25f);
    EXPECT_FLOAT_EQ(p.levels[3][0], -0.5f);
    EXPECT_FLOAT_EQ(p.levels[3][1], 1.0f);

    // Silence stays zero, unscaled.
    for (const auto& level : pyramid_of(std::vector<std::int16_t>(5000, 0)).levels) {
        // The largest magnitude is zero here, and dividing by it would give NaN, which equals
        // nothing and would fail this check.
        for (float v : level) EXPECT_EQ(v, 0.0f);
    }
    // The full range: -32768 is the largest magnitude and becomes -1.
    const auto full = pyramid_of({32767, -32768});
    // The magnitude 32768 does not fit in a 16-bit sample, so it has to be worked out in a wider
    // type.
    EXPECT_FLOAT_EQ(full.levels[0][0], -1.0f);
    EXPECT_NEAR(full.levels[0][1], 32767.0 / 32768.0, 1e-6);
}

TEST(PeakPyramid, PiecesOfAnySizeGiveTheSamePyramid) {
    std::vector<std::int16_t> s(100003);
    for (std::size_t i = 0; i < s.size(); ++i) {
        // 7919 is odd and so shares no factor with 65536, which makes the samples run through the
        // full 16-bit range, from -32768 for the first.
        s[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
    }
    const auto whole = pyramid_of(s);
    PeakBuilder b;
    // The sizes fall below, just above and on multiples of the 32-sample base peak, so pieces end
    // inside peaks as well as on their edges. The zero adds an empty piece; k still advances past
    // it, so the loop ends.
    const std::size_t sizes[] = {1, 31, 33, 64, 1000, 7, 0};
    for (std::size_t at = 0, k = 0; at < s.size(); ++k) {
        const std::size_t n = std::min(sizes[k % std::size(sizes)], s.size() - at);
        b.add(std::span(s).subspan(at, n));
        at += n;
    }
    const auto pieces = std::move(b).finish();
    EXPECT_EQ(pieces.levels, whole.levels);
}

TEST(PeakLevels, OverviewAndTargetChoices) {
    struct Case {
        std::uint64_t samples;
        std::uint32_t level;
    };
    // The coarsest level with at least 50,000 peaks.
    for (const auto& c : {Case{960000, 0}, Case{9600000, 1}, Case{57600000, 2}, Case{115200000, 3},
                          Case{6399872, 0}, Case{6399873, 1}, Case{1, 0}}) {
        // 9600000 samples make 75000 peaks at level 1 but only 18750 at level 2, so level 1 is
        // chosen. 6399872 / 128 is exactly 49999, one too few; one more sample rounds up to 50000.
        // When no level has enough, as with 960000 samples, level 0 is used.
        EXPECT_EQ(overview_peak_level(header_of(c.samples)), c.level) << c.samples;
    }
    struct Target {
        std::uint32_t target;
        std::uint32_t level;
    };
    const auto h = header_of(9600000);
    for (const auto& t :
         {Target{0, 0}, Target{1, 0}, Target{127, 0}, Target{128, 1}, Target{511, 1},
          Target{600, 2}, Target{2047, 2}, Target{2048, 3}, Target{4000000, 3}}) {
        // The levels hold 32, 128, 512 and 2048 samples per peak, and the coarsest one not above
        // the target wins: 511 gives 128, 600 gives 512. Targets below 32 fall back to level 0.
        EXPECT_EQ(level_for_samples_per_peak(h, t.target), t.level) << t.target;
    }
    EXPECT_EQ(peak_count(h, 0), 300000u);
    // 9600000 / 2048 is 4687.5; the unfinished last peak counts as one.
    EXPECT_EQ(peak_count(h, 3), 4688u);
    EXPECT_EQ(samples_per_peak(h, 3), 2048u);
}

class PeakFiles : public testing::TempHomeTest {
  protected:
    // The path is the same on each call, so a test has one peak file at a time and a new one takes
    // the place of the last.
    std::filesystem::path file(const std::string& bytes) {
        const auto p = dir->path() / "waveform.pek";
        testing::write_file(p, bytes);
        return p;
    }
};

TEST_F(PeakFiles, WrittenFileReadsBack) {
    std::vector<std::int16_t> s(5000);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(i * 13 - 30000);
    const auto pyramid = pyramid_of(s);
    const auto bytes = encode_peak_file(pyramid);
    // A 36-byte header is followed by 8 bytes per peak, two floats. 5000 samples divided by 32,
    // 128, 512 and 2048 and rounded up give 157, 40, 10 and 3 peaks.
    EXPECT_EQ(bytes.size(), 36u + 8 * (157 + 40 + 10 + 3));
    EXPECT_EQ(bytes.substr(0, 4), "QPEK");
    EXPECT_EQ(u32_at(bytes, 4), 2u);
    EXPECT_EQ(u32_at(bytes, 8), 16000u);
    EXPECT_EQ(u64_at(bytes, 28), 5000u);
    const auto path = file(bytes);
    EXPECT_TRUE(peak_file_valid(path));

    const auto header = read_peak_header(path);
    ASSERT_TRUE(header) << header.error().text();
    EXPECT_EQ(header->duration_ms, 312u);
    EXPECT_EQ(header->level_count, 4u);
    for (std::uint32_t l = 0; l < 4; ++l) {
        const auto level = read_peak_file(path, l);
        ASSERT_TRUE(level) << level.error().text();
        EXPECT_EQ(level->values, pyramid.levels[l]) << l;
        // Each level is four times coarser than the one before, hence two more bits of shift: 32,
        // 128, 512, 2048.
        EXPECT_EQ(level->samples_per_peak, 32u << (2 * l));
    }
    EXPECT_EQ(read_peak_file(path, 4).error().text(), "peak file: level 4 out of range (have 4)");

    // A target of 600 picks level 2, with 512 samples per peak and 10 peaks.
    const auto reply = read_waveform_reply(path, LevelChoice{LevelChoice::Rule::Target, 600});
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(reply->bytes, encode_peaks(312, 512, 32, pyramid.levels[2]));
    EXPECT_EQ(u32_at(reply->bytes, 16), 10u);
    EXPECT_EQ(u32_at(reply->bytes, 20), 0u);
}

TEST_F(PeakFiles, DamagedFilesAreRefused) {
    const auto good = encode_peak_file(pyramid_of(std::vector<std::int16_t>(5000, 100)));
    struct Case {
        const char* name;
        std::string bytes;
        // The quick check sees only the magic and the version, so damage further in passes it and
        // has to be caught by the readers.
        bool valid;  // passes the 8-byte check
        std::string error;
    };
    // Starts from a fresh copy of the good file each time, so a case differs from it in one 32-bit
    // field only.
    auto patched = [&](std::size_t at, std::uint32_t v) {
        std::string b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    std::string huge = good;
    // 2^50 samples would need 2^48 bytes for level 0 alone, far too much to allocate on the
    // header's word.
    const std::uint64_t n = 1ull << 50;
    std::memcpy(huge.data() + 28, &n, 8);
    // "cut short" keeps the whole header but only 100 of the 1256 bytes of level 0, while "header
    // only" ends inside the 36-byte header. Both readers must report the same error for a case.
    const Case cases[] = {
        {"magic", "QPEX" + good.substr(4), false, "peak file: bad magic"},
        {"version", patched(4, 1), false, "peak file: unsupported version 1"},
        {"base 0", patched(12, 0), true, "peak file: bad header"},
        {"levels overflow", patched(16, 20), true, "peak file: bad header"},
        {"cut short", good.substr(0, 36 + 100), true, "peak file io: failed to fill whole buffer"},
        {"header only", good.substr(0, 20), true, "peak file io: failed to fill whole buffer"},
        // A count far beyond the file is found before anything is allocated for it.
        {"count beyond the file", huge, true, "peak file io: failed to fill whole buffer"},
    };
    for (const auto& c : cases) {
        const auto path = file(c.bytes);
        EXPECT_EQ(peak_file_valid(path), c.valid) << c.name;
        auto level = read_peak_file(path, 0);
        ASSERT_FALSE(level) << c.name;
        EXPECT_EQ(level.error().text(), c.error) << c.name;
        auto reply = read_waveform_reply(path, LevelChoice{});
        ASSERT_FALSE(reply) << c.name;
        EXPECT_EQ(reply.error().text(), c.error) << c.name;
    }
    EXPECT_FALSE(peak_file_valid(dir->path() / "missing.pek"));
    EXPECT_TRUE(
        read_peak_header(dir->path() / "missing.pek").error().text().starts_with("peak file io: "));
}

TEST_F(PeakFiles, BuiltFromRealMedia) {
    const auto media = dir->path() / "clip.wav";
    // Exactly 33 samples at 16 kHz.
    run_shell(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=sample_rate=16000:duration=1 "
        "-af atrim=end_sample=33 -ac 1 -c:a pcm_s16le " +
        quoted(media));
    // Neither folder above the file exists yet; building has to create them.
    const auto out = dir->path() / "cache" / "1" / "waveform.pek";
    const auto header = build_peak_file("/usr/bin/ffmpeg", media.string(), out, nullptr);
    ASSERT_TRUE(header) << header.error().text();
    EXPECT_EQ(header->total_samples, 33u);
    // 33 samples make 2 peaks at level 0 and 1 at each of the other three levels, 5 in all.
    EXPECT_EQ(std::filesystem::file_size(out), 36u + 8 * 5);
    // No temporary file stays beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.parent_path()), {}), 1);

    const auto silent_video = dir->path() / "silent.mp4";
    testing::make_video(silent_video, 2);
    const auto none = dir->path() / "none" / "waveform.pek";
    // A video without sound and a file that is not there look alike from here: no samples come
    // out, and both give the same error.
    for (const auto& m : {silent_video, dir->path() / "missing.wav"}) {
        const auto r = build_peak_file("/usr/bin/ffmpeg", m.string(), none, nullptr);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), kNoPcm);
    }
    EXPECT_FALSE(std::filesystem::exists(none));
}

TEST_F(PeakFiles, ADecodeThatStopsPartWayIsNotKept) {
    // Output, then a failure: the samples so far are not a waveform of the whole file.
    const auto fake = dir->path() / "ffmpeg-fails";
    // Eight bytes are four complete samples, so only the exit status shows that the decode broke
    // off.
    testing::write_script(fake, "printf 'abcdefgh'\nexit 1\n");
    const auto one_byte = dir->path() / "ffmpeg-one-byte";
    // One byte is half a 16-bit sample. The program succeeds, yet there is no whole sample to
    // build from.
    testing::write_script(one_byte, "printf 'a'\n");
    const auto out = dir->path() / "waveform.pek";
    testing::write_file(out, "previous");
    auto r = build_peak_file(fake.string(), "x.wav", out, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "ffmpeg failed part-way through decoding (exit status 1)");
    r = build_peak_file(one_byte.string(), "x.wav", out, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), kEmptyPcm);
    r = build_peak_file((dir->path() / "no-such-program").string(), "x.wav", out, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "ffmpeg spawn: No such file or directory");
    // None of the three failures may touch the earlier file, so the target can be replaced only
    // after a complete decode.
    EXPECT_EQ(testing::read_file(out), "previous");
}

TEST_F(PeakFiles, AFileDamagedBeyondItsFirstBytesIsBuiltAgainOnce) {
    const auto media = dir->path() / "tone.wav";
    testing::make_tone_wav(media, 3);
    const auto path = dir->path() / "waveform.pek";
    ASSERT_TRUE(build_peak_file("/usr/bin/ffmpeg", media.string(), path, nullptr));
    const std::string whole = testing::read_file(path);
    // The first half still holds the magic and version, so the file passes the quick check and
    // fails only when its peaks are read.
    testing::write_file(path, whole.substr(0, whole.size() / 2));
    // Set up after the first build, which names the real program directly, so the log counts only
    // the runs made by waveform_reply.
    testing::LoggedPrograms programs(dir->path());
    const auto reply = waveform_reply(path, media.string(), LevelChoice{}, nullptr);
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(reply->header.total_samples, 48000u);
    // Building again from the same media gives the same bytes, and the repaired file is stored,
    // not just used for the reply.
    EXPECT_EQ(testing::read_file(path), whole);
    EXPECT_EQ(programs.count("ffmpeg"), 1u);
    // A good file is read without any run.
    ASSERT_TRUE(waveform_reply(path, media.string(), LevelChoice{}, nullptr));
    // The log is not cleared in between, so a count still at 1 means the second call started no
    // run.
    EXPECT_EQ(programs.count("ffmpeg"), 1u);
}

}  // namespace
}  // namespace vellumora::media
