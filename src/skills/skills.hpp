#pragma once
// The skills library: reusable instructions for the assistant agent, one folder per skill
// holding "SKILL.md" (front matter naming the skill and saying in one line when to use it, then
// the instructions). Three sources merge into one list: the learner's own skills folder (read
// and written), the skills installed with the program (built-in: they can be disabled, never
// changed or deleted) and the skills of installed plug-ins (read-only, listed as
// "{plug-in id}:{name}"). "state.json" beside the learner's skills holds the enabled flags of
// skills of every source.
//
// Nothing is cached: every call reads the folders afresh. Only what lies inside a skills folder
// is read: a skill folder or file that is a link out of it is not followed. A "SKILL.md" over
// 256 KiB is not read whole, a "state.json" over 1 MiB not at all.
//
// Blocking (file system); safe from any thread. Files are replaced whole (core/files), so a
// reader never sees half of one; the changes of "state.json" run one at a time under the
// state's lock and the file's own lock (core/store_lock), so two of them, in one process or in
// two, cannot lose each other.

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace vellumora::skills {

// How much of a "SKILL.md" a listing reads for its name and description.
inline constexpr std::size_t kSkillSummaryBytes = 4096;
// The files the library writes: a skill's file and the copy of it an edit keeps, in the skill's
// folder; the switches of the skills beside the learner's skills.
inline constexpr std::string_view kSkillFile = "SKILL.md";
inline constexpr std::string_view kSkillBackupFile = ".SKILL.md.bak";
inline constexpr std::string_view kSkillsStateFile = "state.json";

// The skills library's folders, fixed at start-up.
struct SkillsState {
    std::filesystem::path user_skills;                      // <data>/skills
    std::optional<std::filesystem::path> installed_skills;  // installed with the program, if any
    std::optional<std::filesystem::path> plugins;           // <data>/plugins
    // Held around each read-change-write of "state.json".
    mutable std::mutex state_lock;
};

// One skill as listed: {"name", "description", "builtIn", "enabled", "owner"}.
struct SkillSummary {
    std::string name;  // normalised; "{plug-in id}:{name}" for a plug-in's skill
    std::string description;
    bool built_in = false;
    bool enabled = true;
    std::optional<std::string> owner;  // the plug-in id
    bool operator==(const SkillSummary&) const = default;
};
void to_json(nlohmann::ordered_json& j, const SkillSummary& s);

// skills_get's answer: {"name", "description", "body", "builtIn", "enabled", "owner"}.
struct SkillDetail {
    SkillSummary summary;
    std::string body;  // after the front matter, leading white space removed
};
void to_json(nlohmann::ordered_json& j, const SkillDetail& d);

struct SkillState {
    bool enabled = true;
};

struct FrontMatter {
    std::optional<std::string> front;  // trimmed; none without a front-matter block
    std::string body;
};
// A first line "---" (trailing white space allowed) opens the block; the next line that starts
// with "---" after it closes it.
[[nodiscard]] FrontMatter split_front_matter(std::string_view text);

struct ParsedSummary {
    std::string name;
    std::string description;
};
// The name and description of a "SKILL.md" text: the front matter's "name:" and "description:"
// (one pair of matching quotes removed), else the first "# " heading and the first plain line of
// the body (its first 120 characters), else `fallback_name` and "".
[[nodiscard]] ParsedSummary parse_skill_summary(std::string_view text,
                                                std::string_view fallback_name);

// The skills of one folder in listing order, each read from at most its first 4,096 bytes
// (enabled left true). A skill whose file cannot be read is listed under its normalised folder
// name with no description.
[[nodiscard]] std::vector<SkillSummary> scan_skill_folder(
    const std::filesystem::path& folder, bool built_in,
    const std::optional<std::string>& plugin_id);

// "state.json"'s flags by list name; empty when the file is missing or not valid as a whole.
[[nodiscard]] std::map<std::string, SkillState> load_skill_states(const SkillsState& state);

// Every skill of the three sources, by name in byte order; of two with one name the first found
// (the learner's before the built-in ones) wins. `enabled` from "state.json", true without an
// entry.
[[nodiscard]] std::vector<SkillSummary> list_skills(const SkillsState& state);

struct SkillRef {
    std::optional<std::string> plugin;  // the normalised plug-in id
    std::string name;                   // the name part as given
};
// "{id}:{name}" names a plug-in's skill when a plug-in folder of the normalised id exists;
// anything else is an ordinary name (so "x:y" without a plug-in x normalises to "xy").
[[nodiscard]] SkillRef parse_skill_ref(const SkillsState& state, std::string_view name);
// The list name a reference looks up.
[[nodiscard]] std::string lookup_key(const SkillRef& ref);

// The "SKILL.md" of the folder's entry whose lower-cased name is the normalised `name`, when it
// is a regular file inside the folder (links resolved); none otherwise.
[[nodiscard]] std::optional<std::filesystem::path> find_skill_file(
    const std::filesystem::path& folder, std::string_view name);

// Errors: "Unknown skill \"{name}\".", "Skill \"{key}\" file could not be read." (also for a
// file over 256 KiB), "read skill: {system error}".
[[nodiscard]] Result<SkillDetail> get_skill(const SkillsState& state, std::string_view name);

// The whole text of a skill's file found as get_skill finds it, front matter included; also for
// the agent's use_skill. Errors as get_skill's, `missing` being the text for a listed skill
// whose file is not found.
[[nodiscard]] Result<std::string> read_listed_skill_file(const SkillsState& state,
                                                         const SkillRef& ref,
                                                         std::string_view missing);

// Creates or replaces the learner's skill `name` with "---\nname: {name}\ndescription:
// {description}\n---\n\n{body}\n" (line feeds of the description become blanks). No checks of
// length or emptiness. Errors: a plug-in reference ("\"{name}\" belongs to a plugin and cannot
// be changed here. Copy it to your own skills first, then edit the copy."), "Skill name must
// contain at least one letter or digit.", "create skill dir: ...", "write skill: ...".
[[nodiscard]] Result<SkillSummary> write_skill_file(const SkillsState& state, std::string_view name,
                                                    std::string_view description,
                                                    std::string_view body);

// Removes a learner's skill folder ("state.json" keeps its entry). Errors: a plug-in reference,
// "This is a built-in skill; it can be disabled but not deleted.", "Unknown skill \"{name}\".",
// "delete skill: ...".
[[nodiscard]] Result<void> delete_skill(const SkillsState& state, std::string_view name);

// Stores the flag under the reference's list name, whether such a skill exists or not. A
// "state.json" that is not valid is logged and kept as "state.json.damaged-{ms}" before the new
// one is written. Errors: "write state: ...".
[[nodiscard]] Result<void> set_skill_enabled(const SkillsState& state, std::string_view name,
                                             bool enabled);

// Drops every "state.json" entry whose list name starts with `prefix` (a plug-in's "{id}:") and
// writes the file back, also when nothing was dropped. A missing file, or one that does not
// read, is left as it is. Errors: "write skill state: ...".
[[nodiscard]] Result<void> forget_skill_states(const SkillsState& state, std::string_view prefix);

struct PluginContents {
    std::size_t skills = 0;
    std::size_t connectors = 0;
};
// A plug-in's skill folders (entries of "{plugins}/{id}/skills" holding "SKILL.md") and the
// configured connectors whose owner is the plug-in.
[[nodiscard]] PluginContents count_plugin_contents(
    const std::filesystem::path& plugins, std::string_view plugin_id,
    const std::vector<std::optional<std::string>>& connector_owners);

}  // namespace vellumora::skills
