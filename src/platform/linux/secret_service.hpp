#pragma once
// The credential store on the Secret Service (libsecret): one item per entry in the default
// collection, with the attributes "service" = "com.vellumora.player" and "entry" = the entry
// name; the secret is stored as UTF-8 text.

#include "platform/credential_store.hpp"

namespace vellumora::platform {

class SecretServiceStore final : public CredentialStore {
  public:
    [[nodiscard]] Result<std::optional<std::string>> read(std::string_view entry) override;
    [[nodiscard]] Result<void> write(std::string_view entry, std::string_view secret) override;
    [[nodiscard]] Result<void> erase(std::string_view entry) override;
};

}  // namespace vellumora::platform
