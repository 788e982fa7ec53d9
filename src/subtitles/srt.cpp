#include "subtitles/srt.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/text.hpp"
#include "media/text.hpp"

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

bool is_blank_line(std::string_view line) {
    for (char c : line) {
        if (c != ' ' && c != '\t') return false;
    }
    return true;
}

void parse_block(std::string_view block, std::vector<SrtCue>& out) {
    block = trim_ascii(block);
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (true) {
        const auto nl = block.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.push_back(block.substr(pos));
            break;
        }
        lines.push_back(block.substr(pos, nl - pos));
        pos = nl + 1;
    }
    if (lines.size() < 3) return;
    const std::string_view timing = lines[1];
    const auto sep = timing.find(" --> ");
    if (sep == std::string_view::npos) return;
    const auto start = parse_srt_time(trim_ascii(timing.substr(0, sep)));
    const auto end = parse_srt_time(trim_ascii(timing.substr(sep + 5)));
    if (!start || !end) return;
    std::string text;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (i > 2) text.push_back('\n');
        text.append(lines[i]);
    }
    std::string_view trimmed = trim_ascii(text);
    if (trimmed.empty()) return;
    out.push_back(SrtCue{std::string(trimmed), *start, *end});
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string decode_utf16(std::string_view bytes, bool little_endian) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return static_cast<char16_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units) {
                const char16_t v = unit(i + 1);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                         (static_cast<char32_t>(v) - 0xDC00));
                    ++i;
                    continue;
                }
            }
            append_utf8(out, 0xFFFD);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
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
    return *h * 3600.0 + *m * 60.0 + *s + *f / 1000.0;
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
    // A block ends at a line that is empty or holds only blanks; real files often carry
    // trailing spaces on the separating line, which must not glue two cues together.
    std::vector<SrtCue> out;
    std::size_t block_start = 0;
    std::size_t line_start = 0;
    const std::string_view all(norm);
    while (line_start <= all.size()) {
        auto nl = all.find('\n', line_start);
        const bool last = nl == std::string_view::npos;
        if (last) nl = all.size();
        const std::string_view line = all.substr(line_start, nl - line_start);
        if (line_start > block_start && is_blank_line(line)) {
            parse_block(all.substr(block_start, line_start - block_start), out);
            block_start = nl + 1;
        }
        if (last) break;
        line_start = nl + 1;
    }
    if (block_start < all.size()) parse_block(all.substr(block_start), out);
    return out;
}

Result<std::vector<SrtCue>> parse_srt_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::strerror(errno == 0 ? ENOENT : errno));
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return fail(std::strerror(errno == 0 ? EIO : errno));
    const std::string bytes = std::move(buf).str();
    if (!is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
    return parse_srt(bytes);
}

std::string decode_text_bytes(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        return to_valid_utf8(bytes.substr(3));
    }
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
        return decode_utf16(bytes.substr(2), true);
    }
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
        return decode_utf16(bytes.substr(2), false);
    }
    return to_valid_utf8(bytes);
}

}  // namespace vellumora::subtitles
