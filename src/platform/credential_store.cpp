/*
 * Wraps a CredentialStore with checks on size, a prefix on errors and the registration of secrets.
 * Each operation checks the entry name before it calls the store, and a set also measures the
 * secret in UTF-16.
 */
#include "platform/credential_store.hpp"

#include <fmt/format.h>

#include "core/known_secrets.hpp"

namespace vellumora::platform {
namespace {

Result<void> check_entry(std::string_view entry) {
    // The length is counted in bytes: 513 pass, 514 are refused.
    if (entry.size() > kMaxEntryNameBytes) {
        return fail(
            fmt::format("keyring entry: Attribute 'user' is longer than platform limit of {} chars",
                        kMaxEntryNameBytes));
    }
    return {};
}

}  // namespace

std::size_t utf16_units(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        // Lead bytes from 0xF0 start four-byte sequences, which need a surrogate pair: "é" (C3 A9)
        // counts one, an emoji (F0 ...) two.
        units += (c >= 0xF0) ? 2 : 1;
    }
    return units;
}

Result<std::optional<std::string>> keyring_get(CredentialStore& store, std::string_view entry) {
    TRY(check_entry(entry));
    auto value = store.read(entry);
    if (!value) return fail(Error::wrap("keyring get", value.error()));
    // A missing entry is a success holding nullopt, so there is nothing to register.
    if (*value) remember_secret(**value);
    return std::move(*value);
}

Result<void> keyring_set(CredentialStore& store, std::string_view entry, std::string_view secret) {
    TRY(check_entry(entry));
    // Two bytes per unit: 1,280 units are the most that fit in 2,560 bytes.
    if (utf16_units(secret) * 2 > kMaxSecretUtf16Bytes) {
        return fail(
            fmt::format("keyring set: Attribute 'password encoded as UTF-16' is longer than "
                        "platform limit of {} chars",
                        kMaxSecretUtf16Bytes));
    }
    // Held from here on, whether the store takes it or not.
    remember_secret(secret);
    auto written = store.write(entry, secret);
    if (!written) return fail(Error::wrap("keyring set", written.error()));
    return {};
}

Result<void> keyring_delete(CredentialStore& store, std::string_view entry) {
    TRY(check_entry(entry));
    auto erased = store.erase(entry);
    if (!erased) return fail(Error::wrap("keyring clear", erased.error()));
    return {};
}

}  // namespace vellumora::platform
