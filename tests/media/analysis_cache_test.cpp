// The pitch and spectrogram cache files: their formats and answers, damaged files, and building
// only what is missing from one decode.

#include "media/analysis_cache.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "media/media_files.hpp"
#include "support/temp_home.hpp"

namespace vellumora::media {
namespace {

class AnalysisCache : public testing::TempHomeTest {
  protected:
    AnalysisCachePaths paths() const {
        // The folder "c" does not exist yet, so the first test also shows that the writers create
        // it.
        return {dir->path() / "c" / "pitch.bin", dir->path() / "c" / "spec.bin"};
    }
};

// Writes one small contour and one small spectrogram, then reads each back both as values and as a
// ready reply, which must equal what encoding the values directly gives.
TEST_F(AnalysisCache, FilesAndAnswersRoundTrip) {
    PitchContour c;
    c.semitones = {-1.0f, -13.5f, -13.75f};
    // The range is -13.75 to -13.5 although the first value is -1, so it cannot be the plain
    // minimum and maximum of the list; the file has to carry it.
    c.min_semi = -13.75f;
    c.max_semi = -13.5f;
    Spectrogram s;
    // Six cells for 3 bands times 2 frames; the sizes and the cell count checked below rest on
    // this.
    s.cells = {0, 1, 2, 3, 4, 255};
    s.mel_bands = 3;
    s.frame_count = 2;
    s.max_hz = 8000.0f;
    const auto p = paths();
    ASSERT_TRUE(write_pitch_cache(p.pitch, c));
    ASSERT_TRUE(write_spectrogram_cache(p.spec, s));
    EXPECT_TRUE(pitch_cache_valid(p.pitch));
    EXPECT_TRUE(spectrogram_cache_valid(p.spec));
    // The two formats begin with different marks, so one file cannot pass for the other.
    EXPECT_FALSE(pitch_cache_valid(p.spec));
    // A header of 24 bytes and three floats of 4 bytes, 36 in all. The reply further down has a
    // header of 16 bytes, eight fewer.
    EXPECT_EQ(std::filesystem::file_size(p.pitch), 24u + 12);
    EXPECT_EQ(testing::read_file(p.pitch).substr(0, 4), "ZPIT");
    EXPECT_EQ(testing::read_file(p.spec).substr(0, 4), "XPSP");

    const auto pitch = read_pitch_cache(p.pitch);
    ASSERT_TRUE(pitch) << pitch.error().text();
    EXPECT_EQ(pitch->semitones, c.semitones);
    EXPECT_EQ(pitch->min_semi, -13.75f);
    const auto spec = read_spectrogram_cache(p.spec);
    ASSERT_TRUE(spec) << spec.error().text();
    EXPECT_EQ(spec->cells, s.cells);
    EXPECT_EQ(spec->frame_count, 2u);

    const auto pitch_answer = read_pitch_reply(p.pitch);
    ASSERT_TRUE(pitch_answer);
    EXPECT_EQ(*pitch_answer, encode_pitch_contour(c));
    EXPECT_EQ(pitch_answer->size(), 16u + 4 * 3);
    const auto spec_answer = read_spectrogram_reply(p.spec);
    ASSERT_TRUE(spec_answer);
    EXPECT_EQ(*spec_answer, encode_spectrogram(s));
    EXPECT_EQ(spec_answer->size(), 20u + 6);
    std::uint32_t b = 0;
    // The cell count is the last field of the 20-byte header, right before the cells. Copying its
    // bytes avoids reading a number through a pointer that may not be aligned.
    std::memcpy(&b, spec_answer->data() + 16, 4);
    EXPECT_EQ(b, 6u);
    // No temporary files stay beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p.pitch.parent_path()), {}), 2);
}

TEST_F(AnalysisCache, DamagedFilesAreRefusedWithTheirTexts) {
    PitchContour c;
    c.semitones.assign(100, 1.0f);
    const std::string good = encode_pitch_cache(c);
    // Overwrites four bytes in a copy of the good file: offset 4 holds the version and offset 20
    // the number of values.
    auto with_u32 = [&](std::size_t at, std::uint32_t v) {
        std::string b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    // Each case has one defect. Cutting three bytes leaves the last float incomplete. The count
    // 0xFFFFFFFF would need about 16 GiB of floats, so it must be checked against the bytes
    // present and not simply believed.
    const Case cases[] = {
        {"magic", "ZPIX" + good.substr(4), "pitch cache: bad magic"},
        {"version", with_u32(4, 1), "pitch cache: unsupported version 1"},
        {"cut short", good.substr(0, good.size() - 3),
         "analysis cache io: failed to fill whole buffer"},
        {"count beyond the file", with_u32(20, 0xFFFFFFFF),
         "analysis cache io: failed to fill whole buffer"},
        {"header cut", good.substr(0, 10), "analysis cache io: failed to fill whole buffer"},
    };
    const auto path = paths().pitch;
    std::filesystem::create_directories(path.parent_path());
    for (const auto& k : cases) {
        testing::write_file(path, k.bytes);
        EXPECT_EQ(read_pitch_cache(path).error().text(), k.error) << k.name;
        EXPECT_EQ(read_pitch_reply(path).error().text(), k.error) << k.name;
    }
    Spectrogram s;
    s.cells.assign(12, 7);
    s.mel_bands = 3;
    s.frame_count = 4;
    std::string spec = encode_spectrogram_cache(s);
    // Three bands times 0x7FFFFFFF frames is 6442450941 cells, more than 32 bits can count, while
    // the file still holds 12.
    const std::uint32_t frames = 0x7FFFFFFF;
    std::memcpy(spec.data() + 16, &frames, 4);
    testing::write_file(paths().spec, spec);
    EXPECT_EQ(read_spectrogram_reply(paths().spec).error().text(),
              "analysis cache io: failed to fill whole buffer");
    // Just the start of the text is compared, because the rest depends on the system's own message
    // for a missing file.
    EXPECT_TRUE(read_spectrogram_cache(dir->path() / "none.bin")
                    .error()
                    .text()
                    .starts_with("analysis cache io: "));
}

TEST_F(AnalysisCache, OneDecodeBuildsOnlyWhatIsMissing) {
    const auto media = dir->path() / "tone.wav";
    testing::make_tone_wav(media, 2);
    // Set up after the tone has been made, so the count covers the programs the cache itself
    // starts.
    testing::LoggedPrograms programs(dir->path());
    const auto p = paths();
    // Both files are missing, yet one run of ffmpeg has to serve both.
    ASSERT_TRUE(ensure_analysis_cache(p, media.string(), nullptr));
    EXPECT_EQ(programs.count("ffmpeg"), 1u);
    const auto pitch_before = testing::read_file(p.pitch);
    // 16,000 samples remain after halving, and (16000 - 200) / 80 + 1 is 198 in whole numbers.
    // Each frame is one float behind the 24-byte header.
    EXPECT_EQ(pitch_before.size(), 24u + 4 * 198);  // 32,000 samples halved: 198 frames
    ASSERT_TRUE(ensure_analysis_cache(p, media.string(), nullptr));
    EXPECT_EQ(programs.count("ffmpeg"), 1u);

    std::filesystem::remove(p.spec);
    // A pitch file that is valid stays as it is: write it as a marker to see it is not rewritten.
    PitchContour marker;
    // A single value of 5 cannot come from analysing the tone, so finding it afterwards proves
    // that the file was left alone.
    marker.semitones = {5.0f};
    ASSERT_TRUE(write_pitch_cache(p.pitch, marker));
    ASSERT_TRUE(ensure_analysis_cache(p, media.string(), nullptr));
    EXPECT_EQ(programs.count("ffmpeg"), 2u);
    EXPECT_EQ(read_pitch_cache(p.pitch)->semitones, marker.semitones);
    EXPECT_EQ(read_spectrogram_cache(p.spec)->frame_count, 198u);

    // Cut short behind a good first 8 bytes: the answer computes it again, once.
    testing::write_file(p.pitch, pitch_before.substr(0, 100));
    // The 100 bytes hold the header and 19 of the 198 values, so reading fails. The reply must
    // then cost one decode and leave the file exactly as the first build wrote it.
    const auto answer = pitch_reply(p, media.string(), nullptr);
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->size(), 16u + 4 * 198);
    EXPECT_EQ(programs.count("ffmpeg"), 3u);
    EXPECT_EQ(testing::read_file(p.pitch), pitch_before);
}

TEST_F(AnalysisCache, AudioShorterThanOneWindow) {
    const auto media = dir->path() / "blip.wav";
    // Cut to 300 samples, fewer than the 400 that one spectrogram window needs, so there is not a
    // single frame.
    testing::run_shell(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=sample_rate=16000:duration=1 "
        "-af atrim=end_sample=300 -ac 1 -c:a pcm_s16le " +
        testing::quoted(media));
    const auto p = paths();
    const auto answer = spectrogram_reply(p, media.string(), nullptr);
    ASSERT_TRUE(answer) << answer.error().text();
    // The reply is the bare header. Having no frames is a valid result, not an error, and it is
    // written to the cache like any other.
    EXPECT_EQ(answer->size(), 20u);
    const auto spec = read_spectrogram_cache(p.spec);
    EXPECT_EQ(spec->mel_bands, 0u);
    EXPECT_EQ(spec->max_hz, 0.0f);
    EXPECT_EQ(spec->frame_ms, 10.0f);
}

}  // namespace
}  // namespace vellumora::media
