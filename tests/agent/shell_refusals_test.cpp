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
                                   source("frontend/src/views/chat/messages.ts");
    for (const char* key : {"nav_settings: { en: 'Settings'", "settings_nav_ai: { en: 'AI'",
                            "settings_tools_title: { en: 'Tool permissions'",
                            "settings_tool_bash: { en: 'Run commands'",
                            "settings_tool_ask: { en: 'Ask'", "ch_allow: { en: 'Allow'"}) {
        EXPECT_NE(catalogues.find(key), std::string::npos) << key;
    }
    std::vector<std::string> seen;
    for (const auto kind :
         {SandboxRefusal::Write, SandboxRefusal::Network, SandboxRefusal::Socket}) {
        const std::string sentence = refusal_sentence(kind);
        SCOPED_TRACE(sentence);
        EXPECT_TRUE(sentence.starts_with("[The command ran in the sandbox, "));
        EXPECT_NE(sentence.find("set \"Run commands\" to \"Ask\" in Settings > AI > Tool "
                                "permissions, then press \"Allow\" on the command's card.]"),
                  std::string::npos);
        EXPECT_EQ(sentence.find("approve"), std::string::npos);
        for (const auto& other : seen) EXPECT_NE(sentence, other);
        seen.push_back(sentence);
    }
}

}  // namespace
}  // namespace vellumora::agent
