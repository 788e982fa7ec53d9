#pragma once
// The skill operations that face the language model: the bodies of the agent's tools use_skill,
// save_skill and update_skill, the limits of a skill's description and instructions, the edit
// that replaces quoted passages of a skill, the system prompt's paragraph of enabled skills, and
// the expansion of a message that invokes a skill ("Skill invoked: {name}"). Every text here,
// result or error, goes to the model as it stands, so the messages are written to it.
//
// Characters are Unicode scalar values. Blocking (file system); safe from any thread; no lock
// beyond the library's (skills/skills.hpp).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "skills/skills.hpp"

namespace vellumora::skills {

// One passage of a skill's body to replace.
struct SkillEdit {
    std::string old_text;  // "old"
    std::string new_text;  // "new"
};

inline constexpr std::size_t kMaxDescriptionChars = 300;
inline constexpr std::size_t kMaxBodyChars = 20000;
inline constexpr std::size_t kPromptSkills = 30;

// The whole "SKILL.md" of an enabled skill, front matter included. Errors: "Unknown skill
// \"{name}\". Available skills: {enabled names}" (or "... No skills are installed."), "Skill
// \"{key}\" is listed but its file could not be read.", "read skill: ...".
[[nodiscard]] Result<std::string> use_skill(const SkillsState& state, std::string_view name);

// Creates a new learner's skill after the name, description and body checks; refuses a name any
// listed skill has.
[[nodiscard]] Result<SkillSummary> save_skill(const SkillsState& state, std::string_view name,
                                              std::string_view description, std::string_view body);

// Rewrites a learner's skill: the edits applied to its body, a new description if given; the
// old file kept as ".SKILL.md.bak". Nothing is written when any step fails.
[[nodiscard]] Result<SkillSummary> update_skill(const SkillsState& state, std::string_view name,
                                                const std::optional<std::string>& description,
                                                const std::vector<SkillEdit>& edits);

// The edits in order, each on the text the ones before made; each `old_text` must occur exactly
// once.
[[nodiscard]] Result<std::string> apply_skill_edits(std::string_view body,
                                                    const std::vector<SkillEdit>& edits);

// The trimmed description: not empty, at most 300 characters.
[[nodiscard]] Result<std::string> check_skill_description(std::string_view description);
// Not empty after trimming, at most 20,000 characters as given.
[[nodiscard]] Result<void> check_skill_body(std::string_view body);

// The paragraph that lists the first 30 enabled skills for the system prompt; none without an
// enabled skill.
[[nodiscard]] std::optional<std::string> skills_prompt_section(
    const std::vector<SkillSummary>& skills);

// A message beginning "Skill invoked: " becomes the request that follows its first line (or
// "Apply this skill to the conversation so far.") with the skill's instructions; an unavailable
// skill becomes a bracketed notice. Any other message is returned unchanged.
[[nodiscard]] std::string expand_skill_invocation(const SkillsState& state,
                                                  std::string_view message);

}  // namespace vellumora::skills
