#include "subtitles/srt.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/unique_fd.hpp"

namespace vellumora::subtitles {
namespace {

// The standard text-to-double reading: the whole field must be a number, no blanks around it.
std::optional<double> read_number(std::string_view field) {
    if (field.empty()) return std::nullopt;
    // Most fields are a few digits: their value is exact in a double, as from_chars gives it.
    if (field.size() <= 15 &&
        std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::int64_t v = 0;
        for (char c : field) v = v * 10 + (c - '0');
        return static_cast<double>(v);
    }
    if (is_ascii_space(field.front()) || is_ascii_space(field.back())) return std::nullopt;
    // from_chars refuses a leading "+", which the standard conversion accepts.
    if (field.front() == '+') {
        field.remove_prefix(1);
        if (field.empty() || field.front() == '+' || field.front() == '-') return std::nullopt;
    }
    double v = 0;
    const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec != std::errc() || ptr != field.data() + field.size()) return std::nullopt;
    return v;
}

// `s` as trim_unicode gives it, copied into `keep` only when there is white space to cut: the
// lines and blocks of a file seldom have any.
std::string_view trimmed(std::string_view s, std::string& keep) {
    if (!has_edge_space(s)) return s;
    keep = trim_unicode(s);
    return keep;
}

bool is_blank_line(std::string_view line) {
    return line.empty() || (has_edge_space(line) && trim_unicode(line).empty());
}

// The two times of a timing line, when it is one: what follows the end time (position hints
// such as "X1:10 X2:50") is ignored.
std::optional<std::pair<double, double>> timing_of(std::string_view line) {
    const auto sep = line.find(" --> ");
    if (sep == std::string_view::npos) return std::nullopt;
    std::string keep;
    const auto start = parse_srt_time(trimmed(line.substr(0, sep), keep));
    if (!start) return std::nullopt;
    std::string_view after = trimmed(line.substr(sep + 5), keep);
    if (const auto blank = after.find_first_of(" \t"); blank != std::string_view::npos) {
        after = after.substr(0, blank);
    }
    const auto end = parse_srt_time(after);
    if (!end) return std::nullopt;
    return std::pair{*start, *end};
}

bool is_cue_number(std::string_view line) {
    std::string keep;
    const std::string_view t = trimmed(line, keep);
    if (t.empty()) return false;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Where the cue texts go: back into the text being parsed, from its start. A block's text is
// never longer than the bytes the block came from, and those were read before it is written, so
// the writing never overtakes the reading.
struct CueWriter {
    char* base;
    std::size_t used = 0;
    std::vector<SrtCue>& out;

    void add(std::string_view text, double start, double end) {
        char* at = base + used;
        std::memmove(at, text.data(), text.size());
        used += text.size();
        out.push_back(SrtCue{std::string_view(at, text.size()), start, end});
    }
};

// A block's lines joined by "\n": its number (which may be missing), its timing line, then the
// text. Whether it gave a cue.
bool parse_block(std::string_view raw, CueWriter& out) {
    std::string keep_block, keep_text;
    const std::string_view block = trimmed(raw, keep_block);
    const auto first_end = block.find('\n');
    if (first_end == std::string_view::npos) return false;
    auto times = timing_of(block.substr(0, first_end));
    std::size_t text_from = first_end + 1;
    if (!times) {
        const auto timing_end = block.find('\n', first_end + 1);
        if (timing_end == std::string_view::npos) return false;
        times = timing_of(block.substr(first_end + 1, timing_end - first_end - 1));
        if (!times) return false;
        text_from = timing_end + 1;
    }
    const std::string_view text = trimmed(block.substr(text_from), keep_text);
    if (text.empty()) return false;
    out.add(text, times->first, times->second);
    return true;
}

// What a skipped block is shown by: its first line that is more than a cue number (the number
// itself when there is no other), trimmed and cut to kSkippedLineBytes.
std::string skipped_line_of(std::string_view raw) {
    std::string keep;
    const std::string_view block = trimmed(raw, keep);
    std::string_view first;
    std::size_t pos = 0;
    while (pos <= block.size()) {
        const auto nl = std::min(block.find('\n', pos), block.size());
        const std::string_view line = block.substr(pos, nl - pos);
        if (first.empty()) first = line;
        if (!is_cue_number(line) && !is_blank_line(line)) {
            first = line;
            break;
        }
        pos = nl + 1;
    }
    return std::string(utf8_prefix(trim_unicode(first), kSkippedLineBytes));
}

// The lines of a text in order, ended by CR LF, a lone CR or LF; after the last line end comes
// one more (maybe empty) line. Read in place: a line is a view of the text.
class Lines {
  public:
    explicit Lines(std::string_view text) : text(text) {}

    // The next line, none after the last.
    std::optional<std::string_view> next() {
        if (pos > text.size()) return std::nullopt;
        const char* base = text.data();
        const std::size_t rest = text.size() - pos;
        const void* lf = std::memchr(base + pos, '\n', rest);
        const std::size_t lf_at = lf ? static_cast<const char*>(lf) - base : text.size();
        const void* cr = std::memchr(base + pos, '\r', lf_at - pos);
        const std::size_t end = cr ? static_cast<const char*>(cr) - base : lf_at;
        const std::string_view line = text.substr(pos, end - pos);
        if (end == text.size()) {
            pos = text.size() + 1;
        } else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
            pos = end + 2;
        } else {
            pos = end + 1;
        }
        return line;
    }
    // Where the next line starts (past the end after the last).
    [[nodiscard]] std::size_t position() const { return pos; }

  private:
    std::string_view text;
    std::size_t pos = 0;
};

// About the number of cues of a text, to size the list once: its timing arrows, but no more than
// the shortest cue block (24 bytes) allows, so a text of arrows alone reserves little.
std::size_t expected_cues(std::string_view text) {
    // Each ">" after "--" is one arrow: a byte search for ">" is quicker than one for the three.
    std::size_t n = 0;
    const char* begin = text.data();
    const char* p = begin;
    const char* end = begin + text.size();
    while (p < end) {
        const auto* hit = static_cast<const char*>(std::memchr(p, '>', end - p));
        if (!hit) break;
        if (hit - begin >= 2 && hit[-1] == '-' && hit[-2] == '-') ++n;
        p = hit + 1;
    }
    return std::min(n, text.size() / 24);
}

// decode_text_bytes over bytes read from a file whose text without a byte-order mark the caller
// has already found to be UTF-8: such bytes, and UTF-8 after its mark, come back as they are
// (the mark cut off), without a second copy of the text.
std::string decode_checked_bytes(std::string bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        if (!is_valid_utf8(std::string_view(bytes).substr(3))) {
            return to_valid_utf8(std::string_view(bytes).substr(3));
        }
        bytes.erase(0, 3);
        return bytes;
    }
    if (has_byte_order_mark(bytes)) return decode_text_bytes(bytes);
    return bytes;
}

}  // namespace

std::optional<double> parse_srt_time(std::string_view text) {
    // Nearly every time is written "HH:MM:SS,mmm": read its digits at their places, to the same
    // sum as below.
    if (text.size() == 12 && text[2] == ':' && text[5] == ':' &&
        (text[8] == ',' || text[8] == '.')) {
        int d[9];
        int k = 0;
        for (const std::size_t at : {0, 1, 3, 4, 6, 7, 9, 10, 11}) {
            const char c = text[at];
            if (c < '0' || c > '9') break;
            d[k++] = c - '0';
        }
        if (k == 9) {
            const double h = d[0] * 10 + d[1], m = d[2] * 10 + d[3], s = d[4] * 10 + d[5];
            const double f = d[6] * 100 + d[7] * 10 + d[8];
            return h * 3600.0 + m * 60.0 + s + f / 1000.0;
        }
    }
    // The milliseconds follow a comma, or a full stop after the last colon.
    auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        comma = text.find('.', colon + 1);
        if (comma == std::string_view::npos) return std::nullopt;
    }
    const std::string_view hms = text.substr(0, comma);
    const std::string_view ms = text.substr(comma + 1);
    const auto c1 = hms.find(':');
    if (c1 == std::string_view::npos) return std::nullopt;
    const auto c2 = hms.find(':', c1 + 1);
    if (c2 == std::string_view::npos || hms.find(':', c2 + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const auto h = read_number(hms.substr(0, c1));
    const auto m = read_number(hms.substr(c1 + 1, c2 - c1 - 1));
    const auto s = read_number(hms.substr(c2 + 1));
    const auto f = read_number(ms);
    if (!h || !m || !s || !f) return std::nullopt;
    const double t = *h * 3600.0 + *m * 60.0 + *s + *f / 1000.0;
    if (!std::isfinite(t)) return std::nullopt;
    return t;
}

SrtCues parse_srt(std::string owned) {
    // A block ends at an empty line. Real files also carry trailing blanks (or a no-break space)
    // on the separating line, which must not glue two cues together; a line of white space only
    // separates when a cue starts after it, so a blank first text line stays text.
    //
    // Whether a cue starts after a run of white-space lines is the same from every line of the
    // run, so it is worked out once per run: a file of nothing but blank lines stays linear.
    std::size_t run_from = 1, run_to = 0;  // the run's first line and the line after it
    bool run_starts_cue = false;
    auto cue_starts_at = [&](Lines ahead) {
        const std::size_t from = ahead.position();
        if (from >= run_from && from <= run_to) return run_starts_cue;
        std::size_t at = from;
        std::optional<std::string_view> line;
        while ((line = ahead.next()) && is_blank_line(*line)) at = ahead.position();
        bool starts = true;
        if (line) {
            starts = timing_of(*line).has_value();
            if (!starts && is_cue_number(*line)) {
                const auto timing = ahead.next();
                starts = timing && timing_of(*timing).has_value();
            }
        }
        run_from = from;
        run_to = at;
        run_starts_cue = starts;
        return starts;
    };
    SrtCues result;
    result.buffer = std::make_unique<std::string>(std::move(owned));
    const std::string_view text = *result.buffer;
    std::vector<SrtCue>& out = result.cues;
    out.reserve(expected_cues(text));
    CueWriter writer{result.buffer->data(), 0, out};
    std::string block;
    bool open = false;
    auto end_block = [&] {
        if (parse_block(block, writer) || is_blank_line(block)) return;
        if (result.skipped_blocks++ == 0) result.first_skipped = skipped_line_of(block);
    };
    Lines lines(text);
    while (const auto line = lines.next()) {
        const bool separator =
            line->empty() || (open && is_blank_line(*line) && cue_starts_at(lines));
        if (separator) {
            if (open) end_block();
            block.clear();
            open = false;
            continue;
        }
        if (open) block.push_back('\n');
        block.append(*line);
        open = true;
    }
    if (open) end_block();
    if (out.capacity() > 2 * out.size() + 16) out.shrink_to_fit();
    return result;
}

Result<std::string> read_subtitle_text(const std::string& path) {
    auto read_failed = [&](int err) {
        return fail(fmt::format("read {}: {}", path,
                                std::error_code(err, std::generic_category()).message()));
    };
    // Non-blocking, so that opening a pipe returns at once instead of waiting for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return read_failed(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return read_failed(errno);
    if (S_ISDIR(st.st_mode)) return read_failed(EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(fmt::format("read {}: not a regular file", path));
    auto too_large = [&](std::uintmax_t size) {
        return fail(fmt::format("{} is too large ({} MB, max {} MB).", path, size / (1024 * 1024),
                                kMaxSubtitleFileBytes / (1024 * 1024)));
    };
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    if (size > kMaxSubtitleFileBytes) return too_large(size);
    // The file may grow while it is read: never more than the cap and one byte.
    std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > kMaxSubtitleFileBytes) return too_large(bytes.size());
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, kMaxSubtitleFileBytes + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return read_failed(errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    // Unless a UTF-16 mark says otherwise the bytes must be UTF-8, a UTF-8 mark included, and
    // behind a UTF-16 mark they must be whole, paired UTF-16: a file in another encoding, or one
    // cut short, would otherwise come through as replacement characters (or lose its last byte)
    // and be stored over the item's cues.
    const bool little = bytes.starts_with("\xFF\xFE");
    const bool utf16 = little || bytes.starts_with("\xFE\xFF");
    if (utf16 && !is_valid_utf16(std::string_view(bytes).substr(2), little)) {
        return fail(fmt::format("read {}: {}", path, kNotUtf16));
    }
    if (!utf16 && !is_valid_utf8(bytes)) {
        return fail(fmt::format("read {}: {}", path, kNotUtf8));
    }
    return decode_checked_bytes(std::move(bytes));
}

Result<SrtCues> parse_srt_file(const std::string& path) {
    return parse_srt(TRY(read_subtitle_text(path)));
}

bool has_byte_order_mark(std::string_view bytes) {
    return bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
           bytes.starts_with("\xFE\xFF");
}

std::string decode_text_bytes(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        return to_valid_utf8(bytes.substr(3));
    }
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
        return utf16_to_utf8(bytes.substr(2), true);
    }
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
        return utf16_to_utf8(bytes.substr(2), false);
    }
    return to_valid_utf8(bytes);
}

}  // namespace vellumora::subtitles
