#include "skills/area.hpp"

#include <system_error>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "skills/skills.hpp"

namespace vellumora::skills {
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

// What writes killed before their rename left: the switches' file's beside the skills, a skill
// file's and its backup's in its folder (links are not followed). A learner's own files there
// stay, whatever their names.
void remove_leftovers(const fs::path& skills) {
    remove_abandoned_temporaries(skills, store_files({kSkillsStateFile}));
    const StoreFiles skill_files = store_files({kSkillFile, kSkillBackupFile});
    std::error_code ec;
    for (fs::directory_iterator it(skills, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind) && !it->is_symlink(kind))
            remove_abandoned_temporaries(it->path(), skill_files);
    }
}

}  // namespace

Result<void> install(AreaContext& ctx) {
    auto state = std::make_shared<SkillsState>();
    state->user_skills = ctx.data / "skills";
    state->installed_skills = installed_skills_dir(ctx.dev_resources);
    state->plugins = ctx.data / "plugins";
    create_folder_quietly(state->user_skills);
    remove_leftovers(state->user_skills);
    create_folder_quietly(*state->plugins);
    ctx.app.states().manage(std::move(state));
    return {};
}

}  // namespace vellumora::skills
