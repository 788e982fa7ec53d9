/*
 * Exposes the skills library to the command registry through thin adapters: arguments arrive as
 * owned values, a function in skills:: does the work, and its outcome goes back unchanged. One
 * SkillsState is shared by all the handlers, while the check also draws on the credential store
 * and the models folder. This layer validates nothing itself, so a rule about names or bodies
 * belongs in skills::, where other callers get it too.
 */
#include "commands/skills.hpp"

#include "app/frame.hpp"
#include "llm/config.hpp"
#include "platform/credential_store.hpp"
#include "skills/skill_check.hpp"
#include "skills/skills.hpp"

namespace vellumora::commands {
namespace {

using skills::SkillsState;

std::vector<skills::SkillSummary> skills_list(SkillsState& state) {
    return skills::list_skills(state);
}

Result<skills::SkillDetail> skills_get(SkillsState& state, std::string name) {
    return skills::get_skill(state, name);
}

Result<skills::SkillSummary> skills_save(SkillsState& state, std::string name,
                                         std::string description, std::string body) {
    return skills::write_skill_file(state, name, description, body);
}

Result<void> skills_delete(SkillsState& state, std::string name) {
    return skills::delete_skill(state, name);
}

Result<void> skills_set_enabled(SkillsState& state, std::string name, bool enabled) {
    return skills::set_skill_enabled(state, name, enabled);
}

Result<skills::SkillCheckResult> skills_check(SkillsState& state,
                                              platform::CredentialStore& secrets,
                                              llm::ModelsFolder& models, std::string name,
                                              std::optional<bool> with_review) {
    // An absent withReview counts as false, so a call that gives just a name does not ask for the
    // model's review.
    return skills::review_skill(state, secrets, models, name, with_review.value_or(false));
}

}  // namespace

// Keys pair with handler parameters by position, so adding or moving a parameter means changing
// its key list as well.
void register_skills_commands(CommandRegistry& r) {
    r.add_sync("skills_list", {"state"}, skills_list);
    r.add_sync("skills_get", {"state", "name"}, skills_get);
    r.add_sync("skills_save", {"state", "name", "description", "body"}, skills_save);
    r.add_sync("skills_delete", {"state", "name"}, skills_delete);
    r.add_sync("skills_set_enabled", {"state", "name", "enabled"}, skills_set_enabled);
    r.add_async("skills_check", {"state", "secrets", "models", "name", "withReview"}, skills_check);
}

}  // namespace vellumora::commands
