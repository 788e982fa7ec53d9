/*
 * Locates words by decoding UTF-8 into a list of characters, comparing there, and mapping
 * positions back to bytes through the stored offsets. One matcher, find_span, serves the plain
 * search, the placing of a new target and the re-check of a stored span. The sentence is
 * lower-cased one character at a time, so a position in the lowered copy is also valid in the
 * original.
 */
#include "vocabulary/target_span.hpp"

#include <algorithm>
#include <vector>

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::vocabulary {
namespace {

using Char = Utf8Char;

std::vector<Char> decode(std::string_view s) { return decode_utf8(s); }

char32_t lower(char32_t c) { return lower_char_simple(c); }

// Only the sentence is lowered here; `word` must come in lower case or its capitals never match.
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
        // A hit inside a longer word does not end the search: "cat" in "concat cat" is refused at
        // 3 and found at 7..10. Only letters block a hit, so "well" is found in "well-known".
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
    // `chars` must be the decoding of this same `text`, as the offsets are taken from it. An empty
    // or out-of-range start gives an empty string, and an end too far is pulled back.
    if (from >= to || from >= chars.size()) return {};
    if (to > chars.size()) to = chars.size();
    const std::size_t begin = chars[from].offset;
    const std::size_t end = chars[to - 1].offset + chars[to - 1].length;
    return std::string(text.substr(begin, end - begin));
}

// Counts runs of letters, so a hyphen or an apostrophe separates: "well-known" and "don't" are two
// words each.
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
    // Applied at the ends only, so inner characters stay: " (Auf-) " becomes "auf-".
    auto keep = [](char32_t c) { return is_letter(c) || c == U'-'; };
    while (b < e && !keep(chars[b].cp)) ++b;
    while (e > b && !keep(chars[e - 1].cp)) --e;
    if (b == e) return std::nullopt;

    std::vector<char32_t> cleaned;
    std::string cleaned_text;
    for (std::size_t i = b; i < e; ++i) {
        cleaned.push_back(lower(chars[i].cp));
        append_utf8(cleaned_text, cleaned.back());
    }

    // The answer for a word that is not in the sentence; it is overwritten below only when a span
    // is found.
    TargetSpan out{cleaned_text, cleaned_text, 0, 0};
    const auto sentence_chars = decode(sentence);
    if (auto span = find_span(sentence_chars, cleaned)) {
        // Taken from the original sentence, so its capitals survive: target "run" in "Run away"
        // gives surface "Run" at 0..3.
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
    // Besides picking out the shape, this bounds `end` by the sentence length, which the indexing
    // below depends on.
    if (start != 0 || end != std::min(n, m)) return std::nullopt;

    const auto prefix_len = static_cast<std::size_t>(end);
    std::vector<char32_t> prefix;
    for (std::size_t i = 0; i < prefix_len; ++i) prefix.push_back(s[i].cp);

    bool same = prefix.size() == t.size();
    for (std::size_t i = 0; same && i < prefix.size(); ++i) same = lower(prefix[i]) == lower(t[i]);
    if (same) return std::nullopt;

    // Keeps a prefix that ends at a word edge and has as many words as the target, as an inflected
    // form can: "went" in "went home" for target "gone". Testing `end == n` first avoids reading
    // past the last character.
    const bool at_boundary = end == n || !is_letter(s[prefix_len].cp);
    if (at_boundary && word_count(prefix) == word_count(t)) return std::nullopt;

    // In "A big dog" with target "dog", the stored 0..3 covers "A b" and stops inside a word, so
    // the span moves to 6..9. The target is passed on as it is and so has to be in lower case.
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
    // Limits the count to what remains before adding, so a huge `count` cannot overflow; the check
    // above keeps the subtraction from wrapping.
    const std::size_t to =
        from + std::min<std::size_t>(static_cast<std::size_t>(count), chars.size() - from);
    return slice(text, chars, from, to);
}

}  // namespace vellumora::vocabulary
