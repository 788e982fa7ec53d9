/*
 * Unlinks one settings file by its fixed name and discards the outcome.
 */
#include "speech/azure_speech.hpp"

#include <unistd.h>

namespace vellumora::speech {

void remove_legacy_azure_config(const std::filesystem::path& data) {
    (void)::unlink((data / kLegacyConfigFileName).c_str());
}

}  // namespace vellumora::speech
