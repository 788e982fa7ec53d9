#include "agent/shell_refusals.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vellumora::agent {
namespace {

using Kinds = std::vector<SandboxRefusal>;

// Each row's example shows its kind, on either stream and amid other lines; its near miss shows
// none.
TEST(SandboxRefusals, EachRowFindsItsExampleAndNotItsNearMiss) {
    for (const RefusalWords& row : kRefusalWords) {
        SCOPED_TRACE(row.words);
        EXPECT_NE(row.example.find(row.words), std::string_view::npos);
        const std::string among = "first line\n" + std::string(row.example) + "\nlast line\n";
        EXPECT_EQ(sandbox_refusals("", among, 1), Kinds{row.kind});
        EXPECT_EQ(sandbox_refusals(among, "", 2), Kinds{row.kind});
        EXPECT_EQ(sandbox_refusals("", row.near_miss, 1), Kinds{});
    }
}

TEST(SandboxRefusals, KindsComeOnceEachInTheirOrderAndNotForASuccess) {
    const std::string all =
        "Error: connect EAFNOSUPPORT /home/ada/.app.sock\n"
        "curl: (6) Could not resolve host: example.com\n"
        "touch: cannot touch '/home/ada/a': Read-only file system\n"
        "touch: cannot touch '/home/ada/b': Read-only file system\n";
    EXPECT_EQ(sandbox_refusals(all, "", 1),
              (Kinds{SandboxRefusal::Write, SandboxRefusal::Network, SandboxRefusal::Socket}));
    // A call that succeeded was refused nothing it needed (grep found the words in a file).
    EXPECT_EQ(sandbox_refusals(all, "", 0), Kinds{});
    // The kernel's own folders, named however the program quotes them, are not the learner's.
    for (const char* line : {"sh: 1: cannot create /sys/fs/cgroup/cgroup.procs: Read-only file "
                             "system",
                             "OSError: [Errno 30] Read-only file system: '/proc/sys/vm/x'",
                             "Error: EROFS: read-only file system, open '/sys/kernel/x'"}) {
        EXPECT_EQ(sandbox_refusals("", line, 1), Kinds{}) << line;
    }
    // A folder of the learner's that happens to be called proc is.
    EXPECT_EQ(
        sandbox_refusals("", "rm: cannot remove '/home/ada/proc/x': Read-only file system", 1),
        Kinds{SandboxRefusal::Write});
}

std::string source(const std::string& path) {
    std::ifstream in(std::string(VELLUMORA_SOURCE_DIR) + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sentences name what the learner does in the window by the window's own English words, and
// none says the call could be approved as it stands: at a standing permission no card appears.
TEST(SandboxRefusals, EachSentenceSaysWhatTheLearnerCanDoInTheWindowsWords) {
    const std::string catalogues = source("frontend/src/i18n/messages.ts") +
                                   source("frontend/src/settings/messages.ts") +
                                   source("frontend/src/shared/settingsPlaces.ts") +
                                   source("frontend/src/views/chat/messages.ts");
    for (const char* key : {"nav_settings: { en: 'Settings'", "settings_nav_ai: { en: 'AI'",
                            "settings_tools_title: { en: 'Tool permissions'",
                            "settings_tool_bash: { en: 'Run commands'",
                            "settings_tool_ask: { en: 'Ask'", "ch_allow: { en: 'Allow'"}) {
        EXPECT_NE(catalogues.find(key), std::string::npos) << key;
    }
    std::vector<std::string> seen;
    std::vector<std::string> sentences;
    for (const auto kind :
         {SandboxRefusal::Write, SandboxRefusal::Network, SandboxRefusal::Socket}) {
        sentences.push_back(refusal_sentence(kind));
    }
    sentences.push_back(hidden_places_sentence({"~/.aws"}));
    for (const std::string& sentence : sentences) {
        SCOPED_TRACE(sentence);
        EXPECT_TRUE(sentence.starts_with("[The command ran in the sandbox, "));
        EXPECT_NE(sentence.find("set \"Run commands\" to \"Ask\" in Settings > AI > Tool "
                                "permissions, then press \"Allow\" on the command's card.]"),
                  std::string::npos);
        // Only the places' own sentence says whom they are hidden from.
        std::string rest = sentence;
        if (const auto at = rest.find("nobody approved"); at != std::string::npos)
            rest.erase(at, 15);
        EXPECT_EQ(rest.find("approve"), std::string::npos);
        for (const auto& other : seen) EXPECT_NE(sentence, other);
        seen.push_back(sentence);
    }
    // A write is promised only where the learner's own account may write, and the private /tmp
    // is said to end with the call.
    const std::string write = refusal_sentence(SandboxRefusal::Write);
    EXPECT_NE(write.find("a private /tmp that ends with the call"), std::string::npos) << write;
    EXPECT_NE(write.find("where the learner's own account may write"), std::string::npos) << write;
}

// The hidden places a failed call names, in its words or its output, by a path, "~/" or $HOME:
// the place of the plan that hides each, once, as the learner reads it; a shown path, a path
// that only ends like one, or a call that succeeded names none.
TEST(SandboxRefusals, AFailedCallNamesTheHiddenPlacesItMet) {
    SandboxPlan plan;
    plan.hidden = {"/home/ada/.aws", "/home/ada/id_rsa", "/home/ada/.cache/huggingface/token"};
    plan.masked = {{"/home/ada/.config", {"/home/ada/.config/git"}},
                   {"/home/ada/.cache", {"/home/ada/.cache/huggingface"}}};
    const std::string home = "/home/ada";
    struct Case {
        const char* words;
        const char* err;
        std::vector<std::string> places;
    };
    const Case cases[] = {
        {"cat ~/.aws/credentials",
         "cat: /home/ada/.aws/credentials: No such file or directory",
         {"~/.aws"}},
        {"grep token \"$HOME/.config/gh/hosts.yml\" ${HOME}/.cache/huggingface/token",
         "",
         {"~/.config/gh", "~/.cache/huggingface/token"}},
        {"python3 read.py",
         "FileNotFoundError: [Errno 2] '/home/ada/.config/someapp/x.json'",
         {"~/.config/someapp"}},
        {"cat ~/id_rsa ~/.config/git/config ~/Documents/a.txt", "", {"~/id_rsa"}},
        {"cat ./home/ada/.aws/x x/home/ada/.aws ~/.config", "", {}},
        {"cat ~/.aws/a ~/.aws/b ~/.config/a ~/.config/b ~/.cache/c ~/id_rsa",
         "",
         {"~/.aws", "~/.config/a", "~/.config/b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(named_hidden_places(plan, home, c.words, "", c.err, 1), c.places) << c.words;
        EXPECT_TRUE(named_hidden_places(plan, home, c.words, "", c.err, 0).empty()) << c.words;
    }
    EXPECT_EQ(hidden_places_sentence({"~/.aws", "~/.config/gh"}),
              "[The command ran in the sandbox, where ~/.aws and ~/.config/gh are hidden from "
              "commands nobody approved; to let a command read them, the learner can set \"Run "
              "commands\" to \"Ask\" in Settings > AI > Tool permissions, then press \"Allow\" on "
              "the command's card.]");
}

}  // namespace
}  // namespace vellumora::agent
