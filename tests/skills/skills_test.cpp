// The skills library on real folders: names, the file's front matter, the merged list, writing,
// deleting, the enabled flags, and what lies outside the skills folders.

#include "skills/skills.hpp"

#include <thread>

#include "core/slug.hpp"
#include "skills/fixture.hpp"

namespace vellumora::skills {
namespace {

namespace fs = std::filesystem;
using testing_support::SkillsTest;

TEST(SkillNames, NormaliseToOneForm) {
    struct Case {
        const char* given;
        const char* normalised;
    };
    const Case cases[] = {
        {"My Skill!", "my-skill"},
        {"a  --  b", "a-b"},
        {"/$deploy.app", "deployapp"},
        {"__x__", "x"},
        {"x/y\\z", "x-y-z"},
        {"a-.-b", "a--b"},
        {"caf\u00e9", "caf"},
        {"\u65e5\u672c\u8a9e", ""},
        {"  Deploy Notes\t", "deploy-notes"},
        {"$/-.x.-", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_slug(c.given), c.normalised) << c.given;
}

TEST(SkillFiles, FrontMatterAndItsFallbacks) {
    struct Case {
        const char* text;
        const char* name;
        const char* description;
    };
    const Case cases[] = {
        {"---\nname: Deploy App\ndescription: \"Ship it\"\n---\n\nBody", "deploy-app", "Ship it"},
        {"# Deploy App\n\nFirst line of the body.\n", "deploy-app", "First line of the body."},
        {"Plain text only", "fallback", "Plain text only"},
        {"---\r\nname: 'crlf'\r\ndescription: 'a\"\r\n---\r\nbody\r\n", "crlf", "'a\""},
        {"---  \nname: x\n---\n", "x", ""},
        {" ---\nname: x\n---\nbody", "fallback", "name: x"},
        {"---\n---\nname: late\n---\nbody", "late", "body"},
        {"---\nname: a\nname: b\n description: indented\ndescription:\n---\n# H\n", "b", ""},
        {"---\nname:\n---\n# \n# Second\ntext", "fallback", "text"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_skill_summary(c.text, "fallback");
        EXPECT_EQ(parsed.name, c.name) << c.text;
        EXPECT_EQ(parsed.description, c.description) << c.text;
    }
    const auto split = split_front_matter("---\nname: x\n--- trailing\nbody\n");
    EXPECT_EQ(split.front, "name: x");
    EXPECT_EQ(split.body, "body\n");
    EXPECT_EQ(split_front_matter("---\nname: x\n---").body, "");
}

TEST_F(SkillsTest, TheListMergesTheSourcesFirstFoundWins) {
    put_user("deploy", "Mine.");
    put_installed("deploy", "Installed.");
    put_installed("review");
    put_plugin("demo", "notes");
    // A front matter longer than what a listing reads is not seen.
    put(state.user_skills, "long", "---\ndescription: " + std::string(5000, 'x') + "\n---\nBody");
    put(state.user_skills, "stray", "");
    fs::remove(state.user_skills / "stray" / "SKILL.md");
    const auto listed = list_skills(state);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0], (SkillSummary{"demo:notes", "From a plugin.", false, true, "demo"}));
    EXPECT_EQ(listed[1], (SkillSummary{"deploy", "Mine.", false, true, std::nullopt}));
    EXPECT_EQ(listed[2].name, "long");
    EXPECT_EQ(listed[2].description, "description: " + std::string(107, 'x'));
    EXPECT_EQ(listed[3], (SkillSummary{"review", "Built in.", true, true, std::nullopt}));

    ASSERT_TRUE(delete_skill(state, "deploy"));
    EXPECT_EQ(list_skills(state)[1], (SkillSummary{"deploy", "Installed.", true, true, {}}));
    EXPECT_EQ(delete_skill(state, "deploy").error().text(),
              "This is a built-in skill; it can be disabled but not deleted.");
    EXPECT_EQ(delete_skill(state, "nothing").error().text(), "Unknown skill \"nothing\".");
}

TEST_F(SkillsTest, SavedSkillsReadBackWithoutTheBlankLine) {
    const auto saved =
        write_skill_file(state, "My Skill", "Use it\nwhen asked.", "Step 1.\nStep 2.");
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(*saved, (SkillSummary{"my-skill", "Use it when asked.", false, true, {}}));
    EXPECT_EQ(read(state.user_skills / "my-skill" / "SKILL.md"),
              "---\nname: my-skill\ndescription: Use it when asked.\n---\n\nStep 1.\nStep 2.\n");
    const auto got = get_skill(state, "MY SKILL");
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->body, "Step 1.\nStep 2.\n");
    EXPECT_EQ(got->summary.name, "my-skill");

    EXPECT_EQ(write_skill_file(state, "\u65e5\u672c", "d", "b").error().text(),
              "Skill name must contain at least one letter or digit.");
    // A skill listed under its front-matter name but kept in another folder.
    put(state.user_skills, "folder-name", skill_text("other-name", "Elsewhere.", "Body"));
    EXPECT_EQ(get_skill(state, "other-name").error().text(),
              "Skill \"other-name\" file could not be read.");
    EXPECT_EQ(get_skill(state, "missing").error().text(), "Unknown skill \"missing\".");
}

TEST_F(SkillsTest, PluginReferencesNeedTheirPluginFolder) {
    put_plugin("demo", "notes");
    const std::string refused =
        "\"demo:notes\" belongs to a plugin and cannot be changed here. Copy it to your own "
        "skills first, then edit the copy.";
    EXPECT_EQ(write_skill_file(state, "demo:notes", "d", "b").error().text(), refused);
    EXPECT_EQ(delete_skill(state, "demo:notes").error().text(), refused);
    const auto got = get_skill(state, "Demo:Notes");
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->summary.owner, "demo");
    EXPECT_EQ(parse_skill_ref(state, "other:notes").plugin, std::nullopt);
    EXPECT_EQ(lookup_key(parse_skill_ref(state, "other:notes")), "othernotes");
    EXPECT_EQ(lookup_key(parse_skill_ref(state, "demo:")), "demo");
    EXPECT_EQ(count_plugin_contents(*state.plugins, "demo", {"demo", std::nullopt, "x", "demo"})
                  .connectors,
              2u);
    EXPECT_EQ(count_plugin_contents(*state.plugins, "demo", {}).skills, 1u);
    EXPECT_EQ(count_plugin_contents(*state.plugins, "none", {}).skills, 0u);
}

TEST_F(SkillsTest, NothingOutsideTheSkillsFolderIsReadOrWritten) {
    const fs::path outside = dir.path() / "outside";
    put(outside, "secret", skill_text("secret", "Outside description.", "Outside body."));
    fs::create_symlink(outside / "secret", state.user_skills / "linked");
    const auto listed = list_skills(state);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], (SkillSummary{"linked", "", false, true, {}}));
    EXPECT_EQ(get_skill(state, "linked").error().text(),
              "Skill \"linked\" file could not be read.");
    EXPECT_FALSE(write_skill_file(state, "linked", "d", "b"));
    EXPECT_EQ(read(outside / "secret" / "SKILL.md"),
              skill_text("secret", "Outside description.", "Outside body."));
    // Deleting the link removes the link alone.
    fs::remove(state.user_skills / "linked");
    put_user("big", "Big.", std::string(256 * 1024, 'x'));
    EXPECT_EQ(get_skill(state, "big").error().text(), "Skill \"big\" file could not be read.");
}

TEST_F(SkillsTest, EnabledFlagsChangeOneAtATime) {
    put_user("deploy");
    ASSERT_TRUE(set_skill_enabled(state, "Deploy", false));
    EXPECT_FALSE(list_skills(state)[0].enabled);
    EXPECT_EQ(load_skill_states(state).size(), 1u);

    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 5; ++i) {
                (void)set_skill_enabled(state, "skill-" + std::to_string(t), i % 2 == 0);
            }
        });
    }
    for (auto& t : threads) t.join();
    const auto flags = load_skill_states(state);
    ASSERT_EQ(flags.size(), 17u);
    EXPECT_TRUE(flags.at("skill-3").enabled);
    EXPECT_FALSE(flags.at("deploy").enabled);

    // A file that is not valid enables every skill, and is kept aside before it is replaced.
    vellumora::testing::write_file(state.user_skills / "state.json",
                                   R"({"deploy":{"enabled":"no"},"x":{"enabled":false}})");
    EXPECT_TRUE(list_skills(state)[0].enabled);
    ASSERT_TRUE(set_skill_enabled(state, "x", true));
    EXPECT_EQ(read(state.user_skills / "state.json"),
              "{\n  \"x\": {\n    \"enabled\": true\n  }\n}");
    std::size_t kept = 0;
    for (const auto& e : fs::directory_iterator(state.user_skills)) {
        kept += e.path().filename().string().starts_with("state.json.damaged-");
    }
    EXPECT_EQ(kept, 1u);
    vellumora::testing::write_file(state.user_skills / "state.json", R"({"deploy":[false]})");
    EXPECT_FALSE(list_skills(state)[0].enabled);
}

}  // namespace
}  // namespace vellumora::skills
