#pragma once
// Media made by ffmpeg from its built-in sources for the media-processing tests, and stand-ins
// for the ffmpeg and ffprobe programs (through FFMPEG_BIN / FFPROBE_BIN) that log each run and
// then run the real program, or answer with a scripted output.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora::testing {

// Runs a shell command for a fixture; the test fails when it does.
inline void run_shell(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// 16-bit mono WAV of a sine tone; at 16 kHz its decode has exactly rate * seconds samples.
inline void make_tone_wav(const std::filesystem::path& out, double seconds, int frequency = 200,
                          int rate = 16000) {
    run_shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=" +
              std::to_string(frequency) + ":sample_rate=" + std::to_string(rate) +
              ":duration=" + std::to_string(seconds) + " -ac 1 -c:a pcm_s16le " + quoted(out));
}

// A small H.264 video (64x48, one frame a second), with a tone when `with_audio`.
inline void make_video(const std::filesystem::path& out, double seconds, bool with_audio = false) {
    const std::string d = std::to_string(seconds);
    std::string cmd =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=1:duration=" +
        d;
    if (with_audio) cmd += " -f lavfi -i sine=duration=" + d + " -c:a aac -shortest";
    cmd += " -c:v libx264 -preset ultrafast " + quoted(out);
    run_shell(cmd);
}

// A program at `path` running `body` as a POSIX shell script.
inline void write_script(const std::filesystem::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// FFMPEG_BIN and FFPROBE_BIN pointed at wrappers that append one line per run ("ffmpeg ARGS" or
// "ffprobe ARGS") to a log and then run the real programs.
class LoggedPrograms {
  public:
    explicit LoggedPrograms(const std::filesystem::path& folder) : log(folder / "runs.log") {
        const auto ffmpeg = folder / "ffmpeg-logged";
        const auto ffprobe = folder / "ffprobe-logged";
        write_script(ffmpeg,
                     "echo \"ffmpeg $*\" >> " + quoted(log) + "\nexec /usr/bin/ffmpeg \"$@\"\n");
        write_script(ffprobe,
                     "echo \"ffprobe $*\" >> " + quoted(log) + "\nexec /usr/bin/ffprobe \"$@\"\n");
        env.push_back(std::make_unique<ScopedEnv>("FFMPEG_BIN", ffmpeg.string()));
        env.push_back(std::make_unique<ScopedEnv>("FFPROBE_BIN", ffprobe.string()));
    }

    // The runs so far, one line each.
    [[nodiscard]] std::vector<std::string> runs() const {
        std::vector<std::string> out;
        std::istringstream in(read_file(log));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // How many runs of `program` ("ffmpeg" or "ffprobe") there were.
    [[nodiscard]] std::size_t count(const std::string& program) const {
        std::size_t n = 0;
        for (const auto& r : runs()) n += r.starts_with(program + " ") ? 1 : 0;
        return n;
    }
    void clear() const { std::filesystem::remove(log); }

  private:
    std::filesystem::path log;
    std::vector<std::unique_ptr<ScopedEnv>> env;
};

}  // namespace vellumora::testing
