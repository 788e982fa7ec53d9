// Finding ffmpeg and ffprobe, the duration probe, the media cache folder and the text helpers
// the media area names and matches files by.

#include "media/ffmpeg.hpp"

#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "media/links.hpp"
#include "media/text.hpp"
#include "support/temp_home.hpp"

namespace vellumora::media {
namespace {

class Ffmpeg : public testing::TempHomeTest {};

TEST_F(Ffmpeg, EnvironmentChoiceFirstThenTheSearch) {
    const auto fake = dir->path() / "my-ffmpeg";
    testing::write_file(fake, "");
    {
        testing::ScopedEnv env(kFfmpegEnv, fake.string());
        // The file is empty and no real ffmpeg, yet it is returned, so the environment's choice is
        // not tried out first.
        EXPECT_EQ(locate_ffmpeg(), fake.string());
    }
    {
        testing::ScopedEnv env(kFfmpegEnv, (dir->path() / "missing").string());
        // A choice that does not exist is passed over without an error, and the search goes on to
        // the installed program.
        EXPECT_EQ(locate_ffmpeg(), "/usr/bin/ffmpeg");
    }
    // /bin/false always exits with a failure and still counts as runnable: the exit status plays
    // no part in the choice.
    EXPECT_EQ(first_runnable({(dir->path() / "nope").string(), "/bin/false"}), "/bin/false");
    EXPECT_EQ(first_runnable({(dir->path() / "nope").string()}), std::nullopt);
    EXPECT_EQ(sidecar_path(dir->path(), "my-ffmpeg"), fake.string());
    EXPECT_EQ(sidecar_path(dir->path(), "other"), std::nullopt);
}

TEST_F(Ffmpeg, ProbeDurationOfGeneratedMedia) {
    // A file whose name begins with "-" must reach ffprobe as a file, not as an option.
    const auto clip = dir->path() / "-clip.wav";
    const std::string cmd =
        "cd '" + dir->path().string() +
        "' && ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=duration=2 ./-clip.wav";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    {
        // The working directory belongs to the whole process. It is put back before the ASSERT,
        // which could otherwise leave the test early with later tests still running in the
        // temporary folder.
        const auto cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir->path());
        const auto d = probe_duration("-clip.wav");
        std::filesystem::current_path(cwd);
        ASSERT_TRUE(d.has_value());
        EXPECT_NEAR(*d, 2.0, 0.05);
    }
    EXPECT_EQ(probe_duration(clip.string() + ".none"), std::nullopt);
    testing::write_file(dir->path() / "junk.mp4", "not media");
    EXPECT_EQ(probe_duration((dir->path() / "junk.mp4").string()), std::nullopt);
    {
        // /bin/true exits with 0, so a successful status alone must not be taken for a duration.
        testing::ScopedEnv env(kFfprobeEnv, "/bin/true");
        EXPECT_EQ(probe_duration(clip.string()), std::nullopt);  // no output
    }
    EXPECT_EQ(duration_probe_args("-x").back(), "file:-x");
    EXPECT_EQ(duration_probe_args("/a/-x").back(), "file:/a/-x");
}

// A program that never finishes (ffprobe reading a pipe, ffmpeg stuck on a damaged file) is
// stopped at the run's limit, with what it started, and the run says so.
TEST_F(Ffmpeg, RunsAreStoppedAtTheirTimeLimit) {
    const auto hang = dir->path() / "ffprobe-hangs";
    // The background sleep inherits the script's output. Stopping the shell alone would leave it
    // running, holding that output open for up to ten minutes.
    testing::write_file(hang, "#!/bin/sh\nsleep 600 &\nsleep 600\n");
    std::filesystem::permissions(hang, std::filesystem::perms::owner_all);

    auto run = run_program(hang.string(), {"x"}, std::chrono::milliseconds(200));
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().code(), kTimedOutCode);
    // The message names the program without its folder, and gives this limit in milliseconds but
    // the longer one below in whole seconds.
    EXPECT_EQ(run.error().text(), "ffprobe-hangs did not finish within 200 ms and was stopped");
    EXPECT_EQ(timed_out_error("/usr/bin/ffmpeg", kFfmpegTimeLimit).text(),
              "ffmpeg did not finish within 3600 seconds and was stopped");

    testing::ScopedEnv env(kFfprobeEnv, hang.string());
    // The clip need not exist, because the script ignores its arguments. The timeout reaches the
    // caller as an unknown duration.
    EXPECT_EQ(probe_duration("clip.mp4", std::chrono::milliseconds(200)), std::nullopt);
}

TEST_F(Ffmpeg, Operations) {
    const auto d = dir->path();
    const std::string wav = (d / "speech.wav").string();
    const std::string video = (d / "v.mkv").string();
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                           "sine=duration=2.5:sample_rate=16000 "
                           "-ac 1 -c:a pcm_s16le '" +
                           wav + "'")
                              .c_str()),
              0);
    ASSERT_EQ(
        std::system(
            ("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
             "testsrc=size=64x48:rate=10:duration=2 "
             "-f lavfi -i sine=duration=2 -c:v libx264 -preset ultrafast -c:a aac -shortest '" +
             video + "'")
                .c_str()),
        0);
    const std::string ffmpeg = "/usr/bin/ffmpeg";

    ASSERT_TRUE(ffmpeg_audio_clip_mp3(ffmpeg, wav, 500, 500, (d / "a.mp3").string()));
    EXPECT_GT(std::filesystem::file_size(d / "a.mp3"), 0u);
    auto mp4 = ffmpeg_video_clip_mp4(ffmpeg, video, 0, 1000, (d / "c.mp4").string());
    ASSERT_TRUE(mp4) << mp4.error().text();
    const auto clip_len = probe_duration((d / "c.mp4").string());
    ASSERT_TRUE(clip_len.has_value());
    // The tolerance of 0.2 s equals two frames at the source's 10 frames per second.
    EXPECT_NEAR(*clip_len, 1.0, 0.2);
    // A time before the start is accepted and does not make the call fail.
    ASSERT_TRUE(ffmpeg_frame_jpeg(ffmpeg, video, -500, (d / "f.jpg").string()));
    ASSERT_TRUE(ffmpeg_wav_to_m4a(ffmpeg, wav, (d / "w.m4a").string()));
    auto norm = ffmpeg_to_wav_16k_norm(ffmpeg, video, (d / "n.wav").string());
    ASSERT_TRUE(norm);
    // A result here says only that the program ran; its exit status has to be checked separately.
    EXPECT_EQ(norm->status, 0);

    auto chunks = ffmpeg_wav_chunks(ffmpeg, wav, 1.0, d);
    ASSERT_TRUE(chunks) << chunks.error().text();
    // 2.5 s cut by 1.0 s gives chunks starting at 0, 1 and 2 s, the last one only half a second
    // long.
    ASSERT_EQ(chunks->size(), 3u);
    EXPECT_DOUBLE_EQ((*chunks)[2].start_secs, 2.0);
    EXPECT_TRUE(std::filesystem::exists((*chunks)[2].path));
    auto whole = ffmpeg_wav_chunks(ffmpeg, wav, 10.0, d);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->size(), 1u);
    // Audio shorter than one chunk is not copied: the single chunk's path is the input file
    // itself, so deleting chunks after use would delete the source.
    EXPECT_EQ((*whole)[0].path, wav);

    auto failed =
        ffmpeg_audio_clip_mp3(ffmpeg, (d / "none.wav").string(), 0, 1, (d / "b.mp3").string());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text().rfind("ffmpeg audio clip failed: ", 0), 0u);
    EXPECT_NE(failed.error().text().find("none.wav"), std::string::npos);
    auto no_program =
        ffmpeg_frame_jpeg((d / "no-ffmpeg").string(), video, 0, (d / "g.jpg").string());
    ASSERT_FALSE(no_program);
    EXPECT_EQ(no_program.error().text(), "ffmpeg failed to start: No such file or directory");
    auto rate = ffprobe_frame_rate("/usr/bin/ffprobe", video);
    ASSERT_TRUE(rate);
    // The output is handed over raw, as a fraction with its newline, so the caller has to parse
    // it.
    EXPECT_EQ(rate->out, "10/1\n");

    EXPECT_EQ(secs3(12.34), "12.340");
    EXPECT_EQ(secs3(0.001), "0.001");
    testing::write_file(d / "empty.wav", std::string(44, '\0'));
    // A file no longer than the usual 44-byte WAV header has no samples, which counts as a length
    // of 0 and not as an error.
    EXPECT_EQ(wav_duration_secs((d / "empty.wav").string()), 0.0);
    auto missing = wav_duration_secs((d / "nope.wav").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "wav stat: No such file or directory");
}

TEST_F(Ffmpeg, MediaCacheDir) {
    auto d = media_cache_dir(42);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, app_cache_dir() / "media-cache" / "42");
    EXPECT_TRUE(std::filesystem::is_directory(*d));
    EXPECT_EQ(media_cache_path(-3).filename(), "-3");
}

TEST(MediaText, TrimAndFileNames) {
    // A no-break space, a tab and an ideographic space go from the ends, while the plain space
    // inside stays.
    EXPECT_EQ(trim_unicode("\xC2\xA0 a b\t\xE3\x80\x80"), "a b");
    EXPECT_EQ(trim_unicode("\xE2\x80\xA8"), "");
    EXPECT_TRUE(has_edge_space("a\xE2\x80\x89"));
    EXPECT_FALSE(has_edge_space("a\xE2\x80\x8B"));  // zero width space is not white space
    EXPECT_EQ(file_stem_of("/a/clip.en.mp4"), "clip.en");
    // A leading dot does not start an extension, so the whole name is the stem.
    EXPECT_EQ(file_stem_of("/a/.mp4"), ".mp4");
    EXPECT_EQ(file_stem_of("/a/clip."), "clip");
    EXPECT_EQ(file_name_of("/a/b/"), "b");
    EXPECT_EQ(file_name_of("/"), std::nullopt);
    EXPECT_EQ(file_name_of("/a/.."), std::nullopt);
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
    // The three bytes of a cut-off four-byte character become one replacement character, not
    // three.
    EXPECT_EQ(to_valid_utf8("a\xF0\x9F\x98"), "a\xEF\xBF\xBD");
}

TEST(LinkKinds, Classification) {
    struct Case {
        const char* text;
        // What open_target_kind and note_link_kind must answer for the same text. They differ on
        // purpose in two cases: plain http counts only as a note link, and a local path only as
        // something to open.
        std::optional<LinkKind> open, note;
    };
    // Schemes match in either case but need something after them, and a space in front or a
    // control character at the end rules the text out.
    const Case cases[] = {
        {"HTTPS://a", LinkKind::Web, LinkKind::Web},
        {"https://", std::nullopt, std::nullopt},
        {"http://x", std::nullopt, LinkKind::Web},
        {"Http://x", std::nullopt, LinkKind::Web},
        {"mailto:a", LinkKind::Mail, LinkKind::Mail},
        {"mailto:", std::nullopt, std::nullopt},
        {"/docs/a.txt", LinkKind::LocalFile, std::nullopt},
        {" https://a", std::nullopt, std::nullopt},
        {"https://a\n", std::nullopt, std::nullopt},
        {"https://a\x7F", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"file:///etc/passwd", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(open_target_kind(c.text), c.open) << c.text;
        EXPECT_EQ(note_link_kind(c.text), c.note) << c.text;
    }
}

}  // namespace
}  // namespace vellumora::media
