#pragma once
// The texts of tool results the agent hands the model: shared by the chats and the tools that
// cut their own results. Pure; safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace vellumora::agent {

// `text` when it has at most `limit` characters, else its first `limit` and
// "\n[truncated — this result is incomplete]".
[[nodiscard]] std::string truncate_with_notice(std::string_view text, std::size_t limit);

}  // namespace vellumora::agent
