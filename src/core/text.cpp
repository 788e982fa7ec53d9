/*
 * Validates, repairs, trims and quotes UTF-8 held in byte strings. utf8_sequence_length is the one
 * judge of what is well formed: the validity check, the repair, the decoder and the Unicode
 * trimming all step through text by its answer. The trimming functions and utf8_prefix return
 * views into the caller's bytes, while the repairing, quoting and lower-casing ones build new
 * strings.
 */
#include "core/text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

namespace vellumora {

// The lead byte fixes how many bytes must follow and the range of the first of them; later ones
// may be anything from 80 to BF. i must be below s.size(). For E2 82 41 two bytes are needed, 82
// fits and 41 does not, so the result is 0 and maximal is 2: the caller skips E2 82 and resumes at
// 41.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i, std::size_t& maximal) {
    auto c = static_cast<unsigned char>(s[i]);
    maximal = 1;
    if (c < 0x80) return 1;
    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c == 0xE0) {
        need = 2;
        // After E0 a second byte below A0 would spell a value under U+0800, an overlong form.
        lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        need = 2;
    } else if (c == 0xED) {
        need = 2;
        // After ED a second byte above 9F would spell a surrogate, U+D800 to U+DFFF.
        hi = 0x9F;
    } else if (c == 0xF0) {
        need = 3;
        // Below 90 the value would be under U+10000, again overlong.
        lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        need = 3;
    } else if (c == 0xF4) {
        need = 3;
        // Above 8F the value would pass U+10FFFF.
        hi = 0x8F;
    } else {
        // Continuation bytes, C0, C1 and F5 to FF start no sequence; maximal stays 1.
        return 0;
    }
    std::size_t got = 0;
    // The size test also ends a sequence cut off by the end of the text, which then counts as
    // ill-formed.
    while (got < need && i + 1 + got < s.size()) {
        auto d = static_cast<unsigned char>(s[i + 1 + got]);
        bool ok = got == 0 ? (d >= lo && d <= hi) : (d >= 0x80 && d <= 0xBF);
        if (!ok) break;
        ++got;
    }
    if (got == need) return need + 1;
    maximal = got + 1;
    return 0;
}

// On ill-formed input len is 0 and so is the result; only len tells this from a real U+0000. For
// E2 82 AC the lead gives 2, the next byte 0x82 and the last 0x20AC.
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& len) {
    std::size_t maximal = 0;
    len = utf8_sequence_length(s, i, maximal);
    if (len == 0) return 0;
    const auto b0 = static_cast<unsigned char>(s[i]);
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    return cp;
}

namespace {

// Where the first ill-formed sequence of `s` starts (its size when there is none). Runs of ASCII
// are passed eight bytes at a time: most text is mostly ASCII.
std::size_t valid_utf8_prefix(std::string_view s) {
    const char* data = s.data();
    const std::size_t size = s.size();
    std::size_t maximal = 0;
    std::size_t i = 0;
    while (i < size) {
        while (i + 8 <= size) {
            // memcpy reads the word at any alignment. The mask tests the top bit of each byte, so
            // byte order does not matter.
            std::uint64_t word = 0;
            std::memcpy(&word, data + i, 8);
            if ((word & 0x8080808080808080ull) != 0) break;
            i += 8;
        }
        // The eight-byte steps may have used up the text exactly, and data[i] would then lie past
        // its end.
        if (i >= size) break;
        if (static_cast<unsigned char>(data[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = utf8_sequence_length(s, i, maximal);
        if (n == 0) return i;
        i += n;
    }
    return size;
}

}  // namespace

bool is_valid_utf8(std::string_view s) { return valid_utf8_prefix(s) == s.size(); }

std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    // s is longer than max_bytes here, so s[end] exists. With "a€" (61 E2 82 AC) and a limit of 3,
    // end goes back from 3 to 1 and only "a" remains.
    std::size_t end = max_bytes;
    // Back over continuation bytes to the start of the sequence that would be cut.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

std::string to_valid_utf8(std::string_view s) {
    std::size_t i = valid_utf8_prefix(s);
    if (i == s.size()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    out.append(s.substr(0, i));
    std::size_t maximal = 0;
    while (i < s.size()) {
        std::size_t n = utf8_sequence_length(s, i, maximal);
        if (n == 0) {
            out.append("\xEF\xBF\xBD");
            // maximal is at least 1, so the loop always advances. F0 9F 41 becomes one U+FFFD and
            // "A".
            i += maximal;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

namespace {

// Length of the white-space character starting at s[i], 0 when there is none.
std::size_t space_at(std::string_view s, std::size_t i) {
    std::size_t n = 0;
    const char32_t cp = code_point_at(s, i, n);
    return n != 0 && is_unicode_space(cp) ? n : 0;
}

// Length of the white-space character that ends at `end`, 0 when there is none.
std::size_t space_before(std::string_view s, std::size_t end) {
    // A longer sequence ends in a continuation byte: before an ASCII byte only it can be a space.
    if (static_cast<unsigned char>(s[end - 1]) < 0x80) return is_unicode_space(s[end - 1]) ? 1 : 0;
    // White-space characters take at most three bytes in UTF-8. The length must match exactly, so
    // that the character found ends at `end`: for C2 A0 the lone A0 fails, then both bytes match
    // with length 2.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (space_at(s, end - len) == len) return len;
    }
    return 0;
}

}  // namespace

std::string_view trim_unicode_view(std::string_view s) {
    return trim_unicode_end(trim_unicode_start(s));
}

std::string_view trim_unicode_start(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        const std::size_t n = space_at(s, b);
        if (n == 0) break;
        b += n;
    }
    return s.substr(b);
}

std::string_view trim_unicode_end(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0) {
        const std::size_t n = space_before(s, e);
        if (n == 0) break;
        e -= n;
    }
    return s.substr(0, e);
}

std::string trim_unicode(std::string_view s) { return std::string(trim_unicode_view(s)); }

bool has_edge_space(std::string_view s) {
    // space_at reads s[0] and space_before the last byte, so neither may see an empty text.
    if (s.empty()) return false;
    return space_at(s, 0) != 0 || space_before(s, s.size()) != 0;
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

// Unlike trim_ascii this leaves line breaks in place.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else if (c == 0xC2 && i + 1 < s.size() &&
                           static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                           static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
                    // C1 control characters (U+0080..U+009F) are not printable either.
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[i + 1]));
                    // After the lead byte C2 the second byte equals the code point: C2 85 is
                    // U+0085. Both bytes are used up by the one escape.
                    ++i;
                } else {
                    // Other bytes pass unchanged, so longer UTF-8 sequences stay whole and
                    // ill-formed bytes are not repaired.
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\"";
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool ascii_istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

}  // namespace vellumora
