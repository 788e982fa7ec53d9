// Loudness-normalised item audio and joined audio pieces, with real ffmpeg on generated media.

#include "practice/enhance.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/paths.hpp"
#include "media/fixture.hpp"
#include "support/pool_sql.hpp"

namespace vellumora::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// These helpers are pure text functions, so their edge cases are checked here without running
// ffmpeg.
TEST(EnhanceNames, ExtensionsAndFfmpegArguments) {
    // The extension is lower-cased, and a path without one falls back to mp4 and so counts as
    // video. A webm file is treated as audio.
    const struct {
        std::string input, ext;
        bool video;
    } inputs[] = {{"/m/a.WEBM", "webm", false}, {"/m/clip", "mp4", true},
                  {"/m/x.MKV", "mkv", true},    {"/m/song.mp3", "mp3", false},
                  {"/m/t.m2ts", "m2ts", true}};
    for (const auto& c : inputs) {
        EXPECT_EQ(practice::enhance_extension(c.input), c.ext) << c.input;
        EXPECT_EQ(practice::is_video_extension(c.ext), c.video) << c.input;
    }
    // Times are milliseconds turned into seconds with three decimals. A negative start is raised
    // to zero, and an empty range such as 2000 to 2000 still gets a length of one millisecond,
    // "0.001", so ffmpeg is not asked for a cut of zero length.
    const struct {
        std::int64_t start, end;
        std::string seek, length;
    } ranges[] = {{1500, 4000, "1.500", "2.500"}, {2000, 2000, "2.000", "0.001"},
                  {-500, 1000, "0.000", "1.500"}, {0, 1, "0.000", "0.001"},
                  {0, 2, "0.000", "0.002"}};
    for (const auto& r : ranges) {
        EXPECT_EQ(practice::seek_seconds(r.start), r.seek) << r.start;
        EXPECT_EQ(practice::length_seconds(r.start, r.end), r.length) << r.start << " " << r.end;
    }
    // A single quote cannot be escaped inside a quoted name in ffmpeg's list file, so the quoting
    // is closed, an escaped quote is written and the quoting is opened again.
    EXPECT_EQ(practice::concat_list_line("/tmp/it's/part_0000.wav"),
              "file '/tmp/it'\\''s/part_0000.wav'\n");
}

class Enhance : public MediaTest {
  protected:
    // The container is forced to WebM, so the name may have any ending or letter case. The path
    // stands in single quotes in a shell command and must not contain one itself.
    fs::path make_audio(const std::string& name, double seconds = 1.0) {
        const auto p = media_dir / name;
        const std::string cmd = fmt::format(
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration={} "
            "-c:a libopus -f webm '{}'",
            seconds, p.string());
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return p;
    }
    // The id is read back as the highest one, which relies on the row just inserted being the
    // newest.
    std::int64_t add_item(const fs::path& p) {
        pool_exec(pool(), "INSERT INTO videos (path, title) VALUES (?1, 't')", p.string());
        return *pool_scalar<std::int64_t>(pool(), "SELECT MAX(id) FROM videos");
    }
    // Returns -1 when ffprobe prints nothing, so a missing or unreadable file fails the caller's
    // comparison instead of throwing from stod. One byte of the buffer stays unread to keep the
    // text zero-terminated.
    double seconds_of(const fs::path& p) {
        const std::string cmd = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                p.string() + "'";
        FILE* f = ::popen(cmd.c_str(), "r");
        char buf[64] = {};
        const auto n = std::fread(buf, 1, sizeof buf - 1, f);
        ::pclose(f);
        return n ? std::stod(buf) : -1.0;
    }
    json piece(const fs::path& p, std::int64_t start, std::int64_t end, bool whole) {
        return {{"source_path", p.string()}, {"start_ms", start}, {"end_ms", end}, {"whole", whole}};
    }
};

TEST_F(Enhance, TheNormalisedCopyBecomesTheItemsFile) {
    const auto webm = make_audio("talk.WEBM");
    const auto id = add_item(webm);
    const auto out = ok("enhance_audio",
                        {{"videoId", id}, {"originalPath", webm.string()}, {"inputPath", webm.string()}});
    const fs::path expected = app_cache_dir() / "media-cache" /
                              std::to_string(id) / "enhanced" / "audio.webm";
    EXPECT_EQ(out, expected.string());
    EXPECT_TRUE(fs::is_regular_file(expected));
    // Writing the file is not enough: the item's row must be marked as enhanced and point to the
    // new copy.
    EXPECT_EQ(pool_scalar<std::int64_t>(pool(), "SELECT is_enhanced FROM videos WHERE id = ?1", id),
              1);
    EXPECT_EQ(pool_scalar<std::string>(pool(), "SELECT activated_path FROM videos WHERE id = ?1", id),
              expected.string());

    // Without an extension the input counts as video and its picture is copied.
    const auto clip = media_dir / "clip";
    // The rename drops just the ending; the content is still the generated clip with its picture.
    fs::rename(make_media("clip.mp4"), clip);
    const auto video = ok("enhance_audio", {{"videoId", id}, {"originalPath", webm.string()},
                                            {"inputPath", clip.string()}});
    EXPECT_EQ(fs::path(video.get<std::string>()).filename(), "video.mp4");

    // What is not a regular file never reaches ffmpeg.
    EXPECT_EQ(error("enhance_audio", {{"videoId", id}, {"originalPath", webm.string()},
                                      {"inputPath", media_dir.string()}}),
              "cannot read " + media_dir.string() + ": not a regular file");
}

TEST_F(Enhance, PiecesAreJoinedIntoTheChosenFile) {
    const auto a = make_audio("a.webm", 2.0);
    const auto out = (media_dir / "joined.WAV").string();
    // The path has not been approved yet, but the message is about the empty list, so that check
    // comes first.
    EXPECT_EQ(error("agent_resynthesize_audio", {{"pieces", json::array()}, {"outPath", out}}),
              "no audio pieces to combine");
    // The first piece is a cut of 1500 - 500 = 1000 ms. The second has no source file and is
    // skipped. The third is taken whole, its 0 to 0 range ignored, and adds 2 s, which makes 3 s
    // in all.
    const json pieces = {piece(a, 500, 1500, false), piece(media_dir / "gone.webm", 0, 1, true),
                         piece(a, 0, 0, true)};
    EXPECT_EQ(error("agent_resynthesize_audio", {{"pieces", pieces}, {"outPath", out}}),
              out + " was not chosen through a save dialog, so no audio is written there.");
    // A refusal must come before any output is created.
    EXPECT_FALSE(fs::exists(out));

    // This stands in for the user picking the path in a save dialog; the same call that was
    // refused above now goes through.
    picked().remember_save_target(out);
    EXPECT_TRUE(ok("agent_resynthesize_audio", {{"pieces", pieces}, {"outPath", out}}).is_null());
    EXPECT_NEAR(seconds_of(out), 3.0, 0.1);  // one second cut, two whole
    EXPECT_EQ(read_file(out).substr(0, 4), "RIFF");

    // One missing source is passed over, but when none is left the call fails instead of writing
    // an empty file.
    const json missing = {piece(media_dir / "gone.webm", 0, 1000, false)};
    EXPECT_EQ(error("agent_resynthesize_audio", {{"pieces", missing}, {"outPath", out}}),
              "no usable audio (source files missing)");
}

TEST_F(Enhance, FilesInsideTheCacheFolderMayBeWrittenWithoutADialog) {
    const auto a = make_audio("a.webm");
    const auto cache = app_cache_dir();
    fs::create_directories(cache / "agent");
    const auto out = (cache / "agent" / "out.mp3").string();
    EXPECT_TRUE(ok("agent_resynthesize_audio", {{"pieces", {piece(a, 0, 0, true)}}, {"outPath", out}})
                    .is_null());
    // The source lasts one second; the lower bound leaves room for small differences in the
    // encoded length.
    EXPECT_GT(seconds_of(out), 0.9);
    // The path begins with the cache folder but leads out of it through "..", so comparing the
    // start of the text would not be enough to refuse it.
    const auto escape = (cache / ".." / "out.mp3").string();
    EXPECT_TRUE(error("agent_resynthesize_audio", {{"pieces", {piece(a, 0, 0, true)}}, {"outPath", escape}})
                    .ends_with("was not chosen through a save dialog, so no audio is written there."));
}

}  // namespace
}  // namespace vellumora::testing
