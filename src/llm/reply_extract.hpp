#pragma once
// Turning a language model's free-text reply into something a JSON reader can take: reasoning
// blocks ("<think>" … "</think>") removed, Markdown code fences stripped, the first balanced
// JSON object found, and the ordered list of candidate slices a reply parser tries one after
// another.
//
// None of these fails: an unusable reply shows up as an empty text, no object, candidates that
// do not read or no mark, and the caller words its own error. Slices point into the argument and
// live as long as it does. Cuts fall only at ASCII characters, so on character boundaries.
// Pure; safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::llm {

// The reply without its reasoning blocks, trimmed: the answer part of llm::split_think_blocks.
[[nodiscard]] std::string strip_think_tags(std::string_view reply);

// The text without a leading fence ("```json" or "```") and a trailing one ("```"), trimmed.
[[nodiscard]] std::string_view strip_code_fences(std::string_view text);

// The first balanced JSON object, from its "{" to the matching "}" inclusive; braces inside
// strings do not count. None when there is no "{" or the first object never closes (a later one
// is not tried).
[[nodiscard]] std::optional<std::string_view> extract_json_object(std::string_view text);

// The fence-stripped trimmed text; then the first object when it differs; then, with
// `add_trimmed_reply`, the trimmed text when it differs from the first. Never empty.
[[nodiscard]] std::vector<std::string_view> reply_json_candidates(std::string_view text,
                                                                  bool add_trimmed_reply);

}  // namespace vellumora::llm
