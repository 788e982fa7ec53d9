/*
 * Formats clock readings and random bytes as text ids and hashes bytes, keeping no state between
 * calls.
 */
#include "core/ids.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <random>

#include <openssl/rand.h>

namespace vellumora {

namespace {

// Digits emerge lowest first, so they are buffered and copied out reversed; 32 slots fit 128 bits,
// and do-while makes zero print "0".
void append_hex(std::string& out, Uint128 v) {
    constexpr const char* kDigits = "0123456789abcdef";
    char buf[32];
    int n = 0;
    do {
        buf[n++] = kDigits[static_cast<unsigned>(v & 0xF)];
        v >>= 4;
    } while (v != 0);
    while (n > 0) out += buf[--n];
}

}  // namespace

std::string time_id_from_nanos(Uint128 nanos) {
    constexpr Uint128 kGolden = 0x9E3779B97F4A7C15ULL;
    std::string out;
    append_hex(out, nanos);
    append_hex(out, nanos * kGolden);  // unsigned arithmetic wraps modulo 2^128
    return out;
}

std::string new_time_id() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A negative count cast to unsigned would become a huge number, hence the clamp to 0.
    return time_id_from_nanos(ns > 0 ? static_cast<Uint128>(ns) : 0);
}

std::string random_uuid_v4() {
    std::array<unsigned char, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        // The system's generator stands in when OpenSSL's cannot be seeded.
        std::random_device rd;
        for (auto& c : b) c = static_cast<unsigned char>(rd());
    }
    // Version and variant bits: 0xAB in byte 6 becomes 0x4B, 0xFF in byte 8 becomes 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    constexpr const char* kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kDigits[b[i] >> 4];
        out += kDigits[b[i] & 0xF];
    }
    return out;
}

std::uint64_t fnv1a_64(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Unsigned char keeps bytes from 0x80 up from sign-extending, which would change the hash;
    // empty input returns the offset basis.
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace vellumora
