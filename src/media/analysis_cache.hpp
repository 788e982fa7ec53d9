#pragma once
// The two analysis files of a library item, kept in its media cache folder and computed together
// from one 16 kHz decode of its audio: the pitch contour ("pitch.bin") and the mel spectrogram
// ("spec.bin"), and the raw byte answers built from them.
//
// Files, little-endian, 24-byte headers:
//   pitch.bin  "ZPIT", version 2, frame_ms (f32), min_semi (f32), max_semi (f32), count (u32),
//              then count f32 semitone values
//   spec.bin   "XPSP", version 3, frame_ms (f32), mel_bands (u32), frame_count (u32),
//              max_hz (f32), then mel_bands * frame_count bytes, frame after frame
// Answers: pitch = frame_ms, min_semi, max_semi (f32), count (u32), the values; spectrogram =
// frame_ms (f32), bands (u32), frames (u32), max_hz (f32), number of bytes (u32), the cells.
//
// Everything here blocks (files, ffmpeg, the analyses): call it from the runtime's blocking pool.
// Files are written under temporary names of their own and renamed into place, so readers only
// ever see complete files and two builders never share a temporary file.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/process.hpp"
#include "core/result.hpp"
#include "media/audio_analysis.hpp"

namespace vellumora::media {

inline constexpr const char* kPitchCacheName = "pitch.bin";
inline constexpr const char* kSpecCacheName = "spec.bin";
inline constexpr std::uint32_t kPitchCacheVersion = 2;
inline constexpr std::uint32_t kSpecCacheVersion = 3;

struct AnalysisCachePaths {
    std::filesystem::path pitch;
    std::filesystem::path spec;
};

// "pitch.bin" and "spec.bin" in the item's media cache folder, created with its parents
// ("create cache dir: " and the system's text on failure).
[[nodiscard]] Result<AnalysisCachePaths> analysis_cache_paths(std::int64_t video_id);

// True only when the file opens and its first 8 bytes are the magic and version. Never fail.
[[nodiscard]] bool pitch_cache_valid(const std::filesystem::path& path);
[[nodiscard]] bool spectrogram_cache_valid(const std::filesystem::path& path);

// The files' bytes, and writing them ("analysis cache io: " and the system's text).
[[nodiscard]] std::string encode_pitch_cache(const PitchContour& contour);
[[nodiscard]] std::string encode_spectrogram_cache(const Spectrogram& spectrogram);
[[nodiscard]] Result<void> write_pitch_cache(const std::filesystem::path& path,
                                             const PitchContour& contour);
[[nodiscard]] Result<void> write_spectrogram_cache(const std::filesystem::path& path,
                                                   const Spectrogram& spectrogram);

// Reading: "pitch cache: bad magic", "pitch cache: unsupported version N" (and the same with
// "spec cache: "), "analysis cache io: " and the system's text; a file that ends before its
// values do gives "analysis cache io: failed to fill whole buffer", found before anything is
// allocated for the values.
[[nodiscard]] Result<PitchContour> read_pitch_cache(const std::filesystem::path& path);
[[nodiscard]] Result<Spectrogram> read_spectrogram_cache(const std::filesystem::path& path);

// The answers from records, and straight from the files into their final buffers.
[[nodiscard]] std::string encode_pitch_contour(const PitchContour& contour);
[[nodiscard]] std::string encode_spectrogram(const Spectrogram& spectrogram);
[[nodiscard]] Result<std::string> read_pitch_reply(const std::filesystem::path& path);
[[nodiscard]] Result<std::string> read_spectrogram_reply(const std::filesystem::path& path);

// Which files to compute even when they pass the validity check.
struct AnalysisRebuild {
    bool pitch = false;
    bool spec = false;
};

// Returns at once when both files are valid (and none is to be rebuilt); otherwise decodes the
// media once at 16 kHz (decode_audio_f32_16k's errors; the child tracked in `children`) and
// writes only the missing ones: the pitch contour of the audio halved to 8 kHz, then the mel
// spectrogram. A fault inside the computation gives "analysis build task: " and its text.
[[nodiscard]] Result<void> ensure_analysis_cache(const AnalysisCachePaths& paths,
                                                 const std::string& media_path,
                                                 FfmpegProcesses* children,
                                                 AnalysisRebuild rebuild = {});

// What get_pitch_contour and get_spectrogram answer: ensure_analysis_cache, then the file read
// into its answer; when the file passed the validity check but cannot be read (cut short), it is
// computed again once and read again. A fault while loading gives "pitch load task: " or "spec
// load task: " and its text.
[[nodiscard]] Result<std::string> pitch_reply(const AnalysisCachePaths& paths,
                                              const std::string& media_path,
                                              FfmpegProcesses* children);
[[nodiscard]] Result<std::string> spectrogram_reply(const AnalysisCachePaths& paths,
                                                    const std::string& media_path,
                                                    FfmpegProcesses* children);

}  // namespace vellumora::media
