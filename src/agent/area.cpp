#include "agent/area.hpp"

#include <system_error>

#include "agent/agent_state.hpp"
#include "core/paths.hpp"

namespace vellumora::agent {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> installed_skills_dir(const std::optional<fs::path>& dev_resources) {
    std::error_code ec;
    if (auto res = resources_dir()) {
        const fs::path dir = *res / "skills";
        if (fs::is_directory(dir, ec)) return dir;
    }
    if (dev_resources) {
        const fs::path dev = *dev_resources / "skills";
        if (fs::is_directory(dev, ec)) return dev;
    }
    return std::nullopt;
}

void create_folder_quietly(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
}

}  // namespace

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    const fs::path user_skills = ctx.data / "skills";
    const fs::path plugins_dir = ctx.data / "plugins";
    create_folder_quietly(user_skills);
    auto installed = installed_skills_dir(ctx.dev_resources);
    create_folder_quietly(plugins_dir);
    states.manage(
        std::make_shared<SkillsState>(SkillsState{user_skills, std::move(installed), plugins_dir}));
    states.manage(load_permission_store(ctx.data));
    return {};
}

}  // namespace vellumora::agent
