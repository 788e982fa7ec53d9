#pragma once
// Waveform peak files ("waveform.pek" in an item's media cache folder): the item's audio decoded
// once to 16 kHz mono 16-bit samples and reduced to a pyramid of four levels of minimum/maximum
// pairs (32, 128, 512 and 2,048 samples a pair); every later request reads one level back.
//
// File layout, little-endian: a 36-byte header ("QPEK", version 2, sample rate 16000, base
// samples per peak 32, 4 levels, duration in ms = floor(N * 1000 / 16000), N = samples), then
// the levels, level 0 first. Level i has ceil(N / (32 * 4^i)) peaks, each two floats (minimum,
// maximum); values are scaled so that the largest magnitude of level 0 is 1.0.
//
// The waveform answer (encode_peaks), little-endian: duration ms (u64), samples per peak of the
// level sent (u32), samples per peak of level 0 (u32), number of peaks (u32), 0 (u32), then the
// level's floats.
//
// Building decodes with ffmpeg, streamed, so memory stays at the pyramid (about 0.33 bytes a
// sample); audio longer than kMaxPeakSeconds is refused. Everything that touches files or runs
// ffmpeg blocks: call it from the runtime's blocking pool. Safe from any thread; the file is
// written under a temporary name of its own and renamed into place, so a reader never sees half
// of one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "core/result.hpp"

namespace vellumora::media {

inline constexpr char kPeakMagic[4] = {'Q', 'P', 'E', 'K'};
inline constexpr std::uint32_t kPeakVersion = 2;
inline constexpr std::uint32_t kPeakSampleRate = 16000;
inline constexpr std::uint32_t kPeakBaseSamplesPerPeak = 32;
inline constexpr std::uint32_t kPeakLevelCount = 4;
inline constexpr std::size_t kPeakHeaderBytes = 36;
inline constexpr std::size_t kPeakReplyHeaderBytes = 24;
// The overview answers the coarsest level with at least this many peaks.
inline constexpr std::uint64_t kOverviewMinPeaks = 50000;
// The longest audio a peak file is made for: 24 hours (1,382,400,000 samples, a pyramid of about
// 460 MB). A file that decodes to more is refused rather than exhausting memory.
inline constexpr std::uint64_t kMaxPeakSeconds = 24 * 3600;

inline constexpr const char* kPeakFileName = "waveform.pek";
inline constexpr const char* kNoFfmpegForAnalysis =
    "ffmpeg not found. Install with: brew install ffmpeg";
inline constexpr const char* kNoPcm = "ffmpeg produced no PCM (no audio track?)";
inline constexpr const char* kEmptyPcm = "decoded PCM is empty";

struct PeakHeader {
    std::uint64_t duration_ms = 0;
    std::uint64_t total_samples = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t base_samples_per_peak = 0;
    std::uint32_t level_count = 0;
};

// One level as read: 2 floats a peak, in file order, and its samples per peak.
struct PeakLevel {
    std::vector<float> values;
    std::uint32_t samples_per_peak = 0;
};

// The pyramid in memory, before it is written.
struct PeakPyramid {
    PeakHeader header;
    std::vector<std::vector<float>> levels;  // kPeakLevelCount levels, each min/max pairs
};

// Reduces decoded samples to a pyramid as they arrive. Feed it with add(), then finish().
class PeakBuilder {
  public:
    void add(std::span<const std::int16_t> samples);
    [[nodiscard]] std::uint64_t samples() const { return total; }
    // Levels 1 to 3 from level 0, then every value scaled by 1/M, M the largest magnitude of
    // level 0 (no scaling when M is 0).
    [[nodiscard]] PeakPyramid finish() &&;

  private:
    std::vector<float> level0;
    std::int16_t block_min = 0;
    std::int16_t block_max = 0;
    std::uint32_t in_block = 0;
    std::uint64_t total = 0;
};

// The whole file's bytes for `pyramid`: the header, then the levels.
[[nodiscard]] std::string encode_peak_file(const PeakPyramid& pyramid);

// "waveform.pek" in the item's media cache folder, created with its parents ("create cache dir:
// " and the system's text on failure).
[[nodiscard]] Result<std::filesystem::path> peak_file_path(std::int64_t video_id);

// True only when the file opens and its first 8 bytes are "QPEK" and version 2. Never fails.
[[nodiscard]] bool peak_file_valid(const std::filesystem::path& path);

// Decodes `media_path` with `ffmpeg` ("-i" media "-ac" "1" "-ar" "16000" "-vn" "-loglevel"
// "quiet" "-flush_packets" "0" "-f" "s16le" "pipe:1", standard error discarded; the child is
// tracked in `children` when given) and writes the peak file. Errors: "ffmpeg spawn: " and the
// system's text; kNoPcm when ffmpeg wrote nothing (no audio, or no readable file); kEmptyPcm when
// it wrote less than one sample; "ffmpeg failed part-way through decoding (exit status N)" when it
// wrote something but did not succeed, so a decode that stopped early is never kept; "the audio is
// longer than 24 hours; no waveform is made for it"; "create cache dir: " and "peak file io: " with
// the system's text. A failure leaves an older file at `peak_path` as it was.
[[nodiscard]] Result<PeakHeader> build_peak_file(const std::string& ffmpeg,
                                                 const std::string& media_path,
                                                 const std::filesystem::path& peak_path,
                                                 FfmpegProcesses* children);

// Returns at once when peak_file_valid(peak_path); otherwise finds ffmpeg (kNoFfmpegForAnalysis
// when there is none) and builds the file.
[[nodiscard]] Result<void> ensure_peak_file(const std::filesystem::path& peak_path,
                                            const std::string& media_path,
                                            FfmpegProcesses* children);

// The 36-byte header: "peak file: bad magic", "peak file: unsupported version N", "peak file: bad
// header" for a base of 0 or levels whose samples per peak do not fit 32 bits, "peak file io: "
// and the system's text (a short file: "failed to fill whole buffer").
[[nodiscard]] Result<PeakHeader> read_peak_header(const std::filesystem::path& path);
// One level: "peak file: level L out of range (have N)" for a level not below the header's
// count, "peak file io: failed to fill whole buffer" when the file ends before the level does.
[[nodiscard]] Result<PeakLevel> read_peak_file(const std::filesystem::path& path,
                                               std::uint32_t level);

// base_samples_per_peak * 4^level (in 32 bits; read_peak_header refuses headers that overflow).
[[nodiscard]] std::uint32_t samples_per_peak(const PeakHeader& header, std::uint32_t level);
// ceil(total_samples / samples_per_peak(level)).
[[nodiscard]] std::uint64_t peak_count(const PeakHeader& header, std::uint32_t level);
// The coarsest level with at least kOverviewMinPeaks peaks; level 0 when none has.
[[nodiscard]] std::uint32_t overview_peak_level(const PeakHeader& header);
// The level with the largest samples per peak not above `target`; level 0 when even level 0's is.
[[nodiscard]] std::uint32_t level_for_samples_per_peak(const PeakHeader& header,
                                                       std::uint32_t target);

// The waveform answer from its fields and a level's floats.
[[nodiscard]] std::string encode_peaks(std::uint64_t duration_ms,
                                       std::uint32_t level_samples_per_peak,
                                       std::uint32_t base_samples_per_peak,
                                       std::span<const float> values);

// How a waveform request picks its level.
struct LevelChoice {
    enum class Rule { Overview, Target } rule = Rule::Overview;
    std::uint32_t target = 0;  // samples per peak, for Rule::Target
};
// A waveform answer read straight from the file into its final buffer: the header, the chosen
// level (read_peak_file's errors) and the answer's bytes.
struct WaveformReply {
    PeakHeader header;
    std::string bytes;
};
[[nodiscard]] Result<WaveformReply> read_waveform_reply(const std::filesystem::path& path,
                                                        LevelChoice choice);

// What the waveform commands answer: ensure_peak_file, then read_waveform_reply; when the file
// passed the validity check but cannot be read (cut short, damaged header), it is built again
// once and read again.
[[nodiscard]] Result<WaveformReply> waveform_reply(const std::filesystem::path& peak_path,
                                                   const std::string& media_path,
                                                   LevelChoice choice, FfmpegProcesses* children);

}  // namespace vellumora::media
