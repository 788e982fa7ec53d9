/*
 * Builds the slug in passes: trim and lower-case, map or drop characters, collapse dashes, strip
 * the edges.
 */
#include "core/slug.hpp"

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora {

std::string normalize_slug(std::string_view name) {
    std::string trimmed = trim_unicode(name);
    std::string_view rest = trimmed;
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '$')) rest.remove_prefix(1);
    // Lower-casing comes before the ASCII filter, so the Kelvin sign U+212A survives as "k".
    const std::u32string lowered = utf8_to_u32(to_lower_unicode(rest));
    std::string mapped;
    for (const char32_t c : lowered) {
        char32_t m = c;
        if (is_unicode_space(c) || c == U'/' || c == U'\\') m = U'-';
        const bool keep = (m >= U'a' && m <= U'z') || (m >= U'A' && m <= U'Z') ||
                          (m >= U'0' && m <= U'9') || m == U'-' || m == U'.' || m == U'_';
        if (keep) mapped += static_cast<char>(m);
    }
    std::string out;
    // Holds the last character read, not the last one written, so a dropped "." counts here too.
    char before = '\0';
    for (const char c : mapped) {
        if (c == '-' && before == '-') continue;
        if (c != '.') out += c;
        before = c;
    }
    const auto edge = [](char c) { return c == '-' || c == '.' || c == '_'; };
    std::size_t b = 0;
    std::size_t e = out.size();
    while (b < e && edge(out[b])) ++b;
    while (e > b && edge(out[e - 1])) --e;
    // When everything was stripped b equals e, and the result is empty: "-_" ends with both at 2.
    return out.substr(b, e - b);
}

}  // namespace vellumora
