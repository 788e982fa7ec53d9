#pragma once
// Where this area's small files live and which model file the local model server serves when
// the learner chose none: the configuration folder (~/.config/vellumora), the downloaded-models
// folder (the area's state), the saved choice "selected_model.txt" and the default rules.
//
// Nothing here reports a failure: unreadable files mean no choice, unreadable folders are
// skipped. Safe from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora::llm {

inline constexpr std::string_view kSelectedModelFile = "selected_model.txt";
inline constexpr std::string_view kDefaultModelFile = "Qwen_Qwen3.5-9B-Q4_K_M.gguf";

// home/.config/vellumora, created with its parents (a failure is ignored).
[[nodiscard]] std::filesystem::path config_dir();

// The folder models are downloaded to and looked for first: the data folder's "models", registered
// by the area's install, so that each host keeps its own.
struct ModelsFolder {
    std::filesystem::path dir;
};

// config_dir()/selected_model.txt.
[[nodiscard]] std::filesystem::path selected_model_file();
// The saved choice, trimmed of white space; none when the file is missing or unreadable, holds
// only white space, or names a path that does not exist.
[[nodiscard]] std::optional<std::string> read_selected_model();
// The models folder, then home/models when that is another folder.
[[nodiscard]] std::vector<std::filesystem::path> model_search_dirs(const ModelsFolder& models);
// The default model file in the first search folder that has it; else the first ".gguf" entry
// (extension exactly "gguf") of all search folders by full path; none when there is none.
[[nodiscard]] std::optional<std::string> default_model_path(const ModelsFolder& models);

// A path as text, characters that are not valid UTF-8 replaced.
[[nodiscard]] std::string path_text(const std::filesystem::path& p);
// Whether the file system can report the path's metadata (links followed).
[[nodiscard]] bool path_exists(const std::filesystem::path& p);
// Whether `p` is a regular file, links followed; false for anything else and on any error.
[[nodiscard]] bool is_regular_file_path(const std::filesystem::path& p);

}  // namespace vellumora::llm
