#pragma once
// The Unicode rules the vocabulary's text handling shares (ICU character data): what a letter is,
// lower-casing, and UTF-8 decoding into characters that remember their bytes. Pure; safe from
// any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::vocabulary {

// An ASCII letter, or from U+00AA upward a character with the Unicode Alphabetic property
// (letters of every script, CJK ideographs). Digits, apostrophes, hyphens and punctuation are not.
[[nodiscard]] bool is_letter(char32_t c);
// Letters, digits and other characters with the Unicode alphanumeric property.
[[nodiscard]] bool is_alphanumeric(char32_t c);
// The simple (one character to one character) lower-case mapping, which keeps positions aligned.
[[nodiscard]] char32_t lower_char(char32_t c);
// Full Unicode lower-casing of a text (may change its length: U+0130 becomes two characters).
// Invalid bytes are replaced by U+FFFD.
[[nodiscard]] std::string lower_full(std::string_view s);

// One character of a UTF-8 text with the bytes it came from, so that a span found on the
// decoded text can be cut out of the caller's own bytes. An invalid byte stands for one U+FFFD.
struct Utf8Char {
    char32_t cp;
    std::size_t offset;
    std::size_t length;
};
[[nodiscard]] std::vector<Utf8Char> decode_utf8(std::string_view s);
void append_utf8(char32_t cp, std::string& out);
// The number of characters (Unicode scalar values) of a text.
[[nodiscard]] std::size_t char_count(std::string_view s);

}  // namespace vellumora::vocabulary
