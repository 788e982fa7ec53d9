/*
 * Checks a highlight payload in one pass and stops at the first problem. The text is parsed
 * strictly, the list's type and length are checked, and then each stroke's quoted text, context
 * and colours are examined in a fixed order. That order decides which message the caller sees when
 * several things are wrong.
 */
#include "subtitles/highlights.hpp"

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/text.hpp"

namespace vellumora::subtitles {

namespace {

// Continuation bytes have the form 10xxxxxx and are skipped, so "é" (2 bytes) counts as 1 and "日本"
// (6 bytes) as 2.
std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;  // counts lead bytes of valid UTF-8
    return n;
}

bool is_rrggbb(std::string_view s) {
    // The size is in bytes: "#" plus six digits is 7, so the short form "#fff" (4) is refused.
    // Checking it first also makes s[0] valid on an empty text.
    if (s.size() != 7 || s[0] != '#') return false;
    for (char c : s.substr(1))
        if (hex_digit_value(c) < 0) return false;
    return true;
}

}  // namespace

Result<void> validate_highlights(std::string_view text) {
    auto parsed = parse_strict(text);
    if (!parsed) return fail("highlights: not valid JSON: " + parsed.error().text());
    const Json& list = *parsed;
    if (!list.is_array()) return fail("highlights: payload must be an array");
    if (list.size() > kMaxHighlightStrokes) {
        return fail(fmt::format("highlights: {} strokes exceeds the cap of {}", list.size(),
                                kMaxHighlightStrokes));
    }
    for (const auto& stroke : list) {
        if (!stroke.is_object()) return fail("highlights: each stroke must be an object");
        auto exact = stroke.find("exact");
        if (exact == stroke.end() || !exact->is_string()) {
            return fail("highlights: `exact` must be a string");
        }
        // The limit is on code points, so 500 three-byte characters pass although they take 1500
        // bytes.
        const std::size_t n = code_points(exact->get_ref<const std::string&>());
        if (n < 1 || n > kMaxHighlightExactChars) {
            return fail(fmt::format("highlights: `exact` must be 1..={} characters, got {}",
                                    kMaxHighlightExactChars, n));
        }
        // Both keys must be present, but an empty string passes, since only the type is checked.
        for (const char* key : {"prefix", "suffix"}) {
            auto it = stroke.find(key);
            if (it == stroke.end() || !it->is_string()) {
                return fail(fmt::format("highlights: `{}` must be a string", key));
            }
        }
        bool coloured = false;
        for (const char* key : {"color", "textColor"}) {
            auto it = stroke.find(key);
            if (it == stroke.end()) continue;
            // Set as soon as the key exists, so a null colour is reported as not being a string
            // instead of counting as absent.
            coloured = true;
            if (!it->is_string())
                return fail(fmt::format("highlights: `{}` must be a string", key));
            const auto& value = it->get_ref<const std::string&>();
            if (!is_rrggbb(value)) {
                return fail(fmt::format("highlights: `{}` is not a #rrggbb color", value));
            }
        }
        if (!coloured) return fail("highlights: a stroke needs `color`, `textColor`, or both");
    }
    return {};
}

}  // namespace vellumora::subtitles
