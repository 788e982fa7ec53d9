// The skills commands through the headless host: a skill saved, listed, read, switched off,
// checked without the model and deleted, as the page would call them.

#include "commands/skills.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "llm/fixture.hpp"

namespace vellumora::commands {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

using SkillsCommandsTest = testing::LlmHostTest;

TEST_F(SkillsCommandsTest, ALearnersSkillFromSaveToDelete) {
    EXPECT_EQ(answer("skills_list"), "[]");
    const std::string description = "Use when the user asks to publish the finished notes.";
    EXPECT_EQ(
        answer("skills_save",
               {{"name", "My Skill!"}, {"description", description}, {"body", "Run deploy."}}),
        R"({"name":"my-skill","description":")" + description +
            R"(","builtIn":false,"enabled":true,"owner":null})");
    EXPECT_EQ(read_file(data_dir() / "skills" / "my-skill" / "SKILL.md"),
              "---\nname: my-skill\ndescription: " + description + "\n---\n\nRun deploy.\n");

    const auto detail = nlohmann::json::parse(answer("skills_get", {{"name", "my-skill"}}));
    EXPECT_EQ(detail["body"], "Run deploy.\n");

    EXPECT_EQ(answer("skills_set_enabled", {{"name", "my-skill"}, {"enabled", false}}), "null");
    EXPECT_EQ(nlohmann::json::parse(answer("skills_list"))[0]["enabled"], false);
    (void)error("skills_set_enabled", {{"name", "my-skill"}, {"enabled", "no"}});

    // Without withReview no model is asked, so no provider is needed.
    const auto check = nlohmann::json::parse(answer("skills_check", {{"name", "my-skill"}}));
    EXPECT_EQ(check["name"], "my-skill");
    EXPECT_EQ(error("skills_check", {{"name", "nothing"}}), "Unknown skill \"nothing\".");

    EXPECT_EQ(answer("skills_delete", {{"name", "my-skill"}}), "null");
    EXPECT_FALSE(fs::exists(data_dir() / "skills" / "my-skill"));
    EXPECT_EQ(answer("skills_list"), "[]");
}

}  // namespace
}  // namespace vellumora::commands
