/*
 * Converts between UTF-8, UTF-16 and UTF-32 and puts ICU's case mapping, normalisation, character
 * properties and text segmentation behind functions that take UTF-8 or single code points. Text
 * bound for ICU's string functions goes from UTF-8 through UTF-32 to UTF-16 and back the same way,
 * with ill-formed input replaced by U+FFFD. Word breaking instead runs on the UTF-8 bytes
 * themselves, so its pieces need no conversion. Where ICU reports an error, the conversions return
 * their input and the segmenters fall back to coarser or simpler pieces.
 */
#include "core/unicode.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "core/text.hpp"

namespace vellumora {
namespace {

std::u16string to_u16(std::u32string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        if (c <= 0xFFFF) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // Characters above U+FFFF need a surrogate pair: U+1F600 becomes D83D DE00.
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return out;
}

std::u32string from_u16(const char16_t* s, std::size_t n) {
    std::u32string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n;) {
        UChar32 c;
        // Advances i by one unit, or by two for a pair. A lone surrogate comes out as itself and
        // turns into U+FFFD only when append_utf8 writes it.
        U16_NEXT(s, i, n, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

std::u16string utf8_to_u16(std::string_view s) { return to_u16(utf8_to_u32(s)); }

std::string u16_to_utf8(const char16_t* s, std::size_t n) { return u32_to_utf8(from_u16(s, n)); }

// True when some character of `s` passes `test`, with `ascii` deciding the characters below
// U+0080 without decoding.
template <class Ascii, class Test>
bool any_code_point(std::string_view s, Ascii ascii, Test test) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            if (ascii(p[i])) return true;
            ++i;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(p, i, n, c);
        // U8_NEXT gives a negative value for ill-formed bytes; they pass no test and are stepped
        // over.
        if (c >= 0 && test(static_cast<char32_t>(c))) return true;
    }
    return false;
}

}  // namespace

std::u32string utf8_to_u32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t maximal = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8_sequence_length(s, i, maximal);
        if (n == 0) {
            // One U+FFFD stands for a whole maximal ill-formed subpart, as in to_valid_utf8, so
            // both repair a text alike.
            out.push_back(0xFFFD);
            i += maximal;
            continue;
        }
        const auto b0 = static_cast<unsigned char>(s[i]);
        char32_t c = 0;
        if (n == 1) {
            c = b0;
        } else if (n == 2) {
            c = b0 & 0x1F;
        } else if (n == 3) {
            c = b0 & 0x0F;
        } else {
            c = b0 & 0x07;
        }
        for (std::size_t k = 1; k < n; ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    // Surrogates and values past U+10FFFF have no UTF-8 form; replacing them keeps whatever is
    // appended here well formed.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Each byte after the first carries six bits. U+00E9 gives C0|3 and 80|29, that is C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string u32_to_utf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) append_utf8(out, c);
    return out;
}

namespace {

// i counts 16-bit units, not bytes, and both bytes of the unit must exist. The bytes 41 00 read as
// 0x0041 in little-endian order and as 0x4100 in big-endian order.
char32_t utf16_unit(std::string_view bytes, std::size_t i, bool little_endian) {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return little_endian ? (a | (b << 8)) : ((a << 8) | b);
}

}  // namespace

bool is_valid_utf16(std::string_view bytes, bool little_endian) {
    if (bytes.size() % 2 != 0) return false;
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = utf16_unit(bytes, i, little_endian);
        if (u < 0xD800 || u > 0xDFFF) continue;
        // A low surrogate with no high one before it, or a high one at the very end, is
        // ill-formed.
        if (u > 0xDBFF || i + 1 == units) return false;
        // The increment consumes the second half too, so the loop does not meet it again as a lone
        // low surrogate.
        const char32_t v = utf16_unit(bytes, ++i, little_endian);
        if (v < 0xDC00 || v > 0xDFFF) return false;
    }
    return true;
}

std::string utf16_to_utf8(std::string_view bytes, bool little_endian) {
    std::string out;
    out.reserve(bytes.size());
    // An odd last byte forms no unit and is dropped.
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) { return utf16_unit(bytes, i, little_endian); };
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t v = unit(i + 1);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                // For D83D DE00 this adds 0x10000, 0x3D << 10 = 0xF400 and 0x200, giving U+1F600.
                // When the second unit is no low surrogate, i stays put and that unit is handled
                // on its own in the next round.
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        // A lone surrogate becomes U+FFFD in append_utf8.
        append_utf8(out, u);
    }
    return out;
}

// An ill-formed subpart counts as one, so the count equals the length of what utf8_to_u32 returns.
std::size_t count_code_points(std::string_view s) {
    std::size_t count = 0, maximal = 0;
    for (std::size_t i = 0; i < s.size(); ++count) {
        const std::size_t n = utf8_sequence_length(s, i, maximal);
        i += n == 0 ? maximal : n;
    }
    return count;
}

std::string first_code_points(std::string_view s, std::size_t n) {
    std::size_t i = 0, maximal = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k) {
        const std::size_t len = utf8_sequence_length(s, i, maximal);
        i += len == 0 ? maximal : len;
    }
    // The cut falls between whole sequences or subparts, and each subpart is repaired to one
    // U+FFFD, so the result has at most n code points.
    return to_valid_utf8(s.substr(0, i));
}

std::string to_lower_unicode(std::string_view s) {
    // Pure ASCII, the empty text included, is handled without ICU or any conversion.
    bool ascii = true;
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(s);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    // The text is mapped as a whole because some mappings depend on the neighbours: a capital
    // sigma at the end of a word becomes the final form U+03C2.
    const std::u16string src = utf8_to_u16(s);
    std::u16string dest(src.size() + 16, u'\0');
    // Lower-casing can lengthen a text. If the first buffer is too small ICU returns the length
    // needed, and the second attempt has that much and room for a terminator.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode err = U_ZERO_ERROR;
        const int32_t n = u_strToLower(
            reinterpret_cast<UChar*>(dest.data()), static_cast<int32_t>(dest.size()),
            reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            dest.assign(static_cast<std::size_t>(n) + 1, u'\0');
            continue;
        }
        if (U_FAILURE(err)) return std::string(s);
        return u16_to_utf8(dest.data(), static_cast<std::size_t>(n));
    }
    return std::string(s);
}

// Maps one character without its neighbours, so a capital sigma becomes U+03C3 wherever it stood.
// More than one character may be appended; if ICU fails, c itself is.
void append_lower_char(std::u32string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
        return;
    }
    const std::u16string src = to_u16(std::u32string_view(&c, 1));
    char16_t dest[8];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n =
        u_strToLower(reinterpret_cast<UChar*>(dest), 8, reinterpret_cast<const UChar*>(src.data()),
                     static_cast<int32_t>(src.size()), "", &err);
    if (U_FAILURE(err)) {
        out.push_back(c);
        return;
    }
    out += from_u16(dest, static_cast<std::size_t>(n));
}

std::string normalize_unicode(std::string_view s, NormalForm form) {
    UErrorCode err = U_ZERO_ERROR;
    // The normalizer is a shared instance owned by ICU and must not be closed here.
    const UNormalizer2* norm = nullptr;
    switch (form) {
        case NormalForm::Nfc:
            norm = unorm2_getNFCInstance(&err);
            break;
        case NormalForm::Nfd:
            norm = unorm2_getNFDInstance(&err);
            break;
        case NormalForm::Nfkc:
            norm = unorm2_getNFKCInstance(&err);
            break;
        case NormalForm::Nfkd:
            norm = unorm2_getNFKDInstance(&err);
            break;
    }
    if (U_FAILURE(err) || norm == nullptr) return std::string(s);
    const std::u16string src = utf8_to_u16(s);
    // Decomposition can lengthen a text, so the first buffer is generous: 10 units of input get
    // 46. A longer result takes the second attempt, sized by the length ICU returned.
    std::u16string dest(src.size() * 3 + 16, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // ICU functions do nothing when handed an error code that already shows failure, so the
        // overflow must be cleared before the retry.
        err = U_ZERO_ERROR;
        const int32_t n = unorm2_normalize(
            norm, reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()),
            reinterpret_cast<UChar*>(dest.data()), static_cast<int32_t>(dest.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            dest.assign(static_cast<std::size_t>(n) + 1, u'\0');
            continue;
        }
        if (U_FAILURE(err)) return std::string(s);
        return u16_to_utf8(dest.data(), static_cast<std::size_t>(n));
    }
    return std::string(s);
}

// Goes by the general category, in which "+" and "$" are symbols and not punctuation.
bool is_unicode_punctuation(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_P_MASK) != 0;
}

// Narrower than is_unicode_mark, which also accepts spacing and enclosing marks.
bool is_nonspacing_mark(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK;
}

bool is_unicode_other(char32_t c) {
    // Control, format, unassigned, private-use and surrogate code points.
    constexpr uint32_t mask =
        U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CN_MASK | U_GC_CO_MASK | U_GC_CS_MASK;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0;
}

bool is_unicode_mark(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

bool is_unicode_alnum(char32_t c) {
    // Marks are included, so a combining accent counts here just as the letter it sits on does.
    // The number categories also take in fractions and Roman numerals.
    constexpr uint32_t mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0;
}

// The Alphabetic property is wider than the letter categories: it also covers letter-like numbers
// such as U+2167 and some combining marks.
bool is_unicode_alphabetic(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

// Accepts everything with a numeric type, not just decimal digits: U+00BD, one half, passes.
bool is_unicode_numeric(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool has_alphabetic(std::string_view s) {
    return any_code_point(
        s, [](unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; },
        is_unicode_alphabetic);
}

bool has_alphabetic_or_numeric(std::string_view s) {
    return any_code_point(
        s,
        [](unsigned char c) {
            return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9');
        },
        [](char32_t c) { return is_unicode_alphabetic(c) || is_unicode_numeric(c); });
}

struct WordBreaks::Impl {
    UText* utext = nullptr;
    UBreakIterator* breaks = nullptr;
    ~Impl() {
        // The iterator is closed before the text it reads from.
        if (breaks) ubrk_close(breaks);
        if (utext) utext_close(utext);
    }
};

WordBreaks::WordBreaks(std::string_view utf8) : impl(std::make_unique<Impl>()) { reset(utf8); }

void WordBreaks::reset(std::string_view utf8) {
    // An empty text returns before ICU is touched; next() then finds start at the end and yields
    // nothing. The iterator may still be set to the previous text, which does no harm because
    // next() checks start first.
    text = utf8;
    start = 0;
    if (text.empty()) return;
    // Over UTF-8 directly: the boundaries come back as byte offsets into the text.
    UErrorCode err = U_ZERO_ERROR;
    // Passing the earlier UText reuses it, and the iterator is likewise opened once and only
    // pointed at the new text. ICU does not copy the bytes, so they must stay in place until the
    // next reset or the end of this object.
    impl->utext = utext_openUTF8(impl->utext, text.data(), static_cast<int64_t>(text.size()), &err);
    if (U_SUCCESS(err) && !impl->breaks) impl->breaks = ubrk_open(UBRK_WORD, "", nullptr, 0, &err);
    if (U_SUCCESS(err)) ubrk_setUText(impl->breaks, impl->utext, &err);
    if (U_FAILURE(err) && impl->breaks) {
        ubrk_close(impl->breaks);
        // Cleared so that next() takes its path without an iterator and a later reset tries to
        // open a new one.
        impl->breaks = nullptr;
    }
    if (impl->breaks) ubrk_first(impl->breaks);
}

WordBreaks::~WordBreaks() = default;

// Pieces follow one another without gaps, with white space and punctuation as pieces too. "Hi
// there" has boundaries at 2, 3 and 8 and yields "Hi", " " and "there".
std::optional<std::string_view> WordBreaks::next() {
    if (start >= text.size()) return std::nullopt;
    std::size_t end = text.size();
    // Without an iterator the whole text is one piece.
    if (impl->breaks) {
        const int32_t b = ubrk_next(impl->breaks);
        if (b != UBRK_DONE) end = std::min(text.size(), static_cast<std::size_t>(b));
    }
    const auto piece = text.substr(start, end - start);
    start = end;
    return piece;
}

std::vector<std::string> grapheme_clusters(std::string_view s) {
    std::vector<std::string> out;
    if (s.empty()) return out;
    // The iterator reads this buffer without copying it. Declared first, the buffer is destroyed
    // last. Boundaries are offsets in UTF-16 units, not in bytes of s.
    const std::u16string text = utf8_to_u16(s);
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> it(
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.data()),
                  static_cast<int32_t>(text.size()), &err),
        &ubrk_close);
    if (U_FAILURE(err) || !it) {
        // Without an iterator each code point becomes a piece, so "e" followed by U+0301 gives two
        // pieces where the normal path gives one.
        for (char32_t c : utf8_to_u32(s)) {
            std::string piece;
            append_utf8(piece, c);
            out.push_back(std::move(piece));
        }
        return out;
    }
    int32_t start = ubrk_first(it.get());
    for (int32_t end = ubrk_next(it.get()); end != UBRK_DONE; end = ubrk_next(it.get())) {
        out.push_back(u16_to_utf8(text.data() + start, static_cast<std::size_t>(end - start)));
        start = end;
    }
    return out;
}

bool is_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // There are no letters from U+0080 to U+00A9, so the property lookup is skipped.
    if (c < 0xAA) return false;
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_letter_or_digit(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    // u_isalnum takes letters and decimal digits only, a different set from the Alphabetic
    // property in is_letter: U+2167 passes there but not here.
    return u_isalnum(static_cast<UChar32>(c)) != 0;
}

// Maps one code point to exactly one, so character counts and positions are kept, unlike with
// append_lower_char.
char32_t lower_char_simple(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

// Records each character with its byte offset and length, and the entries cover the input without
// gaps. Each bad byte gets an entry of its own: E2 82 41 gives two U+FFFD and "A", where
// utf8_to_u32 gives one U+FFFD and "A".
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
        // A byte that can start no sequence leaves len at 0. The length test comes before the
        // loop, so no byte past the end is read.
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
            // Length 1 is the byte consumed in s, not the three bytes U+FFFD would take in UTF-8.
            out.push_back({U'\uFFFD', i, 1});
            ++i;
            continue;
        }
        out.push_back({cp, i, len});
        i += len;
    }
    return out;
}

}  // namespace vellumora
