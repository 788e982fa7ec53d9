#pragma once
// Integrated loudness (EBU R 128, in LUFS) of a media file, read from the summary that ffmpeg's
// ebur128 filter prints on standard error.

#include <optional>
#include <string>
#include <string_view>

#include "core/process.hpp"
#include "core/result.hpp"

namespace vellumora::media {

// The first line that, trimmed, begins with "I:" and ends with "LUFS" with a decimal number
// between them; none when there is no such line. Lines that carry "I:" elsewhere never count.
[[nodiscard]] std::optional<double> parse_lufs(std::string_view report);
// The last `max_bytes` bytes of `text`, moved forward to a character boundary so the tail is
// valid UTF-8 (`text` is).
[[nodiscard]] std::string text_tail(std::string_view text, std::size_t max_bytes);

// ffmpeg "-i" input "-af" "ebur128=framelog=verbose" "-f" "null" "-", tracked in `children` while
// it runs, and its summary's loudness. Errors: "ffmpeg failed to start: " and the system's text;
// "ffmpeg child handle already consumed" (stopped by the exit path); "ffmpeg wait failed: " and
// the system's text; "Could not parse LUFS from ffmpeg output.\nstderr tail: " and the last 400
// bytes of the report, whatever ffmpeg's exit status (a missing file ends so, with ffmpeg's own
// words in the tail). Blocks until ffmpeg ends.
[[nodiscard]] Result<double> measure_loudness(const std::string& ffmpeg, const std::string& input,
                                              FfmpegProcesses& children);

}  // namespace vellumora::media
