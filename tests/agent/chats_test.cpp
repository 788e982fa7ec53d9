// The orchestrate turn's tool list and notices: at most 48 connector tools after the built-in
// ones, the limit notice naming each cut-off connector once, and where the notices go.

#include "agent/chats.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/tool_calls.hpp"

namespace vellumora::agent {
namespace {

using nlohmann::json;

std::vector<mcp::ExposedTool> tools_of(const std::string& server, int count) {
    std::vector<mcp::ExposedTool> out;
    for (int i = 0; i < count; ++i) {
        mcp::ExposedTool t;
        t.server_id = server;
        t.tool_name = "t" + std::to_string(i);
        t.exposed_name = "mcp__" + server + "__" + t.tool_name;
        t.description = "d";
        t.input_schema = {{"type", "object"}};
        out.push_back(std::move(t));
    }
    return out;
}

TEST(Chats, ConnectorToolsStopAtTheLimit) {
    auto exposed = tools_of("A", 30);
    for (auto& t : tools_of("B", 20)) exposed.push_back(std::move(t));
    auto listed = connector_tool_definitions(json::array({json{{"built", "in"}}}), exposed);
    ASSERT_EQ(listed.tools.size(), 1u + 48u);
    EXPECT_EQ(listed.tools[48]["function"]["name"], "mcp__B__t17");
    EXPECT_EQ(
        listed.tools[1].dump(),
        R"({"function":{"description":"d","name":"mcp__A__t0","parameters":{"type":"object"}},"type":"function"})");
    ASSERT_TRUE(listed.limit_notice);
    EXPECT_EQ(*listed.limit_notice,
              "Note: the connector tool limit (48) was reached, so some tools from these "
              "connectors are not available this turn: B. Tell the user if you need one of them.");

    auto exact = connector_tool_definitions(json::array(), tools_of("A", 48));
    EXPECT_EQ(exact.tools.size(), 48u);
    EXPECT_FALSE(exact.limit_notice);

    std::vector<llm::WireMessage> messages = {{"user", "u", std::nullopt, std::nullopt},
                                              {"system", "S", std::nullopt, std::nullopt}};
    append_connector_notices(messages, {*listed.limit_notice, "Connector \"C\" is unavailable: x"});
    EXPECT_EQ(*messages[1].content,
              "S\n\n" + *listed.limit_notice + "\nConnector \"C\" is unavailable: x");
    EXPECT_EQ(*messages[0].content, "u");
}

TEST(Chats, OrchestrateMessagesMergeOnlyALeadingSystemMessage) {
    auto merged = build_orchestrate_messages(
        {{"system", "S"}, {"user", "File attached: a"}, {"user", "last"}}, "+T");
    EXPECT_EQ(*merged[0].content, "S+T");
    EXPECT_EQ(*merged[1].content, "File attached: a");  // only the newest user message expands
    EXPECT_EQ(*merged[2].content, "last");
    auto none = build_orchestrate_messages({{"user", "u"}, {"system", "S"}}, "+T");
    EXPECT_EQ(*none[1].content, "S");
}

}  // namespace
}  // namespace vellumora::agent
