/*
 * Classifies, lower-cases, decodes and encodes Unicode characters, with short paths for ASCII and
 * ICU for the rest. Decoding never fails: each input byte belongs to exactly one entry, and an
 * ill-formed byte becomes an entry of its own. The character count is the number of those entries,
 * so such bytes count as one each.
 */
#include "vocabulary/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vellumora::vocabulary {

bool is_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // U+00AA is the first alphabetic character beyond ASCII, so the range below it needs no
    // lookup.
    if (c < 0xAA) return false;
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    // Narrower than is_letter for some characters: ICU takes letters and decimal digits here, so
    // the Roman numeral U+2160 is alphabetic but not alphanumeric.
    return u_isalnum(static_cast<UChar32>(c)) != 0;
}

char32_t lower_char(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // Maps one character to exactly one, which keeps character positions unchanged; lower_full may
    // change the length.
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::string lower_full(std::string_view s) {
    bool ascii = true;
    for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string out(s);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
        return out;
    }
    auto u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    // Full mapping looks at context and may grow the text: a capital sigma ending a word becomes
    // the final form, and U+0130 becomes two characters. The root locale keeps the result
    // independent of the machine's language settings.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::vector<Utf8Char> decode_utf8(std::string_view s) {
    std::vector<Utf8Char> out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        if (b0 < 0x80) {
            len = 1;
            cp = b0;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            cp = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            cp = b0 & 0x07;
        }
        // A stray continuation byte or an impossible lead byte has left `len` at 0. The bounds
        // test comes before the loop so that a sequence cut off at the end is not read past the
        // string.
        bool ok = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF))) {
            ok = false;
        }
        if (!ok) {
            // Only one byte is consumed, so a valid character right after it is kept: E2 41 gives
            // U+FFFD, then "A". The length is that of the source, not of U+FFFD, so slicing by
            // offset still yields the original bytes.
            out.push_back({U'\uFFFD', i, 1});
            ++i;
            continue;
        }
        out.push_back({cp, i, len});
        i += len;
    }
    return out;
}

// Expects a valid scalar value, since nothing is filtered here. The branch picks the shortest
// form: U+20AC falls in the third and is written as E2 82 AC.
void append_utf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t char_count(std::string_view s) { return decode_utf8(s).size(); }

}  // namespace vellumora::vocabulary
