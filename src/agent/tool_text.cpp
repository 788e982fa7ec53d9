/*
 * Cuts an overlong tool result by code points rather than bytes; the notice comes on top of the
 * limit.
 */
#include "agent/tool_text.hpp"

#include "core/unicode.hpp"

namespace vellumora::agent {

std::string truncate_with_notice(std::string_view text, std::size_t limit) {
    if (count_code_points(text) <= limit) return std::string(text);
    return first_code_points(text, limit) + "\n[truncated \u2014 this result is incomplete]";
}

}  // namespace vellumora::agent
