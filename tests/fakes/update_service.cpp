/*
 * Signs update payloads in minisign's format with a fresh Ed25519 key and serves them, with a JSON
 * manifest, from a fake HTTP service. The key pair and random key id made at construction go into
 * both the public key text and each signature, so a verifier can match the two. The caller carries
 * the string from sign() to publish(), which puts it in the manifest as given, without checking it
 * against the payload.
 */
#include "fakes/update_service.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"

namespace vellumora::testing {

namespace {

// Walks from the last byte to the first: an id of 1F followed by seven zero bytes gives
// "000000000000001F".
std::string hex_upper(const std::array<std::uint8_t, 8>& id) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // minisign prints the key id as a little-endian number.
    for (std::size_t i = id.size(); i-- > 0;) {
        out.push_back(digits[id[i] >> 4]);
        out.push_back(digits[id[i] & 15]);
    }
    return out;
}

}  // namespace

UpdateSigningKey::UpdateSigningKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* pkey = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &pkey) != 1)
        throw std::runtime_error("ed25519 key generation failed");
    EVP_PKEY_CTX_free(ctx);
    // The object owns this key from here on; the destructor frees it.
    key = pkey;
    RAND_bytes(key_id.data(), static_cast<int>(key_id.size()));
}

UpdateSigningKey::~UpdateSigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key)); }

std::string UpdateSigningKey::public_key_setting() const {
    unsigned char pk[32];
    std::size_t length = sizeof pk;
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key), pk, &length);
    // The binary record is 2 tag bytes, 8 id bytes and 32 key bytes, 42 in all.
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
    raw.append(reinterpret_cast<const char*>(pk), sizeof pk);
    const std::string file = "untrusted comment: minisign public key " + hex_upper(key_id) + "\n" +
                             base64_encode(raw) + "\n";
    // The whole two-line text is encoded again, so the key line inside is base64 twice over.
    return base64_encode(file);
}

std::string UpdateSigningKey::raw_sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    std::size_t length = sizeof sig;
    // No digest is named because Ed25519 does its own hashing, and it signs the message in one
    // call rather than in updates.
    if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key)) != 1 ||
        EVP_DigestSign(ctx, sig, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
        throw std::runtime_error("ed25519 signing failed");
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<const char*>(sig), length);
}

std::string UpdateSigningKey::sign(std::string_view payload, bool prehashed,
                                   std::string_view trusted_comment) const {
    std::string message(payload);
    // With prehashing, the signature covers the 64-byte BLAKE2b-512 digest instead of the payload,
    // and the "ED" tag below tells a verifier which applies.
    if (prehashed) {
        unsigned char digest[64];
        unsigned int length = 0;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_blake2b512(), nullptr);
        EVP_DigestUpdate(ctx, payload.data(), payload.size());
        EVP_DigestFinal_ex(ctx, digest, &length);
        EVP_MD_CTX_free(ctx);
        message.assign(reinterpret_cast<const char*>(digest), length);
    }
    const std::string signature = raw_sign(message);
    std::string line = prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
    line += signature;
    // The second signature covers the 64 raw signature bytes plus the trusted comment, without tag
    // or key id, so changing the comment breaks it.
    const std::string global = raw_sign(signature + std::string(trusted_comment));
    const std::string file = "untrusted comment: signature from minisign secret key\n" +
                             base64_encode(line) + "\ntrusted comment: " +
                             std::string(trusted_comment) + "\n" + base64_encode(global) + "\n";
    return base64_encode(file);
}

void FakeUpdateService::publish(std::string_view version, std::string payload,
                                std::string signature, std::string_view notes) {
    const nlohmann::json manifest{
        {"version", version},
        {"notes", notes},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", http.base_url() + kPayloadPath}, {"signature", std::move(signature)}}}}}};
    http.on("GET", kManifestPath, Reply{.body = manifest.dump()});
    http.on("GET", kPayloadPath,
            Reply{.body = std::move(payload), .content_type = "application/octet-stream"});
}

}  // namespace vellumora::testing
