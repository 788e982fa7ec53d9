#pragma once
// Digests of bytes. Pure; safe from any thread.

#include <string>
#include <string_view>

namespace vellumora {

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

}  // namespace vellumora
