#include "vocabulary/target_span.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <vector>

#include "core/text.hpp"

namespace vellumora::vocabulary {
namespace {

// One character of a UTF-8 text with the bytes it came from, so that a span found on the
// decoded text can be cut out of the caller's own bytes.
struct Char {
    char32_t cp;
    std::size_t offset;
    std::size_t length;
};

std::vector<Char> decode(std::string_view s) {
    std::vector<Char> out;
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
            // An invalid byte stands for one replacement character.
            out.push_back({U'\uFFFD', i, 1});
            ++i;
            continue;
        }
        out.push_back({cp, i, len});
        i += len;
    }
    return out;
}

void encode(char32_t cp, std::string& out) {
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

// The C library's Unicode character data (C.UTF-8), independent of the process locale. Lower-casing
// is one character to one character, which keeps positions aligned with the caller's sentence.
locale_t unicode_locale() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

bool is_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    locale_t loc = unicode_locale();
    return loc != nullptr && iswalpha_l(static_cast<wint_t>(c), loc) != 0;
}

char32_t lower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    locale_t loc = unicode_locale();
    if (loc == nullptr) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

std::optional<WordSpan> find_span(const std::vector<Char>& sentence,
                                  const std::vector<char32_t>& word) {
    const std::size_t n = sentence.size();
    const std::size_t m = word.size();
    if (m > n) return std::nullopt;
    std::vector<char32_t> lowered(n);
    for (std::size_t i = 0; i < n; ++i) lowered[i] = lower(sentence[i].cp);
    for (std::size_t i = 0; i + m <= n; ++i) {
        bool equal = true;
        for (std::size_t k = 0; k < m && equal; ++k) equal = lowered[i + k] == word[k];
        if (!equal) continue;
        if (i > 0 && is_letter(lowered[i - 1])) continue;
        if (i + m < n && is_letter(lowered[i + m])) continue;
        return WordSpan{static_cast<std::int64_t>(i), static_cast<std::int64_t>(i + m)};
    }
    return std::nullopt;
}

std::vector<char32_t> code_points(const std::vector<Char>& chars) {
    std::vector<char32_t> out;
    out.reserve(chars.size());
    for (const auto& c : chars) out.push_back(c.cp);
    return out;
}

// The caller's bytes of characters [from, to).
std::string slice(std::string_view text, const std::vector<Char>& chars, std::size_t from,
                  std::size_t to) {
    if (from >= to || from >= chars.size()) return {};
    if (to > chars.size()) to = chars.size();
    const std::size_t begin = chars[from].offset;
    const std::size_t end = chars[to - 1].offset + chars[to - 1].length;
    return std::string(text.substr(begin, end - begin));
}

std::size_t word_count(const std::vector<char32_t>& chars) {
    std::size_t words = 0;
    bool in_word = false;
    for (char32_t c : chars) {
        const bool letter = is_letter(c);
        if (letter && !in_word) ++words;
        in_word = letter;
    }
    return words;
}

}  // namespace

std::optional<WordSpan> find_word_span(std::string_view sentence, std::string_view word) {
    return find_span(decode(sentence), code_points(decode(word)));
}

std::optional<TargetSpan> find_target_span(std::string_view target, std::string_view sentence) {
    const auto chars = decode(target);
    std::size_t b = 0, e = chars.size();
    while (b < e && is_unicode_space(chars[b].cp)) ++b;
    while (e > b && is_unicode_space(chars[e - 1].cp)) --e;
    auto keep = [](char32_t c) { return is_letter(c) || c == U'-'; };
    while (b < e && !keep(chars[b].cp)) ++b;
    while (e > b && !keep(chars[e - 1].cp)) --e;
    if (b == e) return std::nullopt;

    std::vector<char32_t> cleaned;
    std::string cleaned_text;
    for (std::size_t i = b; i < e; ++i) {
        cleaned.push_back(lower(chars[i].cp));
        encode(cleaned.back(), cleaned_text);
    }

    TargetSpan out{cleaned_text, cleaned_text, 0, 0};
    const auto sentence_chars = decode(sentence);
    if (auto span = find_span(sentence_chars, cleaned)) {
        auto surface = slice(sentence, sentence_chars, static_cast<std::size_t>(span->start),
                             static_cast<std::size_t>(span->end));
        if (!surface.empty()) {
            out.surface_form = std::move(surface);
            out.start = span->start;
            out.end = span->end;
        }
    }
    return out;
}

std::optional<SpanFix> check_target_span(std::string_view sentence, std::string_view target,
                                         std::int64_t start, std::int64_t end) {
    const auto s = decode(sentence);
    const auto t = code_points(decode(target));
    const auto n = static_cast<std::int64_t>(s.size());
    const auto m = static_cast<std::int64_t>(t.size());
    if (start != 0 || end != std::min(n, m)) return std::nullopt;

    const auto prefix_len = static_cast<std::size_t>(end);
    std::vector<char32_t> prefix;
    for (std::size_t i = 0; i < prefix_len; ++i) prefix.push_back(s[i].cp);

    bool same = prefix.size() == t.size();
    for (std::size_t i = 0; same && i < prefix.size(); ++i) same = lower(prefix[i]) == lower(t[i]);
    if (same) return std::nullopt;

    const bool at_boundary = end == n || !is_letter(s[prefix_len].cp);
    if (at_boundary && word_count(prefix) == word_count(t)) return std::nullopt;

    if (auto span = find_span(s, t)) {
        return SpanFix{slice(sentence, s, static_cast<std::size_t>(span->start),
                             static_cast<std::size_t>(span->end)),
                       span->start, span->end};
    }
    return SpanFix{std::string(target), 0, 0};
}

std::string char_substring(std::string_view text, std::int64_t start, std::int64_t count) {
    if (start < 0 || count <= 0) return {};
    const auto chars = decode(text);
    const auto from = static_cast<std::size_t>(start);
    if (from >= chars.size()) return {};
    const std::size_t to =
        from + std::min<std::size_t>(static_cast<std::size_t>(count), chars.size() - from);
    return slice(text, chars, from, to);
}

}  // namespace vellumora::vocabulary
