/*
 * Narrows a model's reply down to slices that may hold JSON. reply_json_candidates combines the
 * fence stripping and the brace scan, while strip_think_tags is a separate step that returns its
 * own string.
 */
#include "llm/reply_extract.hpp"

#include "core/text.hpp"
#include "llm/reasoning.hpp"

namespace vellumora::llm {
namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";

}  // namespace

std::string strip_think_tags(std::string_view reply) {
    return llm::split_think_blocks(reply).answer;
}

std::string_view strip_code_fences(std::string_view text) {
    // The fence must be the very first characters, so callers trim beforehand. Another language
    // tag, as in "```js", leaves "js" in the text.
    if (text.starts_with(kJsonFence)) text.remove_prefix(kJsonFence.size());
    if (text.starts_with(kFence)) text.remove_prefix(kFence.size());
    if (text.size() >= kFence.size() && text.ends_with(kFence)) text.remove_suffix(kFence.size());
    return trim_unicode_view(text);
}

std::optional<std::string_view> extract_json_object(std::string_view text) {
    const auto open = text.find('{');
    if (open == std::string_view::npos) return std::nullopt;
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        // This test comes first so that an escaped quote does not end the string.
        if (escaped) {
            escaped = false;
        } else if (in_string && c == '\\') {
            escaped = true;
        } else if (c == '"') {
            in_string = !in_string;
        } else if (!in_string && c == '{') {
            ++depth;
        } else if (!in_string && c == '}') {
            // In x {"a":"}"} y the scan opens at index 2, skips the quoted brace and returns 9
            // characters at index 10.
            if (--depth == 0) return text.substr(open, i - open + 1);
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> reply_json_candidates(std::string_view text, bool add_trimmed_reply) {
    const std::string_view trimmed = trim_unicode_view(text);
    const std::string_view fenced = strip_code_fences(trimmed);
    std::vector<std::string_view> out{fenced};
    // The search runs over the whole text, so it also finds an object surrounded by prose, which
    // stripping fences leaves in place.
    if (const auto object = extract_json_object(text); object && *object != fenced) {
        out.push_back(*object);
    }
    if (add_trimmed_reply && trimmed != fenced) out.push_back(trimmed);
    return out;
}

}  // namespace vellumora::llm
