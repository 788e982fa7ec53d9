#pragma once
// The speech-assessment service's settings file of older versions, "azure_speech.json" in the
// data folder. Nothing reads it any more; every start removes it, so none survives a start.

#include <filesystem>

namespace vellumora::speech {

inline constexpr const char* kLegacyConfigFileName = "azure_speech.json";

// Deletes the file "azure_speech.json" in `data` (a folder of that name is left alone). A missing
// file and every other failure are ignored.
void remove_legacy_azure_config(const std::filesystem::path& data);

}  // namespace vellumora::speech
