/*
 * Keeps named secrets in one JSON file, each value sealed with AES-256-GCM under a data key that
 * lives in the platform credential store. The *_body functions take a process-wide lock, work out
 * the file path and call the matching auth_store_* function, which takes no lock itself. Reading
 * also migrates: a secret found only in the credential store is sealed into the file and then
 * removed from there. Losing the data key makes the file worthless, so both get and set delete it
 * in that case.
 */
#include "cloud/token_store.hpp"

#include "core/text.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/base64.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/known_secrets.hpp"
#include "core/paths.hpp"
#include "core/record_reader.hpp"

namespace vellumora::cloud {
namespace {

namespace fs = std::filesystem;

// A sealed entry is the nonce, the ciphertext and the tag in that order, then base64. A 5-byte
// value gives 12 + 5 + 16 = 33 bytes, which is 44 characters.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

using DataKey = std::array<unsigned char, kKeyBytes>;

// Zeroes the key's bytes when the key goes out of use.
struct KeyGuard {
    // Held by reference, so the guard must be declared after the key it covers, to be destroyed
    // first.
    DataKey& key;
    // OPENSSL_cleanse is used because a plain memset on memory about to die may be optimized away.
    ~KeyGuard() { OPENSSL_cleanse(key.data(), key.size()); }
};

std::string reserved_text() { return fmt::format("{} is reserved", kAuthStoreDataKeyEntry); }

std::string os_error(int err) { return std::error_code(err, std::generic_category()).message(); }

// An absent file is nullopt, while any other failure is an error. The difference matters to
// auth_store_set, which starts a new envelope when there is no file and would overwrite existing
// entries if a failed read looked the same.
Result<std::optional<std::string>> read_store_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return fail(fmt::format("read {}: {}", path.string(), os_error(errno)));
    }
    std::string out;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first because close may change errno.
            const int err = errno;
            ::close(fd);
            return fail(fmt::format("read {}: {}", path.string(), os_error(err)));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(out));
}

// Nothing or a version-1 envelope; an unreadable file or another version gives nullopt.
std::optional<EnvelopeFile> parse_envelope(const std::optional<std::string>& bytes) {
    if (!bytes) return EnvelopeFile{};
    auto env = parse_envelope_file(*bytes);
    if (!env || env->v != 1) return std::nullopt;
    return std::move(*env);
}

Result<void> save_envelope(const fs::path& path, const EnvelopeFile& envelope) {
    // A bare file name has no parent, and there is then no directory to create.
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec)
            return fail(fmt::format("create {}: {}", path.parent_path().string(), ec.message()));
    }
    // Serialized before the file is touched, so a failure here leaves the stored entries as they
    // were.
    const std::string text = TRY(write_envelope_file(envelope));
    // Owner-only: the file holds sealed secrets.
    if (auto r = write_file_atomically(path, text, Durability::Synced,
                                       fs::perms::owner_read | fs::perms::owner_write);
        !r) {
        return fail(fmt::format("write {}: {}", path.string(), r.error().text()));
    }
    return {};
}

void delete_file(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// An absent key, text that is not base64 and a wrong length give nullopt, which callers treat as a
// lost key and answer by deleting the file. A failing credential store must therefore stay an
// error, or a passing fault would cost the stored entries.
Result<std::optional<DataKey>> load_data_key(platform::CredentialStore& secrets) {
    auto text = TRY(platform::keyring_get(secrets, kAuthStoreDataKeyEntry));
    if (!text) return std::optional<DataKey>{};
    auto decoded = base64_decode(trim_unicode(*text));
    // The base64 text is as secret as the key itself, so it is wiped as soon as it is decoded, and
    // the decoded bytes are wiped below.
    OPENSSL_cleanse(text->data(), text->size());
    if (!decoded) return std::optional<DataKey>{};
    std::optional<DataKey> key;
    if (decoded->size() == kKeyBytes) {
        key.emplace();
        std::memcpy(key->data(), decoded->data(), kKeyBytes);
    }
    OPENSSL_cleanse(decoded->data(), decoded->size());
    return key;
}

// Frees the context on each return path; EVP_CIPHER_CTX_free accepts null, so a failed allocation
// needs no special case.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// The entry's name goes in as additional authenticated data: it is not stored in the sealed text,
// but a value moved under another name no longer opens.
Result<std::string> encrypt_entry(const DataKey& data_key, std::string_view key,
                                  std::string_view value) {
    auto failed = [] { return fail("encrypt failed"); };
    std::string sealed(kNonceBytes + value.size() + kTagBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh random nonce for each call, since GCM loses its protection when a nonce repeats
    // under the same key.
    if (RAND_bytes(out, kNonceBytes) != 1) return failed();
    CipherCtx c;
    int len = 0;
    // The order is fixed: cipher, nonce length, key and nonce, then the name (a null output marks
    // it as authenticated data), the value, the final step, and only then the tag, which does not
    // exist earlier.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, data_key.data(), out) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(key.data()),
                          static_cast<int>(key.size())) != 1 ||
        EVP_EncryptUpdate(c.ctx, out + kNonceBytes, &len,
                          reinterpret_cast<const unsigned char*>(value.data()),
                          static_cast<int>(value.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, out + kNonceBytes + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes,
                            out + kNonceBytes + value.size()) != 1) {
        return failed();
    }
    return base64_encode(sealed);
}

// Not base64, too short, failed authentication and plaintext that is not UTF-8 all give nullopt.
std::optional<std::string> decrypt_entry(const DataKey& data_key, std::string_view key,
                                         std::string_view sealed_text) {
    auto sealed = base64_decode(sealed_text);
    // Guards the unsigned subtraction below. An empty value seals to exactly 28 bytes and is still
    // accepted, with n = 0.
    if (!sealed || sealed->size() < kNonceBytes + kTagBytes) return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed->data());
    const std::size_t n = sealed->size() - kNonceBytes - kTagBytes;
    std::string plain(n, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    CipherCtx c;
    int len = 0;
    std::array<unsigned char, kTagBytes> tag{};
    std::memcpy(tag.data(), in + kNonceBytes + n, kTagBytes);
    // Mirrors the steps of encrypt_entry, except that the tag is set before the final step,
    // because that step is what compares it.
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, data_key.data(), in) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(key.data()),
                          static_cast<int>(key.size())) != 1 ||
        EVP_DecryptUpdate(c.ctx, out, &len, in + kNonceBytes, static_cast<int>(n)) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, out + len, &len) != 1) {
        // DecryptUpdate writes plaintext before the tag is checked, so on failure the buffer may
        // hold unauthenticated bytes.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    if (!is_valid_utf8(plain)) return std::nullopt;
    return plain;
}

// One mutex shared by the three *_body functions. Code that calls auth_store_* directly has to
// provide its own exclusion.
std::mutex& store_lock() {
    static std::mutex lock;
    return lock;
}

Result<fs::path> store_path() {
    const fs::path dir = app_data_dir();
    // With an empty folder the file name alone would be a path relative to the working directory.
    if (dir.empty()) return fail("data dir: no data folder");
    return dir / kAuthStoreFileName;
}

}  // namespace

// Reads the version without judging it; parse_envelope is what rejects a value other than 1. The
// entries stay sealed.
Result<EnvelopeFile> parse_envelope_file(std::string_view text) {
    EnvelopeFile env;
    TRY(read_json_text(text, [&](const JsonIn& in) {
        const RecordField fields[] = {
            {"v", FieldRule::Required,
             [&](const JsonIn& v) -> Result<void> {
                 env.v = TRY(v.u32());
                 return {};
             }},
            {"entries", FieldRule::Required,
             [&](const JsonIn& entries) {
                 // A key given twice keeps its last value.
                 return entries.map(
                     [&](const std::string& key, const JsonIn& value) -> Result<void> {
                         env.entries[key] = TRY(value.text());
                         return {};
                     });
             }},
        };
        return in.record("EnvelopeFile", fields);
    }));
    return env;
}

Result<std::string> write_envelope_file(const EnvelopeFile& envelope) {
    OrderedJson doc;
    doc["v"] = envelope.v;
    // Set explicitly so that an envelope without entries is written with {} and not left without
    // the member, which is required on reading.
    doc["entries"] = OrderedJson::object();
    for (const auto& [k, val] : envelope.entries) doc["entries"][k] = val;
    auto text = dump_compact(doc);
    if (!text) return fail("serialize: " + text.error().text());
    return text;
}

// Only access to the credential store is held back for these names; get and clear look in the file
// first, whatever the name.
bool is_foreign_secret_name(std::string_view key) {
    return key == kAuthStoreDataKeyEntry || key.starts_with("provider_key_") ||
           key == "notify_telegram_token" || key == "notify_email_password" ||
           key.starts_with("connector:");
}

Result<std::optional<std::string>> auth_store_get(AuthStore& store, std::string_view key) {
    if (key == kAuthStoreDataKeyEntry) return fail(reserved_text());
    const auto bytes = TRY(read_store_file(store.path));
    auto env = parse_envelope(bytes);
    // The file is left alone here, and the credential store is not consulted.
    if (!env) return std::optional<std::string>{};
    if (auto it = env->entries.find(std::string(key)); it != env->entries.end()) {
        // Loaded only once an entry is found, so a lookup that finds none does not need the data
        // key at this point.
        auto data_key = TRY(load_data_key(store.secrets));
        if (!data_key) {
            // Every entry was sealed under a key that is gone.
            delete_file(store.path);
            return std::optional<std::string>{};
        }
        KeyGuard guard{*data_key};
        if (auto value = decrypt_entry(*data_key, key, it->second)) {
            remember_secret(*value);
            return value;
        }
        // An entry that does not open is dropped, so this call returns nothing and a later one can
        // go on to the credential store.
        env->entries.erase(it);
        TRY(save_envelope(store.path, *env));
        return std::optional<std::string>{};
    }
    // Another part's secret is never handed to the page nor moved out of the credential store.
    if (is_foreign_secret_name(key)) return std::optional<std::string>{};
    auto value = TRY(platform::keyring_get(store.secrets, key));
    if (!value) return std::optional<std::string>{};
    // Stored in the file before it is deleted from the credential store, so a failure between the
    // two leaves a copy in at least one place. If only the deletion fails, the caller gets the
    // error and the next call finds the value in the file.
    TRY(auth_store_set(store, key, *value));
    TRY(platform::keyring_delete(store.secrets, key));
    return value;
}

Result<void> auth_store_set(AuthStore& store, std::string_view key, std::string_view value) {
    if (key == kAuthStoreDataKeyEntry) return fail(reserved_text());
    remember_secret(value);
    auto loaded = TRY(load_data_key(store.secrets));
    // A local copy lets one guard cover both the loaded and the newly made key; the copy inside
    // loaded is wiped separately.
    DataKey data_key{};
    KeyGuard guard{data_key};
    if (loaded) {
        data_key = *loaded;
        OPENSSL_cleanse(loaded->data(), loaded->size());
    } else {
        if (RAND_bytes(data_key.data(), kKeyBytes) != 1) return fail("encrypt failed");
        // Entries sealed under the lost key can never be opened again.
        delete_file(store.path);
        std::string text = base64_encode(
            std::string_view(reinterpret_cast<const char*>(data_key.data()), kKeyBytes));
        // The new key is saved before anything is sealed under it, so a failure here cannot leave
        // an entry that nothing opens. The result is checked only after the text is wiped.
        auto stored = platform::keyring_set(store.secrets, kAuthStoreDataKeyEntry, text);
        OPENSSL_cleanse(text.data(), text.size());
        TRY(stored);
    }
    const auto bytes = TRY(read_store_file(store.path));
    // No file, one that does not parse and one of another version all start from an empty
    // envelope, which the save then puts in place.
    EnvelopeFile env = parse_envelope(bytes).value_or(EnvelopeFile{});
    env.entries[std::string(key)] = TRY(encrypt_entry(data_key, key, value));
    return save_envelope(store.path, env);
}

Result<void> auth_store_clear(AuthStore& store, std::string_view key) {
    if (key == kAuthStoreDataKeyEntry) return fail(reserved_text());
    const auto bytes = TRY(read_store_file(store.path));
    if (bytes) {
        if (auto env = parse_envelope(bytes)) {
            // Removing an entry needs no data key, and the file is rewritten only if something was
            // erased.
            if (env->entries.erase(std::string(key)) > 0) TRY(save_envelope(store.path, *env));
        }
    }
    if (is_foreign_secret_name(key)) return {};
    // Also removes a copy that was not migrated yet; otherwise the next auth_store_get would move
    // it into the file and the secret would be back.
    return platform::keyring_delete(store.secrets, key);
}

Result<std::optional<std::string>> auth_token_get_body(platform::CredentialStore& secrets,
                                                       std::string_view key) {
    // Reading needs the lock as well, since auth_store_get can rewrite or delete the file.
    std::scoped_lock hold(store_lock());
    AuthStore store{secrets, TRY(store_path())};
    return auth_store_get(store, key);
}

Result<void> auth_token_set_body(platform::CredentialStore& secrets, std::string_view key,
                                 std::string_view value) {
    std::scoped_lock hold(store_lock());
    AuthStore store{secrets, TRY(store_path())};
    return auth_store_set(store, key, value);
}

Result<void> auth_token_clear_body(platform::CredentialStore& secrets, std::string_view key) {
    // Held from reading the envelope to saving it. Without that, a set running at the same moment
    // could have its entry overwritten by the older copy read here.
    std::scoped_lock hold(store_lock());
    AuthStore store{secrets, TRY(store_path())};
    return auth_store_clear(store, key);
}

}  // namespace vellumora::cloud
