#pragma once
// Finding where a card's word stands in its sentence. Positions are Unicode characters (scalar
// values), not bytes; a span is [start, end) and 0..0 means "not located". A letter is a
// character with the Unicode Alphabetic property; a whole-word occurrence has no letter right
// before or after it. All functions are pure and safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellumora::vocabulary {

struct WordSpan {
    std::int64_t start;
    std::int64_t end;
};

// The first whole-word occurrence of `word` (expected in lower case) in the lower-cased sentence.
[[nodiscard]] std::optional<WordSpan> find_word_span(std::string_view sentence,
                                                     std::string_view word);

struct TargetSpan {
    std::string target_word;  // the cleaned, lower-cased target
    std::string
        surface_form;  // the sentence's own characters at the span, or the target when not found
    std::int64_t start;
    std::int64_t end;
};

// Cleans the target (trims white space, strips non-letters other than "-" at both ends,
// lower-cases) and places it in the sentence. nullopt only when the cleaned target is empty.
[[nodiscard]] std::optional<TargetSpan> find_target_span(std::string_view target,
                                                         std::string_view sentence);

struct SpanFix {
    std::string surface;
    std::int64_t start;
    std::int64_t end;
};

// Re-examines a stored span of the shape 0..min(chars(sentence), chars(target)) (a span written
// without looking at the sentence): nullopt when the stored span stays, else the surface form and
// span to store instead (surface = target and 0..0 when the word is not in the sentence). Any
// other span stays.
[[nodiscard]] std::optional<SpanFix> check_target_span(std::string_view sentence,
                                                       std::string_view target, std::int64_t start,
                                                       std::int64_t end);

// Up to `count` characters of `text` from character position `start`; empty when start is at or
// beyond the end.
[[nodiscard]] std::string char_substring(std::string_view text, std::int64_t start,
                                         std::int64_t count);

}  // namespace vellumora::vocabulary
