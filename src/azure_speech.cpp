/*
 * Deletes one named file from the data folder and ignores any failure.
 */
#include "azure_speech.hpp"

#include <unistd.h>

namespace vellumora::azure_speech {

void remove_legacy_azure_config(const std::filesystem::path& data) {
    (void)::unlink((data / kLegacyConfigFileName).c_str());
}

}  // namespace vellumora::azure_speech
