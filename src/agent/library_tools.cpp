/*
 * Turns the JSON arguments of a library search, a skill save or a skill update into a typed call
 * and words the outcome as plain text for the model. Each tool reads its arguments first, and a
 * failure there or in the call that follows is returned before any later step runs. The search
 * passes its source types through parsing and then filtering before the index is asked. The skill
 * tools change the library first and check the stored skill afterwards, so findings are appended
 * to the answer for a change already made.
 */
#include "agent/library_tools.hpp"

#include <algorithm>
#include <array>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "agent/tool_args.hpp"
#include "core/text.hpp"
#include "search/search.hpp"
#include "skills/skill_check.hpp"
#include "skills/skill_tools.hpp"
#include "skills/skills.hpp"

namespace vellumora::agent {
namespace {

constexpr std::array<const char*, 3> kSourceTypes = {"subtitle_memory", "subtitle_note",
                                                     "study_note"};

// The check's findings, or none when the check itself could not run.
std::vector<skills::SkillCheckFinding> check_findings(const skills::SkillsState& state,
                                                      platform::CredentialStore& secrets,
                                                      const llm::ModelsFolder& models,
                                                      const std::string& name) {
    // The skill is already stored when this runs, so a check that fails must not turn the tool's
    // success into an error; its error is dropped and the answer reads as for a check that found
    // nothing.
    auto checked = skills::review_skill(state, secrets, models, name, true);
    if (!checked) return {};
    // The findings are a member of a local, which a plain return would copy; std::move avoids
    // that.
    return std::move(checked->findings);
}

}  // namespace

std::optional<std::vector<std::string>> parse_source_types(
    const std::optional<SourceTypesArg>& value) {
    if (!value) return std::nullopt;
    std::vector<std::string> out;
    if (value->kind == SourceTypesArg::Kind::One) {
        std::string one = trim_unicode(value->one);
        if (!one.empty()) out.push_back(std::move(one));
    } else if (value->kind == SourceTypesArg::Kind::Many) {
        for (const auto& e : value->many) {
            if (e.is_string()) out.push_back(e.get<std::string>());
        }
    }
    // An empty list means no filter rather than a filter that matches nothing: "", [] and [1, 2]
    // all end here.
    if (out.empty()) return std::nullopt;
    return out;
}

std::vector<std::string> allowed_source_types(const std::optional<std::vector<std::string>>& list) {
    std::vector<std::string> out;
    if (list) {
        for (const auto& t : *list) {
            // Unknown types are dropped without an error: ["study_note", "film"] searches
            // study_note alone, while ["film"] leaves nothing and falls back to all three types
            // below.
            if (std::find(kSourceTypes.begin(), kSourceTypes.end(), t) != kSourceTypes.end()) {
                out.push_back(t);
            }
        }
    }
    if (out.empty()) out.assign(kSourceTypes.begin(), kSourceTypes.end());
    return out;
}

Result<std::string> search_library_tool(const Json& arguments, const MemorySearch& search) {
    const auto args = TRY(read_tool_args<SearchLibraryArgs>(arguments, "missing query"));
    const auto hits = TRY(search(args.query, kLibraryHits,
                                 allowed_source_types(parse_source_types(args.source_types))));
    if (hits.empty()) return std::string("No results found in media library.");
    std::vector<search::LibraryHit> lines;
    lines.reserve(hits.size());
    for (const auto& h : hits)
        lines.push_back({h.source_type, h.video_title, h.start_time, h.text});
    return search::format_library_hits(lines);
}

Result<std::string> save_skill_tool(const Json& arguments, const skills::SkillsState& state,
                                    platform::CredentialStore& secrets,
                                    const llm::ModelsFolder& models) {
    const auto args = TRY(read_tool_args<SaveSkillArgs>(arguments, "missing name"));
    const auto saved = TRY(skills::save_skill(state, args.name, args.description, args.body));
    return fmt::format(
        "Saved skill \"{0}\". It is available from the next turn on, and the user can invoke it "
        "with /{0}.{1}",
        saved.name,
        skills::skill_check_message(check_findings(state, secrets, models, saved.name)));
}

Result<std::string> update_skill_tool(const Json& arguments, const skills::SkillsState& state,
                                      platform::CredentialStore& secrets,
                                      const llm::ModelsFolder& models) {
    const auto args = TRY(read_tool_args<UpdateSkillArgs>(arguments, "missing name"));
    auto edits = read_skill_edits(args.edits);
    if (!edits) return fail(fmt::format("bad edits: {}", edits.error().text()));
    // Checked before update_skill, so a call that asks for no change gets an error and the library
    // is not touched.
    if (!args.description && edits->empty()) {
        return fail("Nothing to change \xE2\x80\x94 pass edits, a new description, or both.");
    }
    const auto updated = TRY(skills::update_skill(state, args.name, args.description, *edits));
    return fmt::format(
        "Updated skill \"{}\".{}", updated.name,
        skills::skill_check_report(check_findings(state, secrets, models, updated.name)));
}

}  // namespace vellumora::agent
