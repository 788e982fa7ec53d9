// The skill tools the model calls, their limits and messages, the prompt's list of skills and
// the expansion of a skill invocation.

#include "skills/skill_tools.hpp"

#include "skills/fixture.hpp"

namespace vellumora::skills {
namespace {

namespace fs = std::filesystem;
using testing_support::SkillsTest;

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(SkillLimits, DescriptionAndBodyCountCharacters) {
    EXPECT_EQ(check_skill_description("  " + repeat("\u00e9", 300) + " ").value(),
              repeat("\u00e9", 300));
    EXPECT_EQ(check_skill_description(repeat("d", 301)).error().text(),
              "The description is too long (301 chars, max 300). State only when to use the "
              "skill, in one sentence.");
    EXPECT_EQ(check_skill_description(" \n").error().text(),
              "A skill needs a description saying WHEN to use it \u2014 without one it can never "
              "be selected.");
    EXPECT_TRUE(check_skill_body(repeat("\u00e9", 20000)));
    EXPECT_EQ(check_skill_body(repeat("b", 20001)).error().text(),
              "The instructions are too long (20001 chars, max 20000). Keep a skill under about "
              "500 words.");
    EXPECT_EQ(check_skill_body("\t\n").error().text(), "A skill needs instructions in its body.");
}

TEST(SkillEdits, EachPassageMustOccurOnce) {
    EXPECT_EQ(apply_skill_edits("one two", {{"one", "1"}, {"1 two", "both"}}).value(), "both");
    EXPECT_EQ(apply_skill_edits("a", {{"", "x"}}).error().text(),
              "An edit has no text to replace.");
    EXPECT_EQ(apply_skill_edits("step\nstep", {{"step", "x"}}).error().text(),
              "The text \"step\" appears 2 times, so it is unclear which one to change. Quote "
              "more of the surrounding lines to make it unique.");
    EXPECT_EQ(apply_skill_edits("aaaa", {{"aa", "x"}}).error().text().substr(0, 24),
              "The text \"aa\" appears 2 ");
    EXPECT_EQ(apply_skill_edits("body", {{repeat("q", 100), "x"}}).error().text(),
              "Could not find this text in the skill: \"" + repeat("q", 60) +
                  "\u2026\". Load the skill with use_skill and quote it exactly as written.");
}

TEST_F(SkillsTest, SaveSkillCreatesOnlyNewSkills) {
    put_installed("deploy-notes");
    EXPECT_EQ(save_skill(state, "Deploy Notes", "When deploying notes.", "Steps").error().text(),
              "A skill named \"deploy-notes\" already exists \u2014 this tool only creates new "
              "skills. Choose a different name, or ask the user to edit the existing one.");
    EXPECT_EQ(save_skill(state, "!!", "d", "b").error().text(),
              "Skill name must contain at least one letter or digit.");
    put_plugin("demo", "notes");
    const auto saved = save_skill(state, "demo:notes", "  When taking notes.  ", "Steps");
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(saved->name, "demonotes");
    EXPECT_EQ(saved->description, "When taking notes.");
}

TEST_F(SkillsTest, UpdateSkillRewritesTheBodyAndKeepsABackup) {
    put_user("deploy", "Old description.", "Step one.\nStep two.\nStep two.");
    const fs::path file = state.user_skills / "deploy" / "SKILL.md";
    const std::string before = read(file);
    EXPECT_EQ(update_skill(state, "deploy", std::nullopt, {{"Step two.", "x"}}).error().text(),
              "The text \"Step two.\" appears 2 times, so it is unclear which one to change. "
              "Quote more of the surrounding lines to make it unique.");
    EXPECT_EQ(read(file), before);
    EXPECT_FALSE(fs::exists(file.parent_path() / ".SKILL.md.bak"));

    const auto updated = update_skill(state, "Deploy", "New description.",
                                      {{"Step one.", "Step 1."}, {"Step 1.\n", "Step 1.\n\n"}});
    ASSERT_TRUE(updated) << updated.error().text();
    EXPECT_EQ(read(file),
              skill_text("deploy", "New description.", "Step 1.\n\nStep two.\nStep two."));
    EXPECT_EQ(read(file.parent_path() / ".SKILL.md.bak"), before);
    // Neither edits nor a description: the file in its written form, the old description kept.
    ASSERT_TRUE(update_skill(state, "deploy", std::nullopt, {}));
    EXPECT_EQ(read(file),
              skill_text("deploy", "New description.", "Step 1.\n\nStep two.\nStep two."));

    put_installed("review");
    put_plugin("demo", "notes");
    EXPECT_EQ(update_skill(state, "review", std::nullopt, {}).error().text(),
              "\"review\" is a built-in skill and cannot be changed. Tell the user what you would "
              "change and why.");
    EXPECT_EQ(update_skill(state, "demo:notes", std::nullopt, {}).error().text(),
              "\"demo:notes\" belongs to a plugin and cannot be changed here. Copy it to your own "
              "skills first, then edit the copy.");
    EXPECT_EQ(update_skill(state, "nope", std::nullopt, {}).error().text(),
              "Unknown skill \"nope\".");
}

TEST_F(SkillsTest, UseSkillServesEnabledSkillsOnly) {
    EXPECT_EQ(use_skill(state, "deploy").error().text(),
              "Unknown skill \"deploy\". No skills are installed.");
    put_user("deploy");
    put_installed("review");
    ASSERT_TRUE(set_skill_enabled(state, "deploy", false));
    EXPECT_EQ(use_skill(state, "deploy").error().text(),
              "Unknown skill \"deploy\". Available skills: review");
    EXPECT_EQ(use_skill(state, "/Review").value(),
              skill_text("review", "Built in.", "Built-in steps."));
    // A disabled skill's invocation becomes a notice in the message.
    EXPECT_EQ(expand_skill_invocation(state, "Skill invoked: deploy\nplease"),
              "please\n\n[Requested skill \"deploy\" is not available: Unknown skill \"deploy\". "
              "Available skills: review]");
}

TEST_F(SkillsTest, InvocationsCarryTheInstructions) {
    put_user("deploy", "When deploying.", "Run the steps.");
    EXPECT_EQ(expand_skill_invocation(state, "Skill invoked: deploy"),
              "Apply this skill to the conversation so far.\n\nFollow these skill instructions "
              "(\"deploy\"):\n\n---\n\nRun the steps.\n\n---");
    EXPECT_EQ(expand_skill_invocation(state, "Skill invoked:  deploy \r\n  only the intro \n"),
              "only the intro\n\nFollow these skill instructions (\"deploy\"):\n\n---\n\nRun the "
              "steps.\n\n---");
    EXPECT_EQ(expand_skill_invocation(state, "skill invoked: deploy"), "skill invoked: deploy");
    EXPECT_EQ(expand_skill_invocation(state, ""), "");
    put_user("long", "Long.", repeat("x", 20001));
    const std::string expanded = expand_skill_invocation(state, "Skill invoked: long");
    // The body as split keeps its leading line feed, so 19,999 of the x's fit.
    EXPECT_TRUE(expanded.ends_with("---\n\n" + repeat("x", 19999) +
                                   "\n[skill instructions truncated \u2014 over 20000 chars]\n---"));
}

TEST(SkillsPromptSection, ListsTheFirstThirtyEnabledSkills) {
    EXPECT_FALSE(skills_prompt_section({}));
    std::vector<SkillSummary> skills;
    for (int i = 0; i < 32; ++i) {
        skills.push_back({"s" + std::to_string(100 + i), repeat("d", 160), false, i != 5, {}});
    }
    const auto section = skills_prompt_section(skills).value();
    const std::string intro =
        "\n\nThe user has saved skills \u2014 reusable instruction sets for tasks they do often. "
        "When a request matches a skill's description, call `use_skill` with its name FIRST and "
        "follow the instructions it returns, even if the user did not name the skill. Available "
        "skills:\n";
    EXPECT_EQ(intro.size(), 265u);
    ASSERT_TRUE(section.starts_with(intro));
    EXPECT_NE(section.find("\u2022 s100 \u2014 " + repeat("d", 150) + "\n"), std::string::npos);
    EXPECT_EQ(section.find("s105"), std::string::npos);
    EXPECT_NE(section.find("s130"), std::string::npos);
    EXPECT_TRUE(section.ends_with("(+1 more skills not shown)\n"));
    for (auto& s : skills) s.enabled = false;
    EXPECT_FALSE(skills_prompt_section(skills));
}

}  // namespace
}  // namespace vellumora::skills
