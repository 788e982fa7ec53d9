// Media files named on the command line or handed over by a later launch.

#include "shell/opened_files.hpp"

#include <gtest/gtest.h>

#include "host/setup.hpp"
#include "support/temp_home.hpp"

namespace vellumora::shell {
namespace {

TEST(OpenedFiles, MediaPathsFromArgs) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> media;
    } cases[] = {
        {{"/usr/bin/vellumora", "--hidden", "/m/Talk.MP4", "/m/notes.txt", "/m/a.flac"},
         {"/m/Talk.MP4", "/m/a.flac"}},
        // The program's own path never counts, whatever its name.
        {{"/opt/player.mp4"}, {}},
        {{}, {}},
        // Options and "-" are not files.
        {{"p", "-", "-x.mp4", "--file=a.mp3", "b.mp3"}, {"b.mp3"}},
        // Every extension, in any ASCII case; relative paths as given.
        {{"p", "a.m4v", "b.MOV", "c.Mkv", "d.webm", "e.mp3", "f.m4a", "g.WAV", "h.ogg", "i.aac",
          "dir/j.mp4"},
         {"a.m4v", "b.MOV", "c.Mkv", "d.webm", "e.mp3", "f.m4a", "g.WAV", "h.ogg", "i.aac",
          "dir/j.mp4"}},
        // No extension, a dot-only name, a trailing dot, an extension of a folder in the path,
        // a double extension ending otherwise.
        {{"p", "mp4", ".mp4", "clip.", "/m.mp4/clip", "a.mp4.part"}, {}},
        // Text that is not valid UTF-8 is skipped.
        {{"p", "bad\xff.mp4", "good.mp4"}, {"good.mp4"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(media_paths_from_args(c.args), c.media) << ::testing::PrintToString(c.args);
    }
    EXPECT_TRUE(is_media_path("/a/b.c/Film.FLAC"));
    EXPECT_TRUE(is_media_path("movie.mkv/"));
    EXPECT_FALSE(is_media_path("/a/b.mp4/.."));
}

class OpenedFilesHost : public testing::TempHomeTest {};

TEST_F(OpenedFilesHost, LaterLaunchesAddTheirFilesAndAnnounceThem) {
    host::HostOptions opts;
    opts.record_events = true;
    opts.args = {"vellumora", "/m/first.mp4"};
    host::Host host(opts);
    ASSERT_TRUE(host.setup());

    deliver_opened_files(host.app(), {"vellumora", "--hidden"});  // nothing to hand over
    deliver_opened_files(host.app(), {"vellumora", "/m/second.mkv", "/m/third.wav"});
    std::size_t announced = 0;
    for (const auto& e : host.events()) {
        if (e.event != "opened-files") continue;
        ++announced;
        EXPECT_EQ(e.payload_json, "null");
    }
    EXPECT_EQ(announced, 2u);
    EXPECT_EQ(host.call("take_opened_files", Json::object()).body,
              R"(["/m/first.mp4","/m/second.mkv","/m/third.wav"])");
    EXPECT_EQ(host.call("take_opened_files", Json::object()).body, "[]");
}

}  // namespace
}  // namespace vellumora::shell
