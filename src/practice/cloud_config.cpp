/*
 * Reads the subscription key and region from the environment as a pair and turns their absence
 * into an error text for callers that cannot go on without them.
 */
#include "practice/cloud_config.hpp"

#include "cloud/addresses.hpp"
#include "core/text.hpp"

namespace vellumora::practice {
namespace {

std::optional<std::string> trimmed_env(const char* name) {
    auto value = cloud::env_text(name);
    if (!value) return std::nullopt;
    auto t = trim_unicode(*value);
    if (t.empty()) return std::nullopt;
    return t;
}

}  // namespace

std::optional<AzureSpeechConfig> azure_config_from_env() {
    auto key = trimmed_env("AZURE_SPEECH_KEY");
    auto region = trimmed_env("AZURE_SPEECH_REGION");
    // Half a configuration counts as none: a key without a region, or the reverse, gives nullopt.
    if (!key || !region) return std::nullopt;
    return AzureSpeechConfig{std::move(*key), std::move(*region)};
}

Result<AzureSpeechConfig> require_azure_config(std::optional<AzureSpeechConfig> config) {
    if (!config) return fail(kAzureNotConfiguredText);
    return std::move(*config);
}

}  // namespace vellumora::practice
