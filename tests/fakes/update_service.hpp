#pragma once
// A stand-in for the update service: a signing key made for the test (minisign's formats: the
// public-key file and signature files in both the plain and the prehashed form) and a manifest
// and payload served over loopback HTTP.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fakes/http_fake.hpp"

namespace vellumora::testing {

class UpdateSigningKey {
  public:
    UpdateSigningKey();  // a fresh Ed25519 key with a random key id
    ~UpdateSigningKey();
    UpdateSigningKey(const UpdateSigningKey&) = delete;
    UpdateSigningKey& operator=(const UpdateSigningKey&) = delete;

    // The Base64 text of the two-line public-key file, as the updater is configured with it.
    [[nodiscard]] std::string public_key_setting() const;
    // The Base64 text of a signature file for `payload`, as a manifest carries it.
    [[nodiscard]] std::string sign(std::string_view payload, bool prehashed = true,
                                   std::string_view trusted_comment = "timestamp:1700000000") const;

    std::array<std::uint8_t, 8> key_id{};

  private:
    [[nodiscard]] std::string raw_sign(std::string_view message) const;
    void* key = nullptr;  // EVP_PKEY
};

class FakeUpdateService {
  public:
    static constexpr const char* kManifestPath = "/updater/latest.json";
    static constexpr const char* kPayloadPath = "/download/vellumora";

    // Serves a manifest offering `version` for linux-x86_64 with `payload` and `signature`.
    void publish(std::string_view version, std::string payload, std::string signature,
                 std::string_view notes = "Bug fixes.");
    [[nodiscard]] std::string manifest_url() const { return http.base_url() + kManifestPath; }

    FakeHttpServer http;
};

}  // namespace vellumora::testing
