/*
 * Finds the ffmpeg and ffprobe programs, runs them as child processes and turns requests for
 * clips, stills, conversions and probes into argument lists. Most ffmpeg operations go through
 * run_checked, which has run_program collect the output and turns a bad exit into an error text;
 * the ffprobe calls and the loudness pass use run_program directly and look at the result
 * themselves. Callers that stream output use start_tracked, take_output, read_pieces and
 * finish_tracked, in that order, sharing an FfmpegSlot whose lock guards the child. The last
 * functions build the cache folder paths.
 */
#include "media/ffmpeg.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "media/text.hpp"

namespace vellumora::media {
namespace {

// A relative value is tested against the working directory, not PATH, so a bare "ffmpeg" counts
// only if such an entry lies there. A value that is not valid UTF-8 is treated as if the variable
// were unset.
std::optional<std::string> env_candidate(const char* var) {
    const char* v = std::getenv(var);
    if (!v || !is_valid_utf8(v)) return std::nullopt;
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is missing still counts as the
    // user's choice, and the failure shows when the program is started instead of another one
    // being picked silently.
    if (!std::filesystem::exists(std::filesystem::symlink_status(v, ec)) &&
        !std::filesystem::exists(v, ec)) {
        return std::nullopt;
    }
    return std::string(v);
}

std::optional<std::string> locate(const char* env, const char* name) {
    // The environment's choice wins; the fixed candidates are only probed without one, since a
    // probe starts a process and changes nothing about the answer.
    if (auto e = env_candidate(env)) return e;
    const std::string n(name);
    if (auto r =
            first_runnable({"/opt/homebrew/bin/" + n, "/usr/local/bin/" + n, "/usr/bin/" + n, n})) {
        return r;
    }
    // The last resort is checked for existence only; unlike the candidates above it is not started
    // here.
    if (auto dir = executable_dir()) return sidecar_path(*dir, n);
    return std::nullopt;
}

}  // namespace

// Being startable is the whole test: the result of the wait is dropped, so a candidate that exits
// with an error or is stopped at the probe limit is still chosen. The order of the list is
// therefore the order of preference.
std::optional<std::string> first_runnable(const std::vector<std::string>& candidates) {
    for (const auto& c : candidates) {
        auto child = spawn_process(
            c, {"-version"}, SpawnOptions{StreamMode::Null, StreamMode::Null}, kLocatorProbeLimit);
        if (!child) continue;
        (void)child->wait();
        return c;
    }
    return std::nullopt;
}

std::optional<std::string> sidecar_path(const std::filesystem::path& folder,
                                        const std::string& name) {
    std::error_code ec;
    const auto p = folder / name;
    if (!std::filesystem::exists(p, ec)) return std::nullopt;
    return to_valid_utf8(p.string());
}

std::optional<std::string> locate_ffmpeg() { return locate(kFfmpegEnv, "ffmpeg"); }
std::optional<std::string> locate_ffprobe() { return locate(kFfprobeEnv, "ffprobe"); }

// Looks only at arguments that begin with "file:"; options and their values pass untouched. Output
// files are given in the same form, so an existing output that is a folder or a device is refused
// as well.
Result<void> check_file_args(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (!arg.starts_with("file:")) continue;
        // Drops the five characters of the prefix: "file:/tmp/a.wav" is checked as "/tmp/a.wav".
        const std::string path = arg.substr(5);
        struct stat st {};
        // stat follows links, so a link to a regular file passes and a link to a pipe does not.
        // Any stat failure passes, not just a missing path.
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            return fail(fmt::format("{} is not a regular file", to_valid_utf8(path)));
        }
    }
    return {};
}

// The output is read to its end before the wait: a child that fills a pipe nobody reads would
// block and never exit. The time limit is looked at before the status is handed on, so a killed
// run is reported as a timeout and not as an odd exit status.
Result<RunOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                              std::chrono::milliseconds limit) {
    TRY(check_file_args(args));
    auto child =
        TRY(spawn_process(program, args, SpawnOptions{StreamMode::Pipe, StreamMode::Pipe}, limit));
    // At the limit the watchdog kills the whole group, which closes the pipes and ends the read.
    ChildOutput output = child.read_output_all();
    const int status = TRY(child.wait());
    if (child.timed_out()) return fail(timed_out_error(program, limit));
    return RunOutput{status, std::move(output.out), std::move(output.err)};
}

// The slot joins the list only once it holds a running child, so a failed start leaves the list as
// it was. Without a list the run still has its time limit.
Result<std::shared_ptr<FfmpegSlot>> start_tracked(FfmpegProcesses* children,
                                                  const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const SpawnOptions& options) {
    TRY(check_file_args(args));
    auto slot = std::make_shared<FfmpegSlot>();
    slot->child.emplace(TRY(spawn_process(program, args, options, kFfmpegTimeLimit)));
    if (children) children->append(slot);
    return slot;
}

// Moves the descriptor out under the lock and lets the caller read without it. It must come before
// finish_tracked, which empties the slot. Any `which` other than 1 means standard error.
UniqueFd take_output(FfmpegSlot& slot, int which) {
    std::scoped_lock guard(slot.lock);
    if (!slot.child) return UniqueFd();
    return which == 1 ? slot.child->take_stdout() : slot.child->take_stderr();
}

// The child stays in its slot after the signal, so finish_tracked is still needed to wait for it.
// Holding the lock keeps another thread from taking the child out between the test and the kill.
void kill_tracked(FfmpegSlot& slot) {
    std::scoped_lock guard(slot.lock);
    if (slot.child) slot.child->kill();
}

// One buffer is reused for all pieces, so a view is valid only during its call to `sink`, which
// must copy what it wants to keep. A piece can be shorter than `piece` before the end of the
// stream, and may split a line or a UTF-8 character.
void read_pieces(int fd, std::size_t piece, const std::function<bool(std::string_view)>& sink) {
    std::string buf(piece, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (!sink(std::string_view(buf.data(), static_cast<std::size_t>(n)))) return;
    }
}

// The child is swapped out under the lock and waited for after the lock is released, so a slow
// exit does not block other users of the slot. After the swap kill_tracked finds nothing to kill,
// and a second call returns none.
Result<std::optional<int>> finish_tracked(FfmpegSlot& slot) {
    std::optional<ChildProcess> child;
    {
        std::scoped_lock guard(slot.lock);
        child.swap(slot.child);
    }
    if (!child) return std::optional<int>();
    return std::optional<int>(TRY(child->wait()));
}

std::vector<std::string> duration_probe_args(const std::string& path) {
    return {"-v", "quiet", "-show_entries", "format=duration", "-of", "csv=p=0", file_arg(path)};
}

std::optional<double> probe_duration(const std::string& path, std::chrono::milliseconds limit) {
    const auto ffprobe = ffprobe_path();
    if (!ffprobe) return std::nullopt;
    auto run = run_program(*ffprobe, duration_probe_args(path), limit);
    if (!run) {
        // Only a timeout is logged; other failures just give no duration.
        if (run.error().code() == kTimedOutCode) {
            logging::warn("vellumora_lib::media", "duration probe of {}: {}", to_valid_utf8(path),
                          run.error().text());
        }
        return std::nullopt;
    }
    const std::string text = to_valid_utf8(run->out);
    const std::string_view t = trim_ascii(text);
    if (t.empty()) return std::nullopt;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text has to be the number: "12.5" is accepted, while "N/A" or "12.5 s" gives none.
    if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
    // Written as a negation so that NaN, which from_chars can read, is refused along with zero and
    // negative values.
    if (!(v > 0)) return std::nullopt;
    return v;
}

std::string secs3(double seconds) { return fmt::format("{:.3f}", seconds); }

namespace {

// A run stopped at the limit did start, so it gets the failure prefix; every other run_program
// error gets the start prefix, even one from the wait.
Result<RunOutput> run_judged(const std::string& ffmpeg, const std::vector<std::string>& args,
                             std::string_view start_prefix, std::string_view failure_prefix) {
    auto run = run_program(ffmpeg, args, kFfmpegTimeLimit);
    if (!run) {
        const bool timed_out = run.error().code() == kTimedOutCode;
        return fail(std::string(timed_out ? failure_prefix : start_prefix) + run.error().text());
    }
    if (run->status != 0) return fail(std::string(failure_prefix) + to_valid_utf8(run->err));
    return run;
}

Result<void> run_checked(const std::string& ffmpeg, const std::vector<std::string>& args,
                         std::string_view start_prefix, std::string_view failure_prefix) {
    TRY(run_judged(ffmpeg, args, start_prefix, failure_prefix));
    return {};
}

constexpr std::string_view kStartFailed = "ffmpeg failed to start: ";

}  // namespace

// "-y" here and in the operations below lets ffmpeg replace an existing output; it would otherwise
// ask, and standard input has nobody to answer.
Result<void> ffmpeg_to_wav_24k(const std::string& ffmpeg, const std::string& in,
                               const std::string& out) {
    return run_checked(ffmpeg,
                       {"-y", "-i", file_arg(in), "-vn", "-ac", "1", "-ar", "24000", "-c:a",
                        "pcm_s16le", file_arg(out)},
                       kStartFailed, "ffmpeg audio conversion failed: ");
}

// "-ss" after "-i" makes ffmpeg read from the beginning and drop what precedes the start. "-c
// copy" keeps the samples as they are, with no second encoding.
Result<void> ffmpeg_cut_copy(const std::string& ffmpeg, const std::string& wav, double start_secs,
                             double dur_secs, const std::string& slice) {
    if (!is_valid_utf8(wav)) return fail("bad wav path");
    const auto s = secs3(start_secs);
    const auto d = secs3(dur_secs);
    if (!is_valid_utf8(slice)) return fail("bad slice path");
    return run_checked(
        ffmpeg, {"-y", "-i", file_arg(wav), "-ss", s, "-t", d, "-c", "copy", file_arg(slice)},
        "ffmpeg slice spawn: ", "ffmpeg slice failed: ");
}

Result<void> ffmpeg_audio_clip_mp3(const std::string& ffmpeg, const std::string& in,
                                   std::int64_t start_ms, std::int64_t end_ms,
                                   const std::string& out) {
    const auto s = secs3(static_cast<double>(start_ms) / 1000.0);
    // "-t" takes a length, not an end time: 12340 to 15000 ms gives "2.660". An end at or before
    // the start is raised to 1 ms, "0.001", so ffmpeg never gets a zero or negative length.
    const auto d =
        secs3(static_cast<double>(std::max<std::int64_t>(end_ms - start_ms, 1)) / 1000.0);
    return run_checked(ffmpeg,
                       {"-y", "-accurate_seek", "-ss", s, "-i", file_arg(in), "-t", d, "-vn",
                        "-c:a", "libmp3lame", "-q:a", "3", file_arg(out)},
                       kStartFailed, "ffmpeg audio clip failed: ");
}

// Start and length are worked out as for the audio clip, but the picture is encoded again, so the
// cut need not fall on a key frame. "+faststart" moves the MP4 index to the front, which lets a
// player begin before it has the whole file.
Result<void> ffmpeg_video_clip_mp4(const std::string& ffmpeg, const std::string& in,
                                   std::int64_t start_ms, std::int64_t end_ms,
                                   const std::string& out) {
    const auto s = secs3(static_cast<double>(start_ms) / 1000.0);
    const auto d =
        secs3(static_cast<double>(std::max<std::int64_t>(end_ms - start_ms, 1)) / 1000.0);
    return run_checked(ffmpeg, {"-y",         "-accurate_seek", "-ss",       s,
                                "-i",         file_arg(in),     "-t",        d,
                                "-c:v",       "libx264",        "-b:v",      "6M",
                                "-pix_fmt",   "yuv420p",        "-c:a",      "aac",
                                "-b:a",       "192k",           "-movflags", "+faststart",
                                file_arg(out)},
                       kStartFailed, "ffmpeg video clip failed: ");
}

Result<void> ffmpeg_frame_jpeg(const std::string& ffmpeg, const std::string& in, std::int64_t at_ms,
                               const std::string& out) {
    // A negative time becomes the first moment of the file: -250 gives "0.000". "-ss" before "-i"
    // seeks in the input instead of decoding everything up to the frame.
    const auto t = secs3(static_cast<double>(std::max<std::int64_t>(at_ms, 0)) / 1000.0);
    return run_checked(
        ffmpeg, {"-y", "-ss", t, "-i", file_arg(in), "-frames:v", "1", "-q:v", "3", file_arg(out)},
        kStartFailed, "ffmpeg frame grab failed: ");
}

Result<void> ffmpeg_wav_to_m4a(const std::string& ffmpeg, const std::string& wav,
                               const std::string& m4a) {
    if (!is_valid_utf8(wav)) return fail("bad wav path");
    if (!is_valid_utf8(m4a)) return fail("bad m4a path");
    return run_checked(ffmpeg,
                       {"-y", "-i", file_arg(wav), "-c:a", "aac", "-b:a", "64k", file_arg(m4a)},
                       "ffmpeg m4a spawn: ", "ffmpeg m4a failed: ");
}

Result<RunOutput> ffmpeg_to_wav_16k_norm(const std::string& ffmpeg, const std::string& in,
                                         const std::string& out) {
    auto run = run_program(
        ffmpeg,
        {"-y", "-i", file_arg(in), "-ac", "1", "-ar", "16000", "-vn", "-af",
         "loudnorm=I=-16:LRA=11:TP=-1.5", "-c:a", "pcm_s16le", "-f", "wav", file_arg(out)},
        kFfmpegTimeLimit);
    // A timeout goes back unchanged so that the caller can still recognise it by its code; only
    // the other errors get the start prefix.
    if (!run && run.error().code() != kTimedOutCode) {
        return fail(std::string(kStartFailed) + run.error().text());
    }
    return run;
}

Result<double> wav_duration_secs(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail("wav stat: " + ec.message());
    // 16000 samples of 2 bytes make 32000 bytes a second, so a file of 320044 bytes lasts 10
    // seconds. The size is unsigned, and the test keeps a file shorter than the header from
    // wrapping to a huge length. The header itself is not read, so the result holds only for this
    // format.
    return static_cast<double>(size > 44 ? size - 44 : 0) / 32000.0;
}

Result<std::vector<WavChunk>> ffmpeg_wav_chunks(const std::string& ffmpeg, const std::string& wav,
                                                double chunk_secs,
                                                const std::filesystem::path& folder) {
    const double d = TRY(wav_duration_secs(wav));
    if (chunk_secs >= d) return std::vector<WavChunk>{WavChunk{0.0, wav}};
    // Zero, a negative length or NaN would keep `t` from ever reaching the end, and the loop below
    // would not finish.
    if (!(chunk_secs > 0)) return fail("ffmpeg chunk failed: chunk length must be positive");
    std::vector<WavChunk> out;
    double t = 0;
    // With 25 seconds and chunks of 10, `t` takes 0, 10 and 20; the third cut also asks for 10
    // seconds and ends with the input after 5. A failed cut returns at once and leaves the earlier
    // chunk files in `folder`.
    for (int i = 0; t < d; ++i) {
        // The process id keeps two processes from using the same names; two calls in one process
        // would reuse them, hence the need for a folder of the caller's own.
        const std::string chunk =
            (folder / fmt::format("prosody_chunk_{}_{}.wav", ::getpid(), i)).string();
        if (!is_valid_utf8(wav)) return fail("bad wav path");
        const auto s = secs3(t);
        const auto len = secs3(chunk_secs);
        if (!is_valid_utf8(chunk)) return fail("bad chunk path");
        TRY(run_checked(
            ffmpeg, {"-y", "-i", file_arg(wav), "-ss", s, "-t", len, "-c", "copy", file_arg(chunk)},
            "ffmpeg chunk spawn: ", "ffmpeg chunk failed: "));
        out.push_back(WavChunk{t, chunk});
        t += chunk_secs;
    }
    return out;
}

Result<RunOutput> ffprobe_frame_rate(const std::string& ffprobe, const std::string& path) {
    return run_program(ffprobe,
                       {"-v", "quiet", "-select_streams", "v:0", "-show_entries",
                        "stream=r_frame_rate", "-of", "csv=p=0", file_arg(path)},
                       kFfprobeTimeLimit);
}

namespace {

// from_chars does not accept a leading plus sign, so one is removed first. Trailing characters
// make the text unreadable as a number.
std::optional<float> read_f32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    float v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<float> frame_rate_from_probe(std::string_view output) {
    const std::string text = to_valid_utf8(output);
    const std::string_view t = trim_ascii(text);
    if (t.empty()) return std::nullopt;
    std::optional<float> rate;
    if (const auto slash = t.find('/'); slash != std::string_view::npos) {
        const auto num = read_f32(t.substr(0, slash));
        const auto den = read_f32(t.substr(slash + 1));
        // ffprobe can print "0/0" when it knows no rate; the test on the denominator turns that
        // into none before the division.
        if (!num || !den || !(*den > 0)) return std::nullopt;
        rate = *num / *den;
    } else {
        rate = read_f32(t);
    }
    // "30000/1001" gives about 29.97 and passes; "90000/1" is refused, as is exactly 240. NaN
    // fails both comparisons, so it is refused too.
    if (!rate || !(*rate > 0 && *rate < 240)) return std::nullopt;
    return rate;
}

std::optional<float> probe_frame_rate(const std::string& path) {
    const auto ffprobe = ffprobe_path();
    if (!ffprobe) return std::nullopt;
    auto run = ffprobe_frame_rate(*ffprobe, path);
    if (!run) return std::nullopt;
    return frame_rate_from_probe(run->out);
}

std::filesystem::path media_cache_root() { return app_cache_dir() / "media-cache"; }

std::filesystem::path media_cache_path(std::int64_t video_id) {
    return media_cache_root() / std::to_string(video_id);
}

Result<std::filesystem::path> media_cache_dir(std::int64_t video_id) {
    auto dir = media_cache_path(video_id);
    std::error_code ec;
    // A folder that is already there is no error, so this can be called before every write.
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("create cache dir: " + ec.message());
    return dir;
}

}  // namespace vellumora::media
