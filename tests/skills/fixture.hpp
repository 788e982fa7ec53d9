/*
 * Gives each test an empty skills library in a temporary folder and writes skills into it. The
 * constructor points the state at three sibling folders and creates them, and the put helpers
 * build the text of a SKILL.md and write it below the folder of their kind. Tests hand the same
 * state to the code under test, so files written through the helpers are what that code finds.
 */
#pragma once
// A skills library of the test's own: the learner's folder, an installed folder and a plug-ins
// folder below a temporary folder, and helpers that put skill files there.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "skills/skills.hpp"
#include "support/temp_home.hpp"

namespace vellumora::skills::testing_support {

class SkillsTest : public ::testing::Test {
  protected:
    SkillsTest() {
        state.user_skills = dir.path() / "skills";
        state.installed_skills = dir.path() / "installed";
        state.plugins = dir.path() / "plugins";
        for (const auto& p : {state.user_skills, *state.installed_skills, *state.plugins}) {
            std::filesystem::create_directories(p);
        }
    }

    // `folder`/`name`/SKILL.md with `text`.
    static void put(const std::filesystem::path& folder, const std::string& name,
                    const std::string& text) {
        std::filesystem::create_directories(folder / name);
        vellumora::testing::write_file(folder / name / "SKILL.md", text);
    }
    static std::string skill_text(const std::string& name, const std::string& description,
                                  const std::string& body) {
        // Nothing is quoted or escaped, so a line break in the description would start another
        // line of the front matter.
        return "---\nname: " + name + "\ndescription: " + description + "\n---\n\n" + body + "\n";
    }
    void put_user(const std::string& name, const std::string& description = "Use it for tests.",
                  const std::string& body = "Do the thing.") {
        put(state.user_skills, name, skill_text(name, description, body));
    }
    void put_installed(const std::string& name, const std::string& description = "Built in.") {
        put(*state.installed_skills, name, skill_text(name, description, "Built-in steps."));
    }
    void put_plugin(const std::string& plugin, const std::string& name) {
        // Plug-in skills lie one level deeper than the others:
        // plugins/`plugin`/skills/`name`/SKILL.md.
        put(*state.plugins / plugin / "skills", name, skill_text(name, "From a plugin.", "Steps."));
    }
    std::string read(const std::filesystem::path& p) const {
        return vellumora::testing::read_file(p);
    }

    // Declared before state, so it is built first and destroyed last.
    vellumora::testing::TempDir dir;
    SkillsState state;
};

}  // namespace vellumora::skills::testing_support
