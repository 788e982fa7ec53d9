#pragma once
// The agent's shared state objects that the setup sequence registers: the skills folders and the
// tool permissions. (The memory store's folder is the search area's MemoryState.)

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vellumora::agent {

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
