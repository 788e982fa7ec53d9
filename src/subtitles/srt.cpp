#include "subtitles/srt.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "core/process.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::subtitles {
namespace {

// The standard text-to-double reading: the whole field must be a number, no blanks around it.
std::optional<double> read_number(std::string_view field) {
    if (field.empty()) return std::nullopt;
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

bool is_blank_line(std::string_view line) { return trim_unicode(line).empty(); }

// The two times of a timing line, when it is one.
std::optional<std::pair<double, double>> timing_of(std::string_view line) {
    const auto sep = line.find(" --> ");
    if (sep == std::string_view::npos) return std::nullopt;
    const auto start = parse_srt_time(trim_unicode(line.substr(0, sep)));
    const auto end = parse_srt_time(trim_unicode(line.substr(sep + 5)));
    if (!start || !end) return std::nullopt;
    return std::pair{*start, *end};
}

bool is_cue_number(std::string_view line) {
    const std::string t = trim_unicode(line);
    if (t.empty()) return false;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

void parse_block(std::string_view raw, std::vector<SrtCue>& out) {
    const std::string block = trim_unicode(raw);
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    const std::string_view all(block);
    while (true) {
        const auto nl = all.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.push_back(all.substr(pos));
            break;
        }
        lines.push_back(all.substr(pos, nl - pos));
        pos = nl + 1;
    }
    if (lines.size() < 3) return;
    const auto times = timing_of(lines[1]);
    if (!times) return;
    std::string text;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (i > 2) text.push_back('\n');
        text.append(lines[i]);
    }
    std::string trimmed = trim_unicode(text);
    if (trimmed.empty()) return;
    out.push_back(SrtCue{std::move(trimmed), times->first, times->second});
}

}  // namespace

std::optional<double> parse_srt_time(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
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

std::vector<SrtCue> parse_srt(std::string_view text) {
    // Line ends to LF: CR LF first, then lone CR.
    std::string norm;
    norm.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            norm.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            norm.push_back(c);
        }
    }
    // A block ends at an empty line. Real files also carry trailing blanks (or a no-break space)
    // on the separating line, which must not glue two cues together; a line of white space only
    // separates when a cue starts after it, so a blank first text line stays text.
    std::vector<std::string_view> lines;
    {
        const std::string_view all(norm);
        std::size_t start = 0;
        for (;;) {
            const auto nl = all.find('\n', start);
            if (nl == std::string_view::npos) {
                lines.push_back(all.substr(start));
                break;
            }
            lines.push_back(all.substr(start, nl - start));
            start = nl + 1;
        }
    }
    auto cue_starts_at = [&](std::size_t i) {
        while (i < lines.size() && is_blank_line(lines[i])) ++i;
        if (i == lines.size()) return true;
        if (timing_of(lines[i])) return true;
        return is_cue_number(lines[i]) && i + 1 < lines.size() && timing_of(lines[i + 1]);
    };
    std::vector<SrtCue> out;
    std::string block;
    bool open = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const bool separator =
            line.empty() || (is_blank_line(line) && open && cue_starts_at(i + 1));
        if (separator) {
            if (open) parse_block(block, out);
            block.clear();
            open = false;
            continue;
        }
        if (open) block.push_back('\n');
        block.append(line);
        open = true;
    }
    if (open) parse_block(block, out);
    return out;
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
    // Without a byte-order mark the bytes must be UTF-8: a file in a legacy encoding would
    // otherwise come through as replacement characters and be stored over the item's cues.
    if (!has_byte_order_mark(bytes) && !is_valid_utf8(bytes)) {
        return fail(fmt::format("read {}: {}", path, kNotUtf8));
    }
    return decode_text_bytes(bytes);
}

Result<std::vector<SrtCue>> parse_srt_file(const std::string& path) {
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
