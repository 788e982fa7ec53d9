#pragma once
// The speaker's audio of one line as the bytes of a small WAV (mono, 16 kHz, 16-bit), for the
// upload of a comparison. Runs ffmpeg and touches files: call it on the blocking pool.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora::prosody {

// The ffmpeg arguments for the span: "-ss" S "-t" D "-i" media "-ac" "1" "-ar" "16000" "-vn"
// "-loglevel" "error" "-y" out, both files in media::file_arg's form, with S = max(start_ms,
// 0)/1000 and D = (end_ms - start_ms)/1000 (below 1 ms counts as 0) in three decimals. Fails with
// "empty segment" for no length.
[[nodiscard]] Result<std::vector<std::string>> reference_clip_args(const std::string& media,
                                                                   std::int64_t start_ms,
                                                                   std::int64_t end_ms,
                                                                   const std::string& out);

// Whether the bytes are a RIFF/WAVE file whose first "data" chunk holds at least one byte
// (chunks walked from offset 12, odd sizes padded).
[[nodiscard]] bool wav_has_audio(std::string_view bytes);

// The clip's bytes. Errors: "ffmpeg not found. Install with: brew install ffmpeg", "empty
// segment", "Failed to run ffmpeg: {why}", "ffmpeg failed to extract reference clip[: {stderr}]",
// "read reference clip: {why}", "reference clip is empty". The work file lies in a private
// folder of its own and is gone on every path.
[[nodiscard]] Result<std::string> extract_reference_clip(const std::string& media,
                                                         std::int64_t start_ms,
                                                         std::int64_t end_ms);

}  // namespace vellumora::prosody
