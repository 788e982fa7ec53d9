#pragma once
// The bodies of the commands with which the settings manage the providers: the status, the keys,
// the active provider and model, and the models to offer for a provider.
//
// Synchronous apart from provider_list_models (which awaits the network); safe from any thread.

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "llm/config.hpp"
#include "llm/model_catalog.hpp"

namespace vellumora {
class JsonWriter;
}
namespace vellumora::platform {
class CredentialStore;
}

namespace vellumora::llm {

struct ProviderKeyStatus {
    bool openai = false;
    bool anthropic = false;
    bool openrouter = false;
    bool grok = false;
    bool gemini = false;
};

struct ProviderStatus {
    std::string active_provider;
    std::optional<std::string> active_model;
    ProviderKeyStatus key_status;
};

void write_json(JsonWriter& w, const ProviderStatus& s);

[[nodiscard]] Result<ProviderStatus> provider_status(platform::CredentialStore& secrets,
                                                     const ModelsFolder& models);
// Errors: "unknown provider: {provider}", "provider {provider} has no API key", "API key is
// empty", and the credential store's texts. The key is stored trimmed.
[[nodiscard]] Result<void> provider_set_key(platform::CredentialStore& secrets,
                                            const std::string& provider, const std::string& key);
[[nodiscard]] Result<void> provider_clear_key(platform::CredentialStore& secrets,
                                              const std::string& provider);
// Saves the provider and the catalogue's id of the model (no model when blank), without a base
// address.
[[nodiscard]] Result<void> provider_set_active(const std::string& provider,
                                               const std::optional<std::string>& model_id);
// The local model files, or the provider's own list matched with the catalogue; the catalogue
// alone when the list cannot be had (no key, a failed request).
[[nodiscard]] Result<std::vector<CatalogModel>> provider_list_models(
    platform::CredentialStore& secrets, const std::string& provider);
// The ".gguf" files of home/models, sorted by path.
[[nodiscard]] std::vector<CatalogModel> list_local_models();
// GET <default base>/models with the key; "models request failed: ...", "models error 401
// Unauthorized", "models parse: ...".
[[nodiscard]] Result<std::vector<ModelEntry>> fetch_provider_models(ProviderKind kind,
                                                                    const std::string& key);

}  // namespace vellumora::llm
