#include "media/text.hpp"

#include <cstdint>

namespace vellumora::media {
namespace {

// Decodes one code point at s[i]; returns its length, or 0 for an ill-formed sequence, in which
// case `bad_len` is the length of its maximal invalid subpart (at least 1).
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out, std::size_t& bad_len) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    bad_len = 1;
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) {
            bad_len = k;
            return 0;
        }
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            bad_len = k;
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    out = cp;
    return len;
}

}  // namespace

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

namespace {

// Length of the white-space character starting at i, 0 when there is none.
std::size_t space_at(std::string_view s, std::size_t i) {
    char32_t c;
    std::size_t bad;
    const std::size_t n = decode_one(s, i, c, bad);
    return n != 0 && is_unicode_space(c) ? n : 0;
}

// Length of the white-space character that ends at `end`, 0 when there is none.
std::size_t space_before(std::string_view s, std::size_t end) {
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        const std::size_t start = end - len;
        if (space_at(s, start) == len) return len;
    }
    return 0;
}

}  // namespace

std::string trim_unicode(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e) {
        const std::size_t n = space_at(s, b);
        if (n == 0) break;
        b += n;
    }
    while (e > b) {
        const std::size_t n = space_before(s, e);
        if (n == 0) break;
        e -= n;
    }
    return std::string(s.substr(b, e - b));
}

bool has_edge_space(std::string_view s) {
    if (s.empty()) return false;
    return space_at(s, 0) != 0 || space_before(s, s.size()) != 0;
}

std::optional<std::string> file_name_of(const std::filesystem::path& p) {
    std::filesystem::path q = p;
    // Trailing separators name the same last component.
    std::string text = q.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    q = text;
    std::string name = q.filename().string();
    if (name.empty() || name == "." || name == ".." || name == "/") return std::nullopt;
    return name;
}

std::optional<std::string> file_stem_of(const std::filesystem::path& p) {
    auto name = file_name_of(p);
    if (!name) return std::nullopt;
    const auto dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name->substr(0, dot);
}

std::string file_arg(const std::string& path) {
    if (!path.empty() && path.front() == '-') return "./" + path;
    return path;
}

}  // namespace vellumora::media
