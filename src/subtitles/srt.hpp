#pragma once
// The SRT subtitle reader and the byte-order-mark aware decoding of text files. Pure functions
// except parse_srt_file, which reads a file; all are safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora::subtitles {

struct SrtCue {
    std::string text;  // the cue's lines joined by "\n"
    double start = 0;  // seconds
    double end = 0;    // seconds
};

// The cues of an SRT text in file order. Never fails: blocks that do not parse are skipped.
// Blocks end at an empty line or at a line holding only blanks (spaces and tabs).
[[nodiscard]] std::vector<SrtCue> parse_srt(std::string_view text);
// "HH:MM:SS,mmm" in seconds; none for any other form (a full stop before the milliseconds
// included). The millisecond field is taken at face value: ",5" is 5 ms.
[[nodiscard]] std::optional<double> parse_srt_time(std::string_view text);
// Reads a whole file as UTF-8 and parses it. Fails with the read error's text: the system's
// message for a missing or unreadable file, "stream did not contain valid UTF-8" for other bytes.
[[nodiscard]] Result<std::vector<SrtCue>> parse_srt_file(const std::string& path);

// Text from file bytes by their byte-order mark: UTF-8 after EF BB BF, UTF-16 LE after FF FE,
// UTF-16 BE after FE FF, UTF-8 otherwise. Invalid sequences and unpaired surrogates become
// U+FFFD; a final odd byte of UTF-16 is dropped; the mark is never part of the result.
[[nodiscard]] std::string decode_text_bytes(std::string_view bytes);

}  // namespace vellumora::subtitles
