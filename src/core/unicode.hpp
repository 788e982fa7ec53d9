#pragma once
// Unicode rules beyond UTF-8 checks (core/text): full lower-casing, normal forms, character
// categories and grapheme clusters, by ICU. Text comes in and goes out as UTF-8; an ill-formed
// byte sequence in the input is read as U+FFFD. Pure functions, safe from any thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora {

// The code points of `s` (each ill-formed sequence becomes U+FFFD).
[[nodiscard]] std::u32string utf8_to_u32(std::string_view s);
// Appends one code point as UTF-8 (a surrogate or a value past U+10FFFF as U+FFFD).
void append_utf8(std::string& out, char32_t c);
[[nodiscard]] std::string u32_to_utf8(std::u32string_view s);
// UTF-8 from UTF-16 code units in the given byte order: a final odd byte is dropped and every
// unpaired surrogate becomes U+FFFD. A byte-order mark is not looked for.
[[nodiscard]] std::string utf16_to_utf8(std::string_view bytes, bool little_endian);
// Whether the bytes are whole UTF-16 code units in the given byte order with every surrogate
// paired (a high one followed by a low one), so that utf16_to_utf8 loses or replaces nothing.
[[nodiscard]] bool is_valid_utf16(std::string_view bytes, bool little_endian);

// The number of code points (Unicode scalar values) of `s`; each ill-formed sequence counts as
// one.
[[nodiscard]] std::size_t count_code_points(std::string_view s);
// The first `n` code points of `s` (all of it when it is shorter), as UTF-8.
[[nodiscard]] std::string first_code_points(std::string_view s, std::size_t n);

// Full lower-casing by the root locale's rules, with context ("İ" gives "i̇", a word-final "Σ"
// gives "ς"), as a whole text is lower-cased.
[[nodiscard]] std::string to_lower_unicode(std::string_view s);
// The full lower-case mapping of one character on its own, without context ("Σ" gives "σ").
void append_lower_char(std::u32string& out, char32_t c);

enum class NormalForm { Nfc, Nfd, Nfkc, Nfkd };
[[nodiscard]] std::string normalize_unicode(std::string_view s, NormalForm form);

// General categories the text rules test.
[[nodiscard]] bool is_unicode_punctuation(char32_t c);  // Pc Pd Ps Pe Pi Pf Po
[[nodiscard]] bool is_nonspacing_mark(char32_t c);      // Mn
// Cc, Cf, Cn, Co or Cs.
[[nodiscard]] bool is_unicode_other(char32_t c);
// Marks (Mn, Mc, Me).
[[nodiscard]] bool is_unicode_mark(char32_t c);
// Letters, marks and numbers (L*, M*, N*).
[[nodiscard]] bool is_unicode_alnum(char32_t c);
// The Alphabetic property (letters, letter numbers and the marks that belong to letters).
[[nodiscard]] bool is_unicode_alphabetic(char32_t c);
// The Numeric property: any numeric type but none (digits, numerals, fractions).
[[nodiscard]] bool is_unicode_numeric(char32_t c);
// True when some character of `s` is alphabetic, or alphabetic or numeric (ill-formed sequences
// are neither).
[[nodiscard]] bool has_alphabetic(std::string_view s);
[[nodiscard]] bool has_alphabetic_or_numeric(std::string_view s);

// An ASCII letter, or from U+00AA upward a character with the Unicode Alphabetic property
// (letters of every script, CJK ideographs). Digits, apostrophes, hyphens and punctuation are not.
[[nodiscard]] bool is_letter(char32_t c);
// A letter (L*) or a decimal digit (Nd).
[[nodiscard]] bool is_letter_or_digit(char32_t c);
// The simple (one character to one character) lower-case mapping, which keeps positions aligned.
[[nodiscard]] char32_t lower_char_simple(char32_t c);

// One character of a UTF-8 text with the bytes it came from, so that a span found on the decoded
// text can be cut out of the caller's own bytes. Unlike utf8_to_u32, each invalid byte stands for
// one U+FFFD of its own, so every byte of the text belongs to exactly one character.
struct Utf8Char {
    char32_t cp;
    std::size_t offset;
    std::size_t length;
};
[[nodiscard]] std::vector<Utf8Char> decode_utf8(std::string_view s);

// The extended grapheme clusters of `s`, in order, as UTF-8 pieces that join back to `s` (once
// ill-formed sequences are replaced by U+FFFD).
[[nodiscard]] std::vector<std::string> grapheme_clusters(std::string_view s);

// The pieces of a text between two default word boundaries of Unicode Standard Annex #29
// (ICU's, with its dictionaries for the scripts written without spaces), in order: words, and
// the spaces and punctuation between them. The text must stay alive while the pieces are read;
// each piece is a view into it. One reader per thread.
class WordBreaks {
  public:
    explicit WordBreaks(std::string_view utf8);
    ~WordBreaks();
    WordBreaks(const WordBreaks&) = delete;
    WordBreaks& operator=(const WordBreaks&) = delete;

    // The next piece; none after the last.
    [[nodiscard]] std::optional<std::string_view> next();
    // Starts again on another text, keeping the break iterator (opening one costs far more than
    // pointing it elsewhere).
    void reset(std::string_view utf8);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::string_view text;
    std::size_t start = 0;
};

}  // namespace vellumora
