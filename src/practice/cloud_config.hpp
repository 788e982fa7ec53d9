#pragma once
// The speech-assessment service's subscription key and region from the environment, for a
// machine without the cloud proxy. Never stored.

#include <optional>
#include <string>

#include "core/result.hpp"

namespace vellumora::practice {

struct AzureSpeechConfig {
    std::string key;
    std::string region;
};

inline constexpr const char* kAzureNotConfiguredText =
    "Azure pronunciation is not configured (no proxy and no AZURE_SPEECH_KEY).";

// AZURE_SPEECH_KEY and AZURE_SPEECH_REGION, each trimmed; nullopt unless both are set, valid
// UTF-8 and not blank.
[[nodiscard]] std::optional<AzureSpeechConfig> azure_config_from_env();
// The configuration, or kAzureNotConfiguredText.
[[nodiscard]] Result<AzureSpeechConfig> require_azure_config(
    std::optional<AzureSpeechConfig> config);

}  // namespace vellumora::practice
