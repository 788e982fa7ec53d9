// The tool-permission commands through the headless host, as the settings page calls them.

#include "commands/agent.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "host/setup.hpp"
#include "support/temp_home.hpp"

namespace vellumora::commands {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

class AgentCommandsTest : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        host = std::make_unique<host::Host>();
        ASSERT_TRUE(host->setup());
    }
    void TearDown() override {
        host.reset();
        TempHomeTest::TearDown();
    }
    std::unique_ptr<host::Host> host;
};

TEST_F(AgentCommandsTest, ListAndSetLevels) {
    auto listed = host->call("tool_permissions_list", nlohmann::json::object());
    ASSERT_TRUE(listed.ok) << listed.body;
    EXPECT_EQ(listed.body, "[]");
    EXPECT_FALSE(fs::exists(data_dir() / "tool_permissions.json"));

    auto bad = host->call("tool_permissions_set",
                          nlohmann::json{{"tool", "bash"}, {"level", "sometimes"}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.body,
              "invalid args `level` for command `tool_permissions_set`: unknown variant "
              "`sometimes`, expected one of `ask_before`, `always_allow`, `never_allow`");
    EXPECT_FALSE(host->call("tool_permissions_set", nlohmann::json{{"tool", "bash"}}).ok);
    EXPECT_FALSE(fs::exists(data_dir() / "tool_permissions.json"));

    auto set = host->call("tool_permissions_set",
                          nlohmann::json{{"tool", "bash"}, {"level", "never_allow"}});
    ASSERT_TRUE(set.ok) << set.body;
    EXPECT_EQ(set.body, "null");
    EXPECT_EQ(
        host->call("tool_permissions_list", nlohmann::json::object()).body,
        R"([{"tool":"bash","level":"never_allow","stats":{"prompted":0,"allowed":0,"denied":0,"dismissed":0,"auto_allowed":0}}])");
    EXPECT_NE(read_file(data_dir() / "tool_permissions.json").find("never_allow"),
              std::string::npos);
}

}  // namespace
}  // namespace vellumora::commands
