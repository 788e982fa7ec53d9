#pragma once
// The sign-in token store: text values under text keys for the page's sign-in client, kept in
// "auth_store.v1.json" in the data folder. Each value is sealed on its own with AES-256-GCM under
// a 32-byte data key that lives only in the credential store (entry "kora-roaqh-cwbh-zog"); the
// entry's key is the additional authenticated data, so a sealed text moved under another key
// does not open.
//
// Damage is repaired rather than reported: an unreadable file reads as empty and is replaced by
// the next set; an entry that does not open is dropped when read; a lost data key makes the file
// worthless and it is deleted.
//
// The auth_token_*_body functions take one process-wide lock for the whole operation and may be
// called from any thread; the auth_store_* functions leave locking to the caller.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/credential_store.hpp"

namespace vellumora::cloud {

inline constexpr std::string_view kAuthStoreDataKeyEntry = "kora-roaqh-cwbh-zog";
inline constexpr std::string_view kAuthStoreFileName = "auth_store.v1.json";

// The file's JSON object: {"v":1,"entries":{key: sealed entry text}}.
struct EnvelopeFile {
    std::uint32_t v = 1;
    std::map<std::string, std::string> entries;  // ascending byte order of the keys
};

// The strict reader: one object (or the two-element array form) with required "v" (u32) and
// "entries" (object of strings); other members are ignored. The version is not checked here.
[[nodiscard]] Result<EnvelopeFile> parse_envelope_file(std::string_view text);
// Compact: {"v":1,"entries":{...}}. Fails only on a key that is not UTF-8 ("serialize: ...").
[[nodiscard]] Result<std::string> write_envelope_file(const EnvelopeFile& envelope);

// Names of credential store entries owned by other parts of the program (the data key, provider
// keys, notification secrets, connector secrets). The store never reads, moves or deletes them
// through its credential store fallback.
[[nodiscard]] bool is_foreign_secret_name(std::string_view key);

struct AuthStore {
    platform::CredentialStore& secrets;
    std::filesystem::path path;  // the store file
};

// Every operation refuses the data key's entry name with "kora-roaqh-cwbh-zog is reserved".
// get: the value, or nullopt. A key missing from the file is looked up in the credential store
// under its own name and, when found, moved into the file.
[[nodiscard]] Result<std::optional<std::string>> auth_store_get(AuthStore& store,
                                                                std::string_view key);
[[nodiscard]] Result<void> auth_store_set(AuthStore& store, std::string_view key,
                                          std::string_view value);
// Removes the key from the file (an unreadable file is left alone) and the credential store
// entry of the same name.
[[nodiscard]] Result<void> auth_store_clear(AuthStore& store, std::string_view key);

// The command bodies: the store file in app_data_dir(), under the process-wide lock.
[[nodiscard]] Result<std::optional<std::string>> auth_token_get_body(
    platform::CredentialStore& secrets, std::string_view key);
[[nodiscard]] Result<void> auth_token_set_body(platform::CredentialStore& secrets,
                                               std::string_view key, std::string_view value);
[[nodiscard]] Result<void> auth_token_clear_body(platform::CredentialStore& secrets,
                                                 std::string_view key);

}  // namespace vellumora::cloud
