#pragma once
// The agent's shared state objects that the setup sequence registers: the memory store's folder,
// the skills folders and the tool permissions.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vellumora::agent {

// The memory vector store's folder, directly inside the data folder.
inline constexpr const char* kMemoryStoreFolder = "memory_index";

struct MemoryState {
    // The folder's path as text (characters that are not valid UTF-8 replaced by U+FFFD).
    std::string path;
};

struct SkillsState {
    std::filesystem::path user_skills;                      // <data>/skills
    std::optional<std::filesystem::path> installed_skills;  // installed with the program, if any
    std::filesystem::path plugins;                          // <data>/plugins
};

// The learner's choices of what the agent's tools may do without asking.
struct PermissionStore {};

// The store of the data folder; never fails.
[[nodiscard]] inline std::shared_ptr<PermissionStore> load_permission_store(
    const std::filesystem::path& /*data*/) {
    return std::make_shared<PermissionStore>();
}

}  // namespace vellumora::agent
