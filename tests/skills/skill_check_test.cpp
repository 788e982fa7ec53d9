// The checks of a skill: the commands of its shell blocks against a search path, its
// description's length, and the model's review through skills_check against a loopback model.

#include "skills/skill_check.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "fakes/fake_llm_provider.hpp"
#include "llm/fixture.hpp"
#include "support/temp_home.hpp"

namespace vellumora::skills {
namespace {

namespace fs = std::filesystem;
using testing::FakeLlmProvider;

// Reduces findings to "kind:severity" in their given order, so a test can compare order and
// severity without the long messages.
std::vector<std::string> kinds(const std::vector<SkillCheckFinding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f.kind + ":" + f.severity);
    return out;
}

// Commands come from blocks tagged bash, sh, shell, zsh or console, in any case; untagged and
// python blocks give none. Each name is listed once, in order of first use, even across blocks.
TEST(SkillCheck, CommandsOfShellBlocksOnly) {
    struct Case {
        const char* body;
        std::vector<std::string> commands;
    };
    // A line is split at &&, | and ;, and the first word of each part is the command, so the third
    // case gives export, ./run.sh and tee. A trailing backslash joins lines, which keeps --rm from
    // being taken for a command. Quotes and a leading $ are stripped, so $GIT gives GIT, while
    // words such as -x, <in, { and %1 give nothing.
    const Case cases[] = {
        {"```bash\nffmpeg -i in.mp4 out.mp3\n```", {"ffmpeg"}},
        {"```python\nffmpeg -i in.mp4 out.mp3\n```\n```\nffmpeg x\n```", {}},
        {"```sh\nexport A=1 && ./run.sh | tee out\n```", {"export", "./run.sh", "tee"}},
        {"``` Console\ndocker run \\\n  --rm image\n# a comment\n\ndocker ps; $GIT status\n```",
         {"docker", "GIT"}},
        {"```zsh\nA=1 make\n$ ls\n$\"'jq'\" .\n-x\n<in cat\n{ echo hi }\n%1\n```", {"jq"}},
        {"text\n```shell\nls\n```\nls outside\n```bash\nls again\n```", {"ls"}},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_commands(c.body), c.commands) << c.body;
}

TEST(SkillCheck, StaticFindingsInTheirOrder) {
    testing::TempDir dir;
    fs::create_directories(dir.path() / "bin");
    testing::write_file(dir.path() / "bin" / "tee", "#!/bin/sh\n");
    // The search path holds this one executable, so the result does not depend on the tools
    // installed on the machine.
    fs::permissions(dir.path() / "bin" / "tee", fs::perms(0755));
    const std::string path = (dir.path() / "bin").string();

    // A description of 100 characters is not reported, tee is found in bin, and export passes
    // although no such file exists there. That leaves ./run.sh as the one finding.
    const auto one = run_static_checks(std::string(100, 'd'),
                                       "```sh\nexport A=1 && ./run.sh | tee out\n```", path);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], warn_finding("unresolved-path",
                                   "`./run.sh` does not exist. The agent's shell runs in a "
                                   "temporary directory, so a relative path like this points "
                                   "nowhere \u2014 use an absolute path or ask the user where the "
                                   "tool lives."));
    // ffmpeg is used twice but reported once, and /bin/sh is accepted as an existing absolute
    // path. The description's finding comes before those of the commands.
    const auto many = run_static_checks(
        std::string(20, 'd'), "```bash\nffmpeg -i a b\nffmpeg -i c d\n/bin/sh -c x\n```", path);
    EXPECT_EQ(kinds(many),
              (std::vector<std::string>{"description-length:warn", "missing-command:warn"}));
    EXPECT_EQ(many[0].message,
              "The description is only 20 characters. Short descriptions rarely match a real "
              "request, so the skill may never fire.");
    EXPECT_EQ(many[1].message,
              "`ffmpeg` is not on this app's PATH, so the skill will fail here. Have the skill "
              "check for it and tell the user how to install it.");

    // Too long is only an info, while 20 characters above gave a warning. 40 characters give no
    // finding at all.
    EXPECT_EQ(check_description_length(std::string(260, 'd'))->severity, "info");
    EXPECT_EQ(check_description_length(std::string(40, 'd')), std::nullopt);
    EXPECT_EQ(check_description_length("")->message.substr(0, 32),
              "The description is only 0 charac");
}

TEST(SkillCheck, OnlyABareOkIsClean) {
    for (const char* clean : {"OK", "ok", "OK.", "Ok!"})
        EXPECT_TRUE(is_clean_review(clean)) << clean;
    // One closing full stop or exclamation mark is allowed and nothing more, so an "Ok" that leads
    // into a complaint is not mistaken for approval.
    for (const char* problem : {"OK \u2014 but step 2 deletes the originals", "Ok, fix step 2",
                                "Looks fine. OK", "OK..", "OKAY", ""}) {
        EXPECT_FALSE(is_clean_review(problem)) << problem;
    }
}

TEST(SkillCheck, NoticesListTheMessages) {
    // No findings give an empty text. Otherwise the text starts with a blank line, so it can be
    // appended to another message in both cases.
    EXPECT_EQ(skill_check_message({}), "");
    EXPECT_EQ(skill_check_report({}), "");
    const std::vector<SkillCheckFinding> two{warn_finding("review", "a"),
                                             warn_finding("review", "b")};
    EXPECT_EQ(skill_check_message(two),
              "\n\nAn automatic check of the saved skill found problems:\n- a\n- b\nTell the user "
              "about these plainly and offer to fix them \u2014 the skill is saved either way.");
    EXPECT_EQ(skill_check_report(two),
              "\n\nChecks still report:\n- a\n- b\nReport this to the user and stop. Do not call "
              "update_skill again unless they ask you to.");
}

class SkillReviewTest : public testing::LlmHostTest {
  protected:
    // The skill has a description of 60 characters and no shell block, so the static checks find
    // nothing and any finding in these tests comes from the model's review.
    void SetUp() override {
        LlmHostTest::SetUp();
        fs::create_directories(data_dir() / "skills" / "deploy");
        testing::write_file(data_dir() / "skills" / "deploy" / "SKILL.md",
                            "---\nname: deploy\ndescription: " + std::string(60, 'd') +
                                "\n---\n\nCopy the files.\n");
    }
    // The findings of skills_check with the review, after the model answered `reply`.
    nlohmann::json check(testing::Reply reply,
                         nlohmann::json args = {{"name", "deploy"}, {"withReview", true}}) {
        // The reply is set before the command runs, because the command calls the model while it
        // is being answered.
        fake.on_chat({std::move(reply)});
        return nlohmann::json::parse(answer("skills_check", std::move(args)));
    }
    FakeLlmProvider fake;
};

TEST_F(SkillReviewTest, TheModelsReplyBecomesAFindingUnlessItIsABareOk) {
    select("openai", "gpt-4o-mini", fake.base_url());
    store_key("provider_key_openai", "sk-test");
    // Spaces around the reply do not count, so " OK. " is still a bare OK.
    EXPECT_EQ(check(FakeLlmProvider::chat_answer(" OK. ")).dump(),
              R"({"findings":[],"name":"deploy"})");
    const auto request = fake.chat_requests().at(0).body;
    EXPECT_EQ(request["max_tokens"], 400);
    // The tolerance accepts a 0.2 that was held as a float on its way into the request.
    EXPECT_NEAR(request["temperature"].get<double>(), 0.2, 1e-6);
    const std::string prompt = request["messages"][0]["content"];
    EXPECT_TRUE(prompt.starts_with("You are reviewing a saved skill \u2014 "));
    // The prompt carries the static findings, none here, and then the skill's body without its
    // front matter.
    EXPECT_TRUE(
        prompt.ends_with("None found by automated checks.\n\nReply with at most three "
                         "findings, one line each, most serious first, each naming the "
                         "concrete consequence. If the skill looks sound, reply exactly: "
                         "OK\n\nSkill \"deploy\":\n---\nCopy the files.\n\n---"))
        << prompt;

    // The reply is kept whole as the message of a single warning.
    EXPECT_EQ(check(FakeLlmProvider::chat_answer("Ok, fix step 2"))["findings"],
              nlohmann::json::parse(
                  R"([{"kind":"review","severity":"warn","message":"Ok, fix step 2"}])"));
    EXPECT_EQ(check(FakeLlmProvider::chat_answer(
                  "OK \u2014 but step 2 deletes the originals"))["findings"][0]["kind"],
              "review");
    // A failing model adds no finding and does not make the command fail.
    EXPECT_TRUE(check(FakeLlmProvider::error(500, "down"))["findings"].empty());

    // Without withReview the model is not asked at all; the unchanged request count shows that the
    // reply was not just ignored.
    const auto before = fake.chat_requests().size();
    EXPECT_TRUE(
        check(FakeLlmProvider::chat_answer("Ok, fix"), {{"name", "deploy"}})["findings"].empty());
    EXPECT_EQ(fake.chat_requests().size(), before);
    EXPECT_EQ(error("skills_check", {{"name", "missing"}}), "Unknown skill \"missing\".");
}

TEST_F(SkillReviewTest, AReplyOfReasoningAloneSaysNothing) {
    select("local", std::nullopt, fake.base_url());
    // Without its reasoning the reply is empty. is_clean_review("") is false, so an empty reply
    // needs its own handling to avoid becoming a finding without text.
    EXPECT_TRUE(check(FakeLlmProvider::chat_answer("<think>all fine</think>"))["findings"].empty());
    // The model was asked exactly once, so the empty result comes from its reply and not from a
    // skipped review.
    EXPECT_EQ(fake.chat_requests().size(), 1u);
}

}  // namespace
}  // namespace vellumora::skills
