#pragma once
// UTF-8 text helpers shared by every area: validation, lossy repair, white space and quoting.

#include <cstddef>
#include <string>
#include <string_view>

namespace vellumora {

// The length of the well-formed UTF-8 sequence starting at s[i], or 0 when it is ill-formed; in
// that case `maximal` receives the length of its maximal ill-formed subpart (at least 1).
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view s, std::size_t i,
                                               std::size_t& maximal);

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view s);

// The value of one hexadecimal digit (either case), or -1 for any other character.
[[nodiscard]] constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The longest start of `s` of at most `max_bytes` bytes that ends on a character boundary (it
// cuts no UTF-8 sequence of well-formed text in two).
[[nodiscard]] std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes);

// `s` with each maximal ill-formed subpart replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view s);

// True when the code point has the Unicode White_Space property.
[[nodiscard]] bool is_unicode_space(char32_t c);
// `s` without Unicode white space at either end. Invalid bytes are kept.
[[nodiscard]] std::string trim_unicode(std::string_view s);
// True when `s` starts or ends with a Unicode white-space character.
[[nodiscard]] bool has_edge_space(std::string_view s);

// The six ASCII white-space characters: space, tab, line feed, vertical tab, form feed, return.
[[nodiscard]] constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// `s` without ASCII white space at either end.
[[nodiscard]] std::string_view trim_ascii(std::string_view s);

// `s` in double quotes with quotes, backslashes and control characters (C0, DEL, C1) escaped,
// as a debug printout shows a text: "a\"b\n" and \u{7f}.
[[nodiscard]] std::string debug_quoted(std::string_view s);

}  // namespace vellumora
