#pragma once
// Finding the ffmpeg and ffprobe programs, running them, and the per-item media cache folder.
//
// Every run starts the program from an argument vector (never a shell) with standard input on
// /dev/null and both output streams collected in full; the calling thread waits, so callers run
// these from worker threads, never from the main loop. Safe from any thread; nothing is cached.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.hpp"
#include "core/result.hpp"

namespace vellumora::media {

// The environment variables that name the programs before any search.
inline constexpr const char* kFfmpegEnv = "FFMPEG_BIN";
inline constexpr const char* kFfprobeEnv = "FFPROBE_BIN";

// The path in FFMPEG_BIN when it names an existing entry; else the first of "/opt/homebrew/bin/
// ffmpeg", "/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg", "ffmpeg" (looked up on PATH) that can be
// started with "-version", whatever its exit status; else "ffmpeg" beside the running executable
// when that file exists; else none.
[[nodiscard]] std::optional<std::string> locate_ffmpeg();
// The same with FFPROBE_BIN and the ffprobe names.
[[nodiscard]] std::optional<std::string> locate_ffprobe();
[[nodiscard]] inline std::optional<std::string> ffmpeg_path() { return locate_ffmpeg(); }
[[nodiscard]] inline std::optional<std::string> ffprobe_path() { return locate_ffprobe(); }

// The first candidate that can be started with the single argument "-version" (each probe is
// stopped after kLocatorProbeLimit).
inline constexpr std::chrono::milliseconds kLocatorProbeLimit = std::chrono::seconds(10);
[[nodiscard]] std::optional<std::string> first_runnable(const std::vector<std::string>& candidates);
// `folder`/`name` when that path exists (no suffix is added on this platform).
[[nodiscard]] std::optional<std::string> sidecar_path(const std::filesystem::path& folder,
                                                      const std::string& name);

// A finished run: the exit status (see ChildProcess::wait) and both streams.
struct RunOutput {
    int status = 0;
    std::string out;
    std::string err;
};
// Refuses, before any run, a file argument (file_arg's form) that names something other than a
// regular file: "{path} is not a regular file". A pipe would keep the program waiting in its
// open for good, a device would feed it without end. A path that does not exist passes: the
// program then answers for it itself.
[[nodiscard]] Result<void> check_file_args(const std::vector<std::string>& args);

// Runs `program` with exactly `args` and waits, at most `limit`: at the limit the program and
// every process it started are killed and the run fails with timed_out_error (code
// kTimedOutCode). Otherwise fails only when check_file_args refuses, when the program cannot be
// started (the system's error text) or cannot be waited for. Every ffmpeg and ffprobe run of the
// program goes through here (or through start_tracked), so every one has a limit and every file
// it is given is checked.
[[nodiscard]] Result<RunOutput> run_program(const std::string& program,
                                            const std::vector<std::string>& args,
                                            std::chrono::milliseconds limit);

// ---- Runs tracked in the application's list of ffmpeg children (FfmpegProcesses), so that the
// exit path can stop them. The waiter never holds the slot's lock while it reads or waits: it
// takes the output pipe out, reads it to the end, then takes the child out and waits for it.

// Starts `program` as spawn_process does, with the limit kFfmpegTimeLimit, and, when `children`
// is given, adds its slot to that list, after check_file_args. The error is check_file_args's or
// the system's text alone; callers add their prefix.
[[nodiscard]] Result<std::shared_ptr<FfmpegSlot>> start_tracked(
    FfmpegProcesses* children, const std::string& program, const std::vector<std::string>& args,
    const SpawnOptions& options);
// Takes the read end of the child's standard output (`which` = 1) or standard error (2) out of
// the slot; an empty descriptor when the child is gone or the stream is not a pipe.
[[nodiscard]] UniqueFd take_output(FfmpegSlot& slot, int which);
// Sends the slot's child SIGKILL if it is still there (the caller stops reading early).
void kill_tracked(FfmpegSlot& slot);
// Reads `fd` until end of file in pieces of at most `piece` bytes, handing each to `sink`; stops
// early when `sink` answers false. Interrupted reads are retried; a read error ends the stream.
void read_pieces(int fd, std::size_t piece, const std::function<bool(std::string_view)>& sink);
// How a tracked run ended: its exit status (see ChildProcess::wait), or none when the child was
// no longer in its slot (stopped by the exit path).
[[nodiscard]] Result<std::optional<int>> finish_tracked(FfmpegSlot& slot);

// The media duration in seconds from ffprobe ("-v" "quiet" "-show_entries" "format=duration"
// "-of" "csv=p=0" PATH): present only when the trimmed output reads as a number above 0. No
// ffprobe, a failed start, a run stopped at `limit`, unreadable output: none, never an error. The
// exit status is ignored.
[[nodiscard]] std::optional<double> probe_duration(
    const std::string& path, std::chrono::milliseconds limit = kFfprobeTimeLimit);
// The duration probe's arguments, the file in file_arg's form.
[[nodiscard]] std::vector<std::string> duration_probe_args(const std::string& path);

// ---- ffmpeg operations. Each runs ffmpeg with a fixed argument list (file arguments in
// file_arg's form) and waits. A start failure is the operation's start prefix and the system's
// text (or check_file_args's); a non-zero exit is its failure prefix and the whole standard error
// (invalid UTF-8 replaced); a run stopped at kFfmpegTimeLimit is the failure prefix and
// timed_out_error's text. Times are written in seconds with three decimals.

// "-y" "-i" IN "-vn" "-ac" "1" "-ar" "24000" "-c:a" "pcm_s16le" OUT.
[[nodiscard]] Result<void> ffmpeg_to_wav_24k(const std::string& ffmpeg, const std::string& in,
                                             const std::string& out);
// "-y" "-i" WAV "-ss" S "-t" D "-c" "copy" SLICE.
[[nodiscard]] Result<void> ffmpeg_cut_copy(const std::string& ffmpeg, const std::string& wav,
                                           double start_secs, double dur_secs,
                                           const std::string& slice);
// An MP3 clip from start_ms, at least 1 ms long.
[[nodiscard]] Result<void> ffmpeg_audio_clip_mp3(const std::string& ffmpeg, const std::string& in,
                                                 std::int64_t start_ms, std::int64_t end_ms,
                                                 const std::string& out);
// An H.264/AAC MP4 clip ("libx264": the platform's ffmpeg has no Media Foundation encoder).
[[nodiscard]] Result<void> ffmpeg_video_clip_mp4(const std::string& ffmpeg, const std::string& in,
                                                 std::int64_t start_ms, std::int64_t end_ms,
                                                 const std::string& out);
// One still frame at max(at_ms, 0) as JPEG.
[[nodiscard]] Result<void> ffmpeg_frame_jpeg(const std::string& ffmpeg, const std::string& in,
                                             std::int64_t at_ms, const std::string& out);
// "-y" "-i" WAV "-c:a" "aac" "-b:a" "64k" M4A.
[[nodiscard]] Result<void> ffmpeg_wav_to_m4a(const std::string& ffmpeg, const std::string& wav,
                                             const std::string& m4a);
// A loudness-normalised mono 16 kHz WAV; the caller judges the exit status. A run stopped at its
// limit fails with timed_out_error.
[[nodiscard]] Result<RunOutput> ffmpeg_to_wav_16k_norm(const std::string& ffmpeg,
                                                       const std::string& in,
                                                       const std::string& out);

struct WavChunk {
    double start_secs = 0;
    std::string path;
};
// max(size - 44, 0) / 32000 seconds (16-bit mono at 16 kHz after a 44-byte header); fails with
// "wav stat: " and the system's text.
[[nodiscard]] Result<double> wav_duration_secs(const std::string& path);
// The WAV itself when chunk_secs covers it; otherwise chunks of chunk_secs seconds cut with
// "-c" "copy" into `folder` (a private folder of the caller's choosing), in time order.
[[nodiscard]] Result<std::vector<WavChunk>> ffmpeg_wav_chunks(const std::string& ffmpeg,
                                                              const std::string& wav,
                                                              double chunk_secs,
                                                              const std::filesystem::path& folder);
// The frame-rate probe's run: "-v" "quiet" "-select_streams" "v:0" "-show_entries"
// "stream=r_frame_rate" "-of" "csv=p=0" PATH, stopped at kFfprobeTimeLimit.
[[nodiscard]] Result<RunOutput> ffprobe_frame_rate(const std::string& ffprobe,
                                                   const std::string& path);
// The frame rate in ffprobe's frame-rate output ("30000/1001", "25", surrounded by white space):
// numerator / denominator as 32-bit floats, or the whole text as one; none when a part does not
// read, the denominator is not above 0, or the rate is not above 0 and below 240.
[[nodiscard]] std::optional<float> frame_rate_from_probe(std::string_view output);
// The frame rate of the first video stream of `path` by ffprobe; none whenever it cannot be had
// (no ffprobe, no video stream, a missing file).
[[nodiscard]] std::optional<float> probe_frame_rate(const std::string& path);
// Seconds with exactly three decimals: 12.34 gives "12.340".
[[nodiscard]] std::string secs3(double seconds);

// The application cache folder's "media-cache/<id>" (a negative id keeps its minus sign),
// created with its parents. Fails with "create cache dir: " and the system's text.
[[nodiscard]] Result<std::filesystem::path> media_cache_dir(std::int64_t video_id);
// The same folder without creating it.
[[nodiscard]] std::filesystem::path media_cache_path(std::int64_t video_id);
// The folder of every item's cache folder: "media-cache" in the cache folder.
[[nodiscard]] std::filesystem::path media_cache_root();

}  // namespace vellumora::media
