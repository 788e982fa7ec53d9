#pragma once
// Which language-model provider serves a call: the six provider kinds, the learner's choice in
// "active_provider.json" (configuration folder), the provider keys in the credential store, and
// resolve_active_provider, which turns the stored choice into an ActiveProvider for a request.
// Nothing is cached: every resolution reads the file and the store again.
//
// Synchronous; safe from any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "llm/config.hpp"

namespace vellumora::platform {
class CredentialStore;
}

namespace vellumora::llm {

enum class ProviderKind { Local, OpenAi, OpenRouter, Anthropic, Grok, Gemini };

inline constexpr std::array<ProviderKind, 6> kProviderKinds = {
    ProviderKind::Local,     ProviderKind::OpenAi, ProviderKind::OpenRouter,
    ProviderKind::Anthropic, ProviderKind::Grok,   ProviderKind::Gemini};

// Exact, case-sensitive: "local", "openai", "openrouter", "anthropic", "grok", "gemini".
[[nodiscard]] std::optional<ProviderKind> parse_provider_kind(std::string_view name);
[[nodiscard]] std::string_view provider_name(ProviderKind kind);
// "Local model", "OpenAI", "OpenRouter", "Anthropic", "Grok", "Gemini": what messages name.
[[nodiscard]] std::string_view provider_display_name(ProviderKind kind);
// "provider_key_<name>" for the cloud kinds; none for the local one.
[[nodiscard]] std::optional<std::string_view> provider_key_entry(ProviderKind kind);
// The local server's "http://127.0.0.1:8081/v1", or the provider's address in endpoints().
[[nodiscard]] std::string default_base_url(ProviderKind kind);

inline constexpr std::string_view kActiveProviderFile = "active_provider.json";

// The content of "active_provider.json".
struct ActiveSelection {
    std::string provider;
    std::optional<std::string> model_id;
    std::optional<std::string> base_url;
};

// The file's text as the record (only white space may follow it), or the reader's error.
[[nodiscard]] Result<ActiveSelection> parse_active_selection(std::string_view text);
// The file's form: indented by two spaces, "provider", "model_id", "base_url" in this order,
// absent values as null, no line end after the closing brace. Fails with "serialize: ...".
[[nodiscard]] Result<std::string> serialize_active_selection(const ActiveSelection& selection);
// The stored choice; {"local", none, none} when the file is missing, unreadable or invalid.
[[nodiscard]] ActiveSelection read_active_selection();
// Replaces the file (never leaving half of one). Fails with "serialize: ..." or "write {file}:
// ...".
[[nodiscard]] Result<void> write_active_selection(const ActiveSelection& selection);

// A provider ready for a request.
struct ActiveProvider {
    std::string base_url;  // without the request path
    // Cloud kinds: the model id sent; local kind: the model file's path, or "local".
    std::string model;
    std::optional<std::string> api_key;  // never for the local kind
    ProviderKind kind = ProviderKind::Local;
};

// Errors: "unknown provider: {name}", the credential store's texts ("keyring get: ..."),
// "No API key set for {name}. Add it in Settings → AI Providers.", "No model selected for
// {name}." ({name} as stored in the file). The key check comes before the model check.
[[nodiscard]] Result<ActiveProvider> resolve_active_provider(platform::CredentialStore& secrets,
                                                             const ModelsFolder& models);

}  // namespace vellumora::llm
