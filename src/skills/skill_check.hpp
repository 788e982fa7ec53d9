#pragma once
// Checks of a skill before anyone relies on it: the description's length, the commands its shell
// code blocks run (one not on the program's search path, or a relative path that points nowhere,
// would fail on this computer), and optionally a review by the language model that names what
// would go wrong on a real run. The result is a list of findings; the agent adds their notices
// to its reply after it saved or updated a skill.
//
// Blocking (file system; the review's one chat request); safe from any thread; writes nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "skills/skills.hpp"

namespace vellumora::platform {
class CredentialStore;
}
namespace vellumora::llm {
struct ModelsFolder;
}

namespace vellumora::skills {

// {"kind", "severity", "message"}: kind "description-length", "missing-command",
// "unresolved-path" or "review"; severity "warn" or "info".
struct SkillCheckFinding {
    std::string kind;
    std::string severity;
    std::string message;
    bool operator==(const SkillCheckFinding&) const = default;
};
void to_json(nlohmann::ordered_json& j, const SkillCheckFinding& f);

// {"name", "findings"}.
struct SkillCheckResult {
    std::string name;  // the skill's list name
    std::vector<SkillCheckFinding> findings;
};
void to_json(nlohmann::ordered_json& j, const SkillCheckResult& r);

[[nodiscard]] SkillCheckFinding warn_finding(std::string kind, std::string message);

// "info" from 251 characters, "warn" up to 39 (an empty description included), else none.
[[nodiscard]] std::optional<SkillCheckFinding> check_description_length(
    std::string_view description);

// The first word of every simple command in the body's shell code blocks ("sh", "zsh", "bash",
// "shell", "console"), each once, in the order they first occur.
[[nodiscard]] std::vector<std::string> extract_commands(std::string_view body);

// The description finding, then one finding per command that is not a shell word and is not
// found on `path_text` (a name with "/" must be an absolute path of an executable file).
[[nodiscard]] std::vector<SkillCheckFinding> run_static_checks(std::string_view description,
                                                               std::string_view body,
                                                               std::string_view path_text);

[[nodiscard]] std::string build_review_prompt(std::string_view name, std::string_view body,
                                              const std::vector<SkillCheckFinding>& findings);

// Whether a review reply (reasoning removed, trimmed) says the skill is sound: "ok" in any
// letter case, with at most one closing "." or "!". Anything longer names a problem.
[[nodiscard]] bool is_clean_review(std::string_view reply);

// The notices the agent appends to its reply: after a save, and after an update. Empty without
// findings.
[[nodiscard]] std::string skill_check_message(const std::vector<SkillCheckFinding>& findings);
[[nodiscard]] std::string skill_check_report(const std::vector<SkillCheckFinding>& findings);

// Checks the skill `name` (static checks on the current PATH, then with `review` the model's
// review through the active provider, at most 400 tokens at temperature 0.2). A review that
// cannot run (no provider, a failed call, no text) is skipped without a trace. Fails only with
// get_skill's errors.
[[nodiscard]] Result<SkillCheckResult> review_skill(const SkillsState& state,
                                                    platform::CredentialStore& secrets,
                                                    const llm::ModelsFolder& models,
                                                    std::string_view name, bool review);

}  // namespace vellumora::skills
