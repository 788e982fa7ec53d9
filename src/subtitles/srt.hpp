#pragma once
// The SRT subtitle reader and the byte-order-mark aware decoding of text files. Pure functions
// except read_subtitle_text and parse_srt_file, which read a file; all are safe from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora::subtitles {

struct SrtCue {
    std::string_view text;  // the cue's lines joined by "\n"; a view into its SrtCues
    double start = 0;       // seconds
    double end = 0;         // seconds
};

// The cues of one text in file order. Their texts are views into one buffer the list owns (the
// text it was parsed from, rewritten in place), so a cue costs no allocation of its own; they
// stay valid while the list lives, also when it is moved. Move-only.
class SrtCues {
  public:
    using const_iterator = std::vector<SrtCue>::const_iterator;

    SrtCues() = default;
    SrtCues(SrtCues&&) noexcept = default;
    SrtCues& operator=(SrtCues&&) noexcept = default;
    SrtCues(const SrtCues&) = delete;
    SrtCues& operator=(const SrtCues&) = delete;

    [[nodiscard]] std::size_t size() const { return cues.size(); }
    [[nodiscard]] bool empty() const { return cues.empty(); }
    [[nodiscard]] const SrtCue& operator[](std::size_t i) const { return cues[i]; }
    [[nodiscard]] const_iterator begin() const { return cues.begin(); }
    [[nodiscard]] const_iterator end() const { return cues.end(); }

    // The blocks that held text but gave no cue, and the first line of the first of them
    // (trimmed, at most kSkippedLineBytes bytes, cut at a character's edge).
    [[nodiscard]] std::size_t skipped() const { return skipped_blocks; }
    [[nodiscard]] const std::string& first_skipped_line() const { return first_skipped; }

  private:
    friend SrtCues parse_srt(std::string text);
    std::unique_ptr<std::string> buffer;  // on the heap of its own, so a move keeps the views
    std::vector<SrtCue> cues;
    std::size_t skipped_blocks = 0;
    std::string first_skipped;
};

// How much of a skipped block's first line SrtCues keeps.
inline constexpr std::size_t kSkippedLineBytes = 200;

// The largest subtitle file that is read: 16 MiB (a file of exactly this size is read).
inline constexpr std::uintmax_t kMaxSubtitleFileBytes = 16u * 1024u * 1024u;

// The cues of an SRT text in file order. Never fails: blocks that do not parse are skipped and
// counted, among them blocks whose times are not finite numbers. A block is its cue number (which
// may be missing: a block may start with its timing line), its timing line (a start time,
// " --> ", an end time, and after the end time anything, such as position hints, which is
// ignored) and its text lines. A block ends at an empty line, and at a line holding only white
// space (any Unicode white space) that is followed by a timing line or by a cue number and a
// timing line; any other such line (a blank first text line) is text. The text is taken over and
// its bytes reused for the cue texts.
[[nodiscard]] SrtCues parse_srt(std::string text);
// "HH:MM:SS,mmm" or "HH:MM:SS.mmm" in seconds; none for any other form and for a time that is
// not finite ("nan", "inf", or too large). The millisecond field is taken at face value: ",5" is
// 5 ms.
[[nodiscard]] std::optional<double> parse_srt_time(std::string_view text);
// What read_subtitle_text says of a file without a UTF-16 byte-order mark that is not UTF-8.
inline constexpr std::string_view kNotUtf8 =
    "the file is not UTF-8 text (save it as UTF-8 and try again)";
// What read_subtitle_text says of a file with a UTF-16 byte-order mark whose bytes after it are
// not UTF-16: an odd number of them, or a surrogate without its partner.
inline constexpr std::string_view kNotUtf16 =
    "the file is not UTF-16 text (save it as UTF-8 and try again)";

// The text of a subtitle file, decoded with decode_text_bytes. Only a regular file of at most
// kMaxSubtitleFileBytes is read, and opening never waits (a pipe is refused, not read). A file
// with a UTF-16 byte-order mark must be valid UTF-16 after it (whole code units, every surrogate
// paired) and is decoded by it; any other, a UTF-8 mark included, must be valid UTF-8 (a Latin-1
// or Windows-1252 file is refused, not read as replacement characters). Fails with
// "read {path}: {system error}" ("Is a directory" for a folder, "not a regular file" for a device
// or a pipe), "read {path}: {kNotUtf8}", "read {path}: {kNotUtf16}" or "{path} is too large ({n}
// MB, max 16 MB)." ({n} = size in whole MiB, rounded down); {path} is the text the caller gave.
[[nodiscard]] Result<std::string> read_subtitle_text(const std::string& path);
// read_subtitle_text, then parse_srt; fails with read_subtitle_text's texts.
[[nodiscard]] Result<SrtCues> parse_srt_file(const std::string& path);

// Whether the bytes begin with the UTF-8, UTF-16 LE or UTF-16 BE byte-order mark.
[[nodiscard]] bool has_byte_order_mark(std::string_view bytes);
// Text from file bytes by their byte-order mark: UTF-8 after EF BB BF, UTF-16 LE after FF FE,
// UTF-16 BE after FE FF, UTF-8 otherwise. Invalid sequences and unpaired surrogates become
// U+FFFD; a final odd byte of UTF-16 is dropped; the mark is never part of the result.
[[nodiscard]] std::string decode_text_bytes(std::string_view bytes);

}  // namespace vellumora::subtitles
