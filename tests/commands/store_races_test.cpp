// Eight real command-line programs started together on one data folder, each changing its own
// entry of one of the assistant's whole-file stores: every change must survive.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/process.hpp"
#include "mcp/fixture.hpp"
#include "support/model_files.hpp"
#include "support/temp_home.hpp"

namespace vellumora {
namespace {

using nlohmann::json;

// Starts copies of the command-line program as separate processes on one temporary home and checks
// that no process undoes another's change to a shared store. One helper runs a single program to
// its end and returns its answer; the other starts a whole list before it waits for the first. A
// test fires a list of changes, one entry per process, and then reads the store back once they
// have ended. A lost update shows up as a missing or unchanged entry, even though the process that
// wrote it reported success.
class StoreRaces : public testing::TempHomeTest {
  protected:
    std::string cli_path() const { return (testing::build_tree() / "vellumora-cli").string(); }

    json call(const std::string& command, const json& args) {
        auto child =
            spawn_process(cli_path(), {"call", command, args.dump()},
                          {.stdout_mode = StreamMode::Pipe, .stderr_mode = StreamMode::Pipe});
        // The checks here are non-fatal because GoogleTest's fatal ones need a function that
        // returns void. A failed start is recorded and answered with null.
        EXPECT_TRUE(child) << child.error().text();
        if (!child) return nullptr;
        // The pipes are drained before the wait: a child that fills a pipe blocks until someone
        // reads it, and would then not exit.
        auto output = child->read_output_all();
        auto status = child->wait();
        EXPECT_TRUE(status && *status == 0) << command << ": " << output.err;
        return output.out.empty() ? json() : json::parse(output.out);
    }

    // Starts every call at once, then waits for all of them; each must succeed.
    void all_at_once(const std::string& command, const std::vector<json>& args) {
        std::vector<ChildProcess> children;
        for (const auto& a : args) {
            auto child =
                spawn_process(cli_path(), {"call", command, a.dump()},
                              {.stdout_mode = StreamMode::Null, .stderr_mode = StreamMode::Pipe});
            // This leaves only the helper, not the test, which is why the callers wrap it in
            // ASSERT_NO_FATAL_FAILURE.
            ASSERT_TRUE(child) << child.error().text();
            children.push_back(std::move(*child));
        }
        for (auto& child : children) {
            auto output = child.read_output_all();
            auto status = child.wait();
            EXPECT_TRUE(status && *status == 0) << command << ": " << output.err;
        }
    }

    static json fake_connector(const std::string& name) {
        return {{"input",
                 {{"name", name},
                  {"transport",
                   {{"stdio",
                     {{"command", mcp::testing::fake_server()},
                      {"args", {"stdio"}},
                      {"envKeys", json::array()}}}}}}}};
    }

    void SetUp() override {
        TempHomeTest::SetUp();
        // The database is made once, before the crowd arrives.
        call("setting_get", {{"key", "x"}});
    }
};

TEST_F(StoreRaces, EightConnectorSavesAllSurvive) {
    std::vector<json> saves;
    for (int i = 0; i < 8; ++i) saves.push_back(fake_connector("c" + std::to_string(i)));
    ASSERT_NO_FATAL_FAILURE(all_at_once("connectors_save", saves));
    const json rows = call("connectors_list", json::object());
    std::vector<std::string> ids;
    for (const auto& row : rows) {
        ids.push_back(row["id"]);
        EXPECT_TRUE(row["enabled"].get<bool>()) << row.dump();
        EXPECT_FALSE(row["tools"].empty()) << row.dump();
    }
    // The order of arrival is up to the scheduler, so the ids are sorted before they are compared.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"}));

    // Eight programs each switching a different connector off.
    std::vector<json> switches;
    // The second round edits entries that exist already, where the first one added them.
    for (int i = 0; i < 8; ++i) {
        switches.push_back({{"id", "c" + std::to_string(i)}, {"enabled", false}});
    }
    ASSERT_NO_FATAL_FAILURE(all_at_once("connectors_set_enabled", switches));
    for (const auto& row : call("connectors_list", json::object())) {
        EXPECT_FALSE(row["enabled"].get<bool>()) << row.dump();
    }
}

TEST_F(StoreRaces, EightToolPermissionsAndSkillSwitchesAllSurvive) {
    const char* levels[] = {"always_allow", "never_allow"};
    std::vector<json> sets;
    std::vector<json> skills;
    for (int i = 0; i < 8; ++i) {
        sets.push_back({{"tool", "tool_" + std::to_string(i)}, {"level", levels[i % 2]}});
        skills.push_back({{"name", "skill-" + std::to_string(i)}, {"enabled", false}});
    }
    ASSERT_NO_FATAL_FAILURE(all_at_once("tool_permissions_set", sets));
    const json rows = call("tool_permissions_list", json::object());
    ASSERT_EQ(rows.size(), 8u) << rows.dump();
    // The rows are not sorted here, so the list itself has to come in tool order. The levels
    // alternate: tool_0 is allowed, tool_1 is not, and so on, so a mix-up between entries would
    // show.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]["tool"], "tool_" + std::to_string(i));
        EXPECT_EQ(rows[i]["level"], levels[i % 2]);
    }

    ASSERT_NO_FATAL_FAILURE(all_at_once("skills_set_enabled", skills));
    // With these arguments parse does not throw on a half-written file but returns a discarded
    // value, which fails the is_object check below.
    const auto state =
        json::parse(testing::read_file(data_dir() / "skills" / "state.json"), nullptr, false);
    ASSERT_TRUE(state.is_object());
    for (int i = 0; i < 8; ++i) {
        // A missing skill gives null here, and null is not equal to false, so a lost switch fails
        // the check instead of throwing.
        EXPECT_EQ(state.value("skill-" + std::to_string(i), json())["enabled"], false) << i;
    }
}

}  // namespace
}  // namespace vellumora
