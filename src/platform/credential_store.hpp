#pragma once
// The one access layer for the secrets the program keeps for the user (notification token and
// password, provider keys, the sign-in store's data key): named text secrets under the service
// "com.vellumora.player" in the desktop's credential store, never on disk in the clear.
//
// Callers use keyring_get / keyring_set / keyring_delete; they check the limits, put the
// operation's prefix on every error and tell the process's registry of known secrets
// (core/known_secrets) every value read or written, so that no tool result shows one to a
// language model. A CredentialStore implementation only talks to the store.
// Synchronous; safe from any thread (the store orders concurrent calls).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::platform {

inline constexpr std::string_view kCredentialService = "com.vellumora.player";
inline constexpr std::size_t kMaxEntryNameBytes = 513;
inline constexpr std::size_t kMaxSecretUtf16Bytes = 2560;

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    // The secret, nullopt when the entry does not exist. A locked or unreachable store is an
    // error, never nullopt. Errors are the store's description ("Platform secure storage
    // failure: ..."), without a prefix.
    [[nodiscard]] virtual Result<std::optional<std::string>> read(std::string_view entry) = 0;
    // Replaces the entry's secret in one step: when the write fails, the old secret stays.
    [[nodiscard]] virtual Result<void> write(std::string_view entry, std::string_view secret) = 0;
    // Deleting an entry that does not exist succeeds.
    [[nodiscard]] virtual Result<void> erase(std::string_view entry) = 0;
};

// "keyring entry: ..." for an over-long name; "keyring get: ..." for a failure of the store.
[[nodiscard]] Result<std::optional<std::string>> keyring_get(CredentialStore& store,
                                                             std::string_view entry);
// Checks the secret's size (at most 2,560 bytes as UTF-16) before the store is touched, so a
// refused or failed write leaves the old secret in place. Errors: "keyring entry: ...",
// "keyring set: ...".
[[nodiscard]] Result<void> keyring_set(CredentialStore& store, std::string_view entry,
                                       std::string_view secret);
// Errors: "keyring entry: ...", "keyring clear: ...".
[[nodiscard]] Result<void> keyring_delete(CredentialStore& store, std::string_view entry);

// The number of UTF-16 code units of a UTF-8 text (4-byte sequences count two).
[[nodiscard]] std::size_t utf16_units(std::string_view utf8);

}  // namespace vellumora::platform
