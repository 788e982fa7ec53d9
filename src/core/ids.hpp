#pragma once
// Text ids made by the program itself: time-based ids ("s_"/"e_" speaker and entity ids, names of
// temporary files), random version-4 UUIDs, and the 64-bit hash that stable ids are made from.
// Safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace vellumora {

// Unsigned 128-bit arithmetic, a compiler extension.
__extension__ typedef unsigned __int128 Uint128;

// The wall clock in nanoseconds since 1970 (0 before 1970) as lowercase hexadecimal without
// leading zeros, followed at once by (that number × 0x9E3779B97F4A7C15 mod 2^128) in the same
// form. Two calls in the same nanosecond give the same text.
[[nodiscard]] std::string new_time_id();
// The same for a given count of nanoseconds: 0 gives "00", 1 gives "19e3779b97f4a7c15".
[[nodiscard]] std::string time_id_from_nanos(Uint128 nanos);

// A random version-4 UUID in its 36-character lowercase hyphenated form.
[[nodiscard]] std::string random_uuid_v4();

// The 64-bit FNV-1a hash of the bytes of `s` (offset basis 0xcbf29ce484222325, prime
// 0x100000001b3).
[[nodiscard]] std::uint64_t fnv1a_64(std::string_view s);

}  // namespace vellumora
