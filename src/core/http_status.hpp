#pragma once
// The standard reason phrases of HTTP status codes, for error texts about replies.

#include <optional>
#include <string_view>

namespace vellumora {

// "Unauthorized" for 401; nullopt for a code without a registered phrase.
[[nodiscard]] std::optional<std::string_view> http_reason_phrase(long status);

}  // namespace vellumora
