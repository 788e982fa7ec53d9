#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding), as mail bodies, headers and stored keys use it.

#include <optional>
#include <string>
#include <string_view>

namespace vellumora {

// `bytes` as base64 text, padded to a multiple of four characters.
[[nodiscard]] std::string base64_encode(std::string_view bytes);
// The bytes of `text`, or nothing unless it is canonical: a multiple of four characters, padding
// only at the end, no other characters (no line breaks or spaces) and zero unused bits.
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vellumora
