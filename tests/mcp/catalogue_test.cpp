// Tool catalogues: exposed names, the listing's records, fetch times, and refreshes against the
// fake over both transports.

#include "mcp/catalogue.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "mcp/connection.hpp"
#include "mcp/fixture.hpp"

namespace vellumora::mcp {
namespace {

using testing::fake_stdio;
using testing::HttpFake;
using testing::McpTest;
using vellumora::testing::read_file;

using CatalogueTest = McpTest;

TEST(ExposedToolNames, SanitisedCutAndMadeUnique) {
    // Names are given in list order. "get item" takes get_item, and the hyphen is allowed, so
    // get-item is no clash. The third name gets _1; the fourth finds both get_item and get_item_1
    // taken and gets _2. The last, really called get_item_1, finds its own name gone and becomes
    // get_item_1_1.
    EXPECT_EQ(
        exposed_tool_names("x", {"get item", "get-item", "get_item", "get.item", "get_item_1"}),
        (std::vector<std::string>{"mcp__x__get_item", "mcp__x__get-item", "mcp__x__get_item_1",
                                  "mcp__x__get_item_2", "mcp__x__get_item_1_1"}));
    // Each character outside the allowed set becomes one underscore, counted by character and not
    // by byte: the accented letter, the slash and the emoji take seven bytes but give three
    // underscores.
    EXPECT_EQ(
        exposed_tool_names("notes", {"search pages", "GetPage", "caf\xC3\xA9/\xF0\x9F\x98\x80"}),
        (std::vector<std::string>{"mcp__notes__search_pages", "mcp__notes__GetPage",
                                  "mcp__notes__caf___"}));
    // The first of two clashing names keeps the plain form, whether or not it needed changing. The
    // reversed pair below gives the same result, so position decides and not how clean the
    // original was.
    EXPECT_EQ(exposed_tool_names("x", {"a.b", "a_b"}),
              (std::vector<std::string>{"mcp__x__a_b", "mcp__x__a_b_1"}));
    EXPECT_EQ(exposed_tool_names("x", {"a_b", "a.b"}),
              (std::vector<std::string>{"mcp__x__a_b", "mcp__x__a_b_1"}));
    // Empty names are not refused. The first is the bare prefix and the second gets the suffix
    // like any other clash.
    EXPECT_EQ(exposed_tool_names("x", {"", ""}),
              (std::vector<std::string>{"mcp__x__", "mcp__x___1"}));

    const std::string letters(80, 'q');
    // The prefix has 12 characters and a name may have 64, which leaves 52. Both names are equal
    // after the cut, so the second makes room for its suffix: 12 + 50 + 2 is 64 again.
    const auto cut = exposed_tool_names("notes", {letters, letters + "different"});
    EXPECT_EQ(cut[0], "mcp__notes__" + std::string(52, 'q'));
    EXPECT_EQ(cut[1], "mcp__notes__" + std::string(50, 'q') + "_1");

    // From the tenth clash on, the suffix takes three characters.
    const auto many = exposed_tool_names("notes", std::vector<std::string>(11, letters));
    EXPECT_EQ(many[9], "mcp__notes__" + std::string(50, 'q') + "_9");
    // Here the sum is 12 + 49 + 3. The name is shortened further for the longer suffix, so the
    // limit holds for all eleven.
    EXPECT_EQ(many[10], "mcp__notes__" + std::string(49, 'q') + "_10");
    for (const auto& name : many) EXPECT_EQ(name.size(), 64u);
}

TEST(ListedTools, FieldsAndFetchTimes) {
    const auto only_destructive = read_listed_tool(Json::parse(
        R"({"name":"t","inputSchema":{"type":"object"},"annotations":{"destructiveHint":false,"title":"T"},"title":"x"})"));
    ASSERT_TRUE(only_destructive);
    EXPECT_EQ(only_destructive->destructive_hint, false);
    // A hint the server did not send stays unset and is not read as false, so "not read-only" and
    // "not stated" remain different answers.
    EXPECT_FALSE(only_destructive->read_only_hint.has_value());
    EXPECT_FALSE(only_destructive->description.has_value());
    // A missing description is still absent in the listed tool and becomes an empty string only in
    // the snapshot.
    const auto snapshots = build_tool_snapshots("s", {*only_destructive});
    EXPECT_EQ(snapshots[0].description, "");
    EXPECT_EQ(snapshots[0].exposed_name, "mcp__s__t");

    // A missing schema is read as an empty object, but one of the wrong type is an error naming
    // the tool. A tool without a name cannot be listed at all.
    EXPECT_EQ(read_listed_tool(Json::parse(R"({"name":"t"})"))->input_schema, Json::object());
    EXPECT_EQ(read_listed_tool(Json::parse(R"({"inputSchema":{}})")).error().text(),
              "a listed tool has no name");
    EXPECT_EQ(read_listed_tool(Json::parse(R"({"name":"t","inputSchema":[]})")).error().text(),
              "the input schema of tool \"t\" is not an object");

    using std::chrono::system_clock;
    // 1'735'787'045 seconds after the Unix epoch is 2025-01-02 03:04:05 UTC, the time all four
    // rows share.
    const auto epoch = system_clock::time_point{} + std::chrono::seconds(1'735'787'045);
    // The fraction has no digits, three, six or nine, whichever is the shortest that loses
    // nothing. The last row needs a system clock that counts nanoseconds, since the cast below
    // would round 1 ns down to zero on a coarser one.
    const std::pair<std::chrono::nanoseconds, const char*> times[] = {
        {std::chrono::nanoseconds(0), "2025-01-02T03:04:05+00:00"},
        {std::chrono::milliseconds(500), "2025-01-02T03:04:05.500+00:00"},
        {std::chrono::microseconds(123'456), "2025-01-02T03:04:05.123456+00:00"},
        {std::chrono::nanoseconds(1), "2025-01-02T03:04:05.000000001+00:00"},
    };
    for (const auto& [after, text] : times) {
        EXPECT_EQ(rfc3339_utc(epoch + std::chrono::duration_cast<system_clock::duration>(after)),
                  text);
    }
}

TEST_F(CatalogueTest, RefreshStoresTheListingAndAFailureKeepsTheOldOne) {
    auto state = make_state();
    add(*state, "paged", fake_stdio({"--pages=3"}));
    auto count = refresh_connector_tools(*state, "paged");
    ASSERT_TRUE(count) << count.error().text();
    // The count covers all three pages together, not the last one read.
    EXPECT_EQ(*count, 9u);
    const Catalog stored = state->store.catalogs.at("paged");
    EXPECT_EQ(stored.tools.front().exposed_name, "mcp__paged__echo");
    EXPECT_EQ(stored.tools.back().tool_name, "sleep");
    EXPECT_TRUE(stored.fetched_at.ends_with("+00:00"));
    EXPECT_EQ(stored.tools[0].read_only_hint, true);
    EXPECT_EQ(stored.tools[1].destructive_hint, true);
    // The third tool comes without this hint, and it is still unset after passing through the
    // snapshot and the store.
    EXPECT_FALSE(stored.tools[2].read_only_hint.has_value());
    const std::string file = read_file(catalog_path(folder(), "paged"));
    EXPECT_NE(file.find("\"toolName\": \"sleep\""), std::string::npos);

    // Each refresh starts from a fresh connection.
    const auto pid = state->connections.at("paged").pid;
    ASSERT_TRUE(refresh_connector_tools(*state, "paged"));
    EXPECT_NE(state->connections.at("paged").pid, pid);
    // Read again after the second refresh, because that one wrote the file anew with its own fetch
    // time. The failures below must leave exactly these bytes.
    const std::string refreshed = read_file(catalog_path(folder(), "paged"));

    // The first page still arrives and the second fails. The nine old tools must survive in memory
    // and on disk, so a listing is stored only once it is complete.
    state->store.servers[0].transport = fake_stdio({"--pages=3", "--page2-fails"});
    EXPECT_EQ(refresh_connector_tools(*state, "paged").error().text(),
              "tools/list failed: server error -32603: page 2 is broken");
    EXPECT_EQ(state->store.catalogs.at("paged").tools.size(), 9u);
    EXPECT_EQ(read_file(catalog_path(folder(), "paged")), refreshed);

    // This fails before any listing is asked for, so the error has no "tools/list failed" in
    // front. The old catalogue stays all the same.
    state->store.servers[0].transport = StdioTransport{"nosuch-xyz", {}, {}};
    EXPECT_EQ(refresh_connector_tools(*state, "paged").error().text(),
              "command not found: nosuch-xyz");
    EXPECT_EQ(state->store.catalogs.at("paged").tools.size(), 9u);
}

// The fake lists the same tools over HTTP as over its standard streams.
TEST_F(CatalogueTest, HttpListsTheSameCatalogueAsStdio) {
    // The web fake splits its list over two pages and the other one is given no page option, so
    // the comparison also shows that paging leaves no trace in the catalogue.
    HttpFake web({"--pages=2", "--odd-names"});
    auto state = make_state();
    add(*state, "same", fake_stdio({"--odd-names"}));
    ASSERT_TRUE(refresh_connector_tools(*state, "same"));
    // A copy, because the next refresh replaces the entry under the same name; a reference would
    // end up comparing the new catalogue with itself.
    const Catalog over_stdio = state->store.catalogs.at("same");
    // Only the transport changes. The connector keeps its name, which is part of each exposed name
    // and has to match for the comparison below.
    state->store.servers[0].transport = web.transport();
    auto count = refresh_connector_tools(*state, "same");
    ASSERT_TRUE(count) << count.error().text();
    const Catalog& over_http = state->store.catalogs.at("same");
    ASSERT_EQ(over_http.tools.size(), over_stdio.tools.size());
    EXPECT_EQ(over_http.tools[3].tool_name, "get.item");
    // The odd names clash as in the naming test above, so suffixes must come out the same over
    // both transports, which requires the same tool order.
    EXPECT_EQ(over_http.tools[4].exposed_name, "mcp__same__get_item_1_1");
    // The fetch time is left out, as the two refreshes happen at different moments.
    for (std::size_t i = 0; i < over_http.tools.size(); ++i) {
        EXPECT_EQ(over_http.tools[i].exposed_name, over_stdio.tools[i].exposed_name);
        EXPECT_EQ(over_http.tools[i].input_schema, over_stdio.tools[i].input_schema);
        EXPECT_EQ(over_http.tools[i].read_only_hint, over_stdio.tools[i].read_only_hint);
    }
}

}  // namespace
}  // namespace vellumora::mcp
