#pragma once
// Speech measures on decoded audio, and the decoding itself: mono 32-bit float samples from any
// media file through ffmpeg, the bounds of the speech in a recording (trim_silence), a coarse
// loudness envelope (envelope), the pitch track in semitones (pitch_contour), a 0-100 score of
// how alike two pitch tracks are in shape (pitch_similarity), and the mel spectrogram of a
// 16 kHz signal (mel_spectrogram).
//
// The measures are pure functions, safe from any thread; they keep no state. The decoders start
// ffmpeg and block until it ends: call them from the runtime's blocking pool. Samples that are not
// finite numbers are not guarded against: a NaN in the input makes maxima, thresholds and scores
// meaningless but never faults.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "core/result.hpp"

namespace vellumora::media {

// ---- Decoding

inline constexpr const char* kNoAudioData = "No audio data — does the video have an audio track?";
inline constexpr const char* kNoSegmentAudio = "No audio data for segment";
// The longest audio decoded for analysis: 6 hours. The samples (4 bytes each) are held in memory,
// and the spectrogram's levels beside them, so a file that decodes to more is refused rather
// than exhausting memory.
inline constexpr std::uint64_t kMaxAnalysisSeconds = 6 * 3600;

// The whole audio of `path` at `rate` samples a second, mixed to mono: ffmpeg with "-i" path
// "-ac" "1" "-ar" rate "-vn" "-loglevel" "quiet" "-flush_packets" "0" "-f" "f32le" "pipe:1"
// (standard error
// discarded; 1 to 3 trailing bytes ignored), tracked in `children` when given. Errors:
// "ffmpeg not found. Install with: brew install ffmpeg"; "Failed to run ffmpeg: " and the
// system's text; kNoAudioData when ffmpeg wrote nothing (no audio stream, a missing or unreadable
// file); "ffmpeg failed part-way through decoding (exit status N)" when it wrote something but did
// not succeed; "the audio is longer than 6 hours and is not analysed" (at once when the file's
// own duration says so, else once that much has been decoded).
[[nodiscard]] Result<std::vector<float>> decode_audio_f32(const std::string& path, int rate,
                                                          FfmpegProcesses* children = nullptr);
[[nodiscard]] Result<std::vector<float>> decode_audio_f32_8k(const std::string& path,
                                                             FfmpegProcesses* children = nullptr);
[[nodiscard]] Result<std::vector<float>> decode_audio_f32_16k(const std::string& path,
                                                              FfmpegProcesses* children = nullptr);

// The stretch from start_ms to end_ms of `path` at 8,000 samples a second: S = max(start_ms, 0)
// and D = end_ms - S (both in seconds with three decimals), ffmpeg with "-ss" S "-t" D "-i" path
// and the decoder's other arguments. A stretch that starts before the file keeps its end: -500 to
// 1,500 ms is the first 1.5 s. Errors as decode_audio_f32, plus "empty segment" when D is not
// positive (ffmpeg is not started) and kNoSegmentAudio for no output.
[[nodiscard]] Result<std::vector<float>> decode_audio_segment(const std::string& path,
                                                              std::int64_t start_ms,
                                                              std::int64_t end_ms,
                                                              FfmpegProcesses* children = nullptr);
// The ffmpeg arguments of decode_audio_segment (for a stretch that is not empty).
[[nodiscard]] std::vector<std::string> segment_decode_args(const std::string& path,
                                                           std::int64_t start_ms,
                                                           std::int64_t end_ms);

// Pairs of samples averaged: 16 kHz to 8 kHz. An odd last sample is dropped.
[[nodiscard]] std::vector<float> halve_sample_rate(std::span<const float> samples);

// ---- Speech measures (8 kHz callers: a 160-sample frame lasts 20 ms)

struct SampleRange {
    std::size_t start = 0;  // first kept sample
    std::size_t end = 0;    // one past the last kept sample
    bool operator==(const SampleRange&) const = default;
};

// The stretch that holds the speech: frames of 160 samples, loud when their RMS reaches
// max(0.04 * the loudest frame's, 0.005); kept from 4 frames before the first loud frame to 5
// frames after the last (within the whole frames; samples after the last whole frame are never
// kept). (0, n) when n < 321 or no frame is loud.
[[nodiscard]] SampleRange trim_silence(std::span<const float> samples);

// `n` buckets over the samples, each the largest magnitude in its range (every bucket at least one
// sample wide), divided by the largest bucket when that is above 1e-6. n zeros for no samples.
[[nodiscard]] std::vector<float> envelope(std::span<const float> samples, std::size_t n);

// A pitch track: one value per 10 ms frame (25 ms windows of 200 samples every 80 at 8 kHz).
// A voiced frame holds 12 * log2(f / 440), f in Hz; a frame without pitch holds exactly
// kUnvoiced. min_semi and max_semi are the voiced extremes, -12 and 12 when nothing is voiced.
inline constexpr float kUnvoiced = -1.0f;
struct PitchContour {
    std::vector<float> semitones;
    float frame_ms = 10.0f;
    float min_semi = -12.0f;
    float max_semi = 12.0f;
};

// A YIN-style detector for 8 kHz samples: pitch between 8000/133 (about 60 Hz) and 500 Hz.
// Fewer than 200 samples give an empty contour; otherwise floor((n - 200) / 80) + 1 frames.
[[nodiscard]] PitchContour pitch_contour(std::span<const float> samples);

// `n` values linearly interpolated over `values` (at least one value).
[[nodiscard]] std::vector<float> resample_contour(std::span<const float> values, std::size_t n);

// How alike two contours are in shape, a whole number from 0 to 100: their voiced values are
// resampled to 100 points, normalised, aligned by dynamic time warping within a band of 12, and
// the correlation of the aligned pairs (clamped to 0..1) is scaled to 100. 0 when either has fewer
// than 4 voiced values or is flat.
[[nodiscard]] float pitch_similarity(const PitchContour& a, const PitchContour& b);

// ---- Spectrogram (16 kHz)

// Cells frame after frame, mel_bands bytes each (band 0 lowest); frame f is the 400-sample window
// starting at sample 160 f.
struct Spectrogram {
    std::vector<std::uint8_t> cells;
    float frame_ms = 10.0f;
    std::uint32_t mel_bands = 0;
    std::uint32_t frame_count = 0;
    float max_hz = 0.0f;
};

inline constexpr std::uint32_t kMelBands = 128;
inline constexpr float kMelMaxHz = 8000.0f;

// Hann-windowed 25 ms frames every 10 ms, a 512-point forward FFT (FFTW, one plan per call), 128
// mel bands up to 8 kHz in decibels floored at -80, scaled so that -80 dB is 0 and about the 99th
// percentile of all levels is 255. Fewer than 400 samples give an empty spectrogram (0 bands, 0
// frames, max_hz 0).
[[nodiscard]] Spectrogram mel_spectrogram(std::span<const float> samples);

}  // namespace vellumora::media
