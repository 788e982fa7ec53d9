#pragma once
// Where the language-model area's small files live: the configuration folder (~/.config/
// vellumora) and the downloaded-models folder (stored once at start-up, "models" under the home
// folder before that). Nothing here reports a failure. Safe from any thread.

#include <filesystem>

namespace vellumora::llm {

// home/.config/vellumora, created with its parents (a failure is ignored).
[[nodiscard]] std::filesystem::path config_dir();

// Stores the models folder for the life of the process; later calls are ignored.
void set_models_dir(const std::filesystem::path& folder);
// The stored folder, or home/models before one is stored.
[[nodiscard]] std::filesystem::path models_dir();
// Forgets the stored folder, so that in-process tests with homes of their own each set theirs.
void reset_models_dir_for_tests();

}  // namespace vellumora::llm
