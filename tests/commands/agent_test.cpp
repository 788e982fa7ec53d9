// The tool-permission commands through the headless host, as the settings page calls them.

#include "commands/agent.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "llm/fixture.hpp"

namespace vellumora::commands {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

using AgentCommandsTest = testing::LlmHostTest;

TEST_F(AgentCommandsTest, ListAndSetLevels) {
    EXPECT_EQ(answer("tool_permissions_list"), "[]");
    EXPECT_FALSE(fs::exists(data_dir() / "tool_permissions.json"));

    EXPECT_EQ(error("tool_permissions_set", {{"tool", "bash"}, {"level", "sometimes"}}),
              "invalid args `level` for command `tool_permissions_set`: unknown variant "
              "`sometimes`, expected one of `ask_before`, `always_allow`, `never_allow`");
    (void)error("tool_permissions_set", {{"tool", "bash"}});
    EXPECT_FALSE(fs::exists(data_dir() / "tool_permissions.json"));

    EXPECT_EQ(answer("tool_permissions_set", {{"tool", "bash"}, {"level", "never_allow"}}), "null");
    EXPECT_EQ(
        answer("tool_permissions_list"),
        R"([{"tool":"bash","level":"never_allow","stats":{"prompted":0,"allowed":0,"denied":0,"dismissed":0,"auto_allowed":0}}])");
    EXPECT_NE(read_file(data_dir() / "tool_permissions.json").find("never_allow"),
              std::string::npos);
}

}  // namespace
}  // namespace vellumora::commands
