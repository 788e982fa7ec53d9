/*
 * Runs ffmpeg to make audio files in two ways. enhance_audio normalises one file into the media
 * cache and records the result as the item's activated path once ffmpeg has succeeded.
 * agent_resynthesize_audio first cuts each piece to a WAV part in a private folder, then joins the
 * parts through a concat list into the target file. Both check their paths before ffmpeg sees them
 * and run it on the blocking pool with the same time limit.
 */
#include "practice/enhance.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/blocking.hpp"
#include "core/files.hpp"
#include "core/ids.hpp"
#include "core/paths.hpp"
#include "core/private_folder.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "media/ffmpeg.hpp"
#include "media/videos.hpp"
#include "practice/pronunciation.hpp"
#include "shell/picked_files.hpp"

namespace vellumora::practice {
namespace {

namespace fs = std::filesystem;

// The extension after the last dot of the file name, lower-cased; nullopt without one.
std::optional<std::string> extension_of(std::string_view path) {
    // The size test drops both "no extension" and a lone trailing dot: "a.MP4" gives "mp4", while
    // "name." and ".hidden" give nullopt.
    const auto ext = fs::path(std::string(path)).extension().string();
    if (ext.size() < 2 || !is_valid_utf8(ext)) return std::nullopt;
    return ascii_lower(ext.substr(1));
}

// ffmpeg's input argument for a file that must exist and be a regular file: "file:" and its
// absolute path, so no name can be read as another protocol or as an option.
Result<std::string> regular_file_input(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file is accepted, while folders, pipes
    // and devices are refused.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return fail(fmt::format("cannot read {}: {}", path, std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) return fail(fmt::format("cannot read {}: not a regular file", path));
    std::error_code ec;
    const auto abs = fs::absolute(path, ec);
    if (ec) return fail(fmt::format("cannot read {}: {}", path, ec.message()));
    return "file:" + abs.lexically_normal().string();
}

// Compares whole path components rather than characters, so "/a/cache" does not contain
// "/a/cache2/x". Equal paths count as inside. Both arguments should be canonical, since ".." and
// links are not resolved here.
bool lies_in(const fs::path& outer, const fs::path& inner) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;
        if (i == inner.end() || *o != *i) return false;
    }
    return true;
}

// A save dialog's answer, or a file whose folder lies inside the cache folder.
bool may_write(const shell::PickedFilesState& picked, const std::string& out_path) {
    if (picked.is_save_target(out_path)) return true;
    const auto cache = app_cache_dir();
    if (cache.empty()) return false;
    std::error_code ec;
    // Both sides are made canonical, otherwise a cache folder reached through a symbolic link
    // would never match.
    const auto cache_real = fs::canonical(cache, ec);
    if (ec) return false;
    const fs::path out(out_path);
    // The folder is resolved rather than the file, because the output may not exist yet. The
    // folder itself must exist, and links or ".." in it are judged by where they lead.
    const auto folder = fs::canonical(fs::absolute(out, ec).parent_path(), ec);
    if (ec) return false;
    const auto name = out.filename().string();
    // These names stand for a folder, and ".." for one outside the folder that was just checked.
    if (name.empty() || name == "." || name == "..") return false;
    return lies_in(cache_real, folder);
}

Result<media::RunOutput> run_ffmpeg(const std::string& ffmpeg,
                                    const std::vector<std::string>& args) {
    return media::run_program(ffmpeg, args, kFfmpegTimeLimit);
}

}  // namespace

std::string enhance_extension(std::string_view input_path) {
    return extension_of(input_path).value_or("mp4");
}

bool is_video_extension(std::string_view ext) {
    static constexpr std::string_view kVideo[] = {
        "ts",  "mp4", "m4v", "mkv", "avi", "mov",  "wmv",  "flv",  "mts", "mpg",
        "vob", "ogv", "3gp", "3g2", "asf", "m2ts", "mpeg", "divx", "rmvb"};
    for (const auto v : kVideo) {
        if (v == ext) return true;
    }
    return false;
}

Result<std::string> enhance_audio(App& app, AppState& state, std::int64_t video_id,
                                  const std::string& original_path, const std::string& input_path) {
    const auto ffmpeg = media::ffmpeg_path();
    if (!ffmpeg) return fail(kFfmpegMissingText);
    // The output keeps the input's extension, so copied video streams go into the same kind of
    // container. "clip.MKV" becomes "video.mkv" and "song.mp3" becomes "audio.mp3"; an input
    // without an extension is treated as mp4 video.
    const std::string ext = enhance_extension(input_path);
    const bool video = is_video_extension(ext);
    const auto cache = app_cache_dir();
    if (cache.empty()) return fail("Cannot resolve app cache dir: no home folder for this account");
    const auto folder = cache / "media-cache" / std::to_string(video_id) / "enhanced";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("Cannot create enhanced dir: " + ec.message());
    // The name is fixed for each item and kind, so a repeated run writes to the same path; "-y"
    // lets ffmpeg replace the file without asking.
    const auto out = folder / fmt::format("{}.{}", video ? "video" : "audio", ext);
    const std::string out_text = out.string();
    if (!is_valid_utf8(out_text)) return fail("Invalid output path");
    const auto input = TRY(regular_file_input(input_path));

    std::vector<std::string> args = {"-y", "-i", input, "-af", "loudnorm=I=-16:LRA=11:tp=-1.5"};
    if (video) {
        args.insert(args.end(), {"-c:v", "copy"});
    }
    args.push_back("file:" + out_text);
    auto run = wait_on_blocking_pool(app.runtime(), "Task failed",
                                     [ffmpeg = *ffmpeg, args] { return run_ffmpeg(ffmpeg, args); });
    if (!run) return fail("ffmpeg failed to start: " + run.error().text());
    if (run->status != 0) {
        // Removes a partly written result, and returning here leaves the item's activated path
        // unchanged.
        fs::remove(out, ec);
        return fail("ffmpeg error: " + to_valid_utf8(run->err));
    }
    TRY(media::set_activated_path(state.db, original_path, out_text, true));
    return out_text;
}

std::string concat_list_line(const fs::path& part) {
    std::string quoted;
    for (const char c : to_valid_utf8(part.string())) {
        // Inside single quotes the concat list takes characters literally, so a quote has to close
        // the string, appear escaped, and open it again: it's.wav is written 'it'\''s.wav'.
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return "file '" + quoted + "'\n";
}

std::string seek_seconds(std::int64_t start_ms) {
    const std::int64_t s = std::max<std::int64_t>(0, start_ms);
    // The milliseconds are padded to three digits: 61005 gives "61.005", where unpadded output
    // would read as 61.5 seconds.
    return fmt::format("{}.{:03}", s / 1000, s % 1000);
}

std::string length_seconds(std::int64_t start_ms, std::int64_t end_ms) {
    // A negative start keeps the length end - start: the range is measured as it was asked.
    std::int64_t len = end_ms - start_ms;
    // Also catches an end at or before the start. For a range of -500 to 1000 the length is 1500,
    // written "1.500", although seek_seconds starts it at "0.000".
    if (len < 2) len = 1;
    return fmt::format("{}.{:03}", len / 1000, len % 1000);
}

Result<void> agent_resynthesize_audio(App& app, const shell::PickedFilesState& picked,
                                      const std::vector<subtitles::ResynthPiece>& pieces,
                                      const std::string& out_path) {
    if (pieces.empty()) return fail("no audio pieces to combine");
    // Checked before any work is queued, so a refused target costs no ffmpeg run.
    if (!may_write(picked, out_path)) {
        return fail(out_path +
                    " was not chosen through a save dialog, so no audio is written there.");
    }
    return wait_on_blocking_pool(
        app.runtime(), "resynth task", [pieces, out_path]() -> Result<void> {
            const auto ffmpeg = media::ffmpeg_path();
            if (!ffmpeg) return fail(kFfmpegMissingText);
            // Held until the lambda returns, because the final ffmpeg run still reads the parts
            // and the list from this folder.
            auto work = PrivateFolder::create("agent_resynth_" + new_time_id());
            if (!work) return fail("temp dir: " + work.error().text());
            std::vector<fs::path> parts;
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                const auto& p = pieces[i];
                auto input = regular_file_input(p.source_path);
                if (!input) continue;  // a missing source leaves a gap, not a failure
                // Numbered by the piece's index, so skipped pieces leave holes: with piece 1
                // missing the parts are part_0000.wav and part_0002.wav, still in order.
                const auto part = work->path() / fmt::format("part_{:04}.wav", i);
                std::vector<std::string> args = {"-y"};
                // Position matters to ffmpeg: "-ss" before "-i" seeks in the input, and "-t" after
                // it limits the length of the output.
                if (!p.whole)
                    args.insert(args.end(), {"-accurate_seek", "-ss", seek_seconds(p.start_ms)});
                args.insert(args.end(), {"-i", *input});
                if (!p.whole) args.insert(args.end(), {"-t", length_seconds(p.start_ms, p.end_ms)});
                // Every part gets the same sample rate, channel count and codec, because the
                // concat demuxer expects its files to have matching streams.
                args.insert(args.end(), {"-vn", "-ar", "44100", "-ac", "2", "-c:a", "pcm_s16le",
                                         "file:" + part.string()});
                auto run = run_ffmpeg(*ffmpeg, args);
                if (!run) return fail("ffmpeg start: " + run.error().text());
                if (run->status != 0) return fail("ffmpeg clip failed: " + to_valid_utf8(run->err));
                parts.push_back(part);
            }
            if (parts.empty()) return fail("no usable audio (source files missing)");
            std::string list;
            for (const auto& part : parts) list += concat_list_line(part);
            const auto list_path = work->path() / "list.txt";
            if (auto w = write_file_atomically(list_path, list, Durability::Plain); !w) {
                return fail("write list: " + w.error().text());
            }
            const std::string ext = extension_of(out_path).value_or("mp3");
            // "-safe 0" is needed because the list holds absolute paths, which the concat demuxer
            // refuses by default.
            std::vector<std::string> args = {"-y", "-f", "concat",          "-safe",
                                             "0",  "-i", list_path.string()};
            // The encoder follows the target's extension: WAV stays 16-bit PCM like the parts, m4a
            // and aac get AAC, and the rest use the MP3 encoder.
            if (ext == "wav") {
                args.insert(args.end(), {"-c:a", "pcm_s16le"});
            } else if (ext == "m4a" || ext == "aac") {
                args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
            } else {
                args.insert(args.end(), {"-c:a", "libmp3lame", "-q:a", "3"});
            }
            std::error_code ec;
            args.push_back("file:" + fs::absolute(out_path, ec).string());
            auto run = run_ffmpeg(*ffmpeg, args);
            if (!run) return fail("ffmpeg concat start: " + run.error().text());
            if (run->status != 0) return fail("ffmpeg concat failed: " + to_valid_utf8(run->err));
            return {};
        });
}

}  // namespace vellumora::practice
