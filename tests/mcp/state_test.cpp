// The connector store's files, records and lookups, on real files in a folder of the test's own.

#include "mcp/state.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "mcp/fixture.hpp"
#include "platform/linux/secret_service.hpp"
#include "support/session_bus.hpp"

namespace vellumora::mcp {
namespace {

namespace fs = std::filesystem;
using testing::McpTest;
using vellumora::testing::read_file;
using vellumora::testing::write_file;

using ConnectorStoreTest = McpTest;

// Files in the folder whose name holds "tmp" or "damaged".
std::vector<std::string> leftovers(const fs::path& dir, std::string_view marker) {
    // The walk goes into subfolders, so files under catalog/ are seen too, and the marker is
    // matched against the last path component alone. The iterator throws when dir does not exist,
    // so the folder has to be there before the call.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const auto name = e.path().filename().string();
        if (name.find(marker) != std::string::npos) out.push_back(name);
    }
    return out;
}

// Fills a store in memory, saves it, compares the text on disk, then loads the folder into a
// second store and compares the values. A change to the format shows in the text checks even when
// writer and reader still agree with each other.
TEST_F(ConnectorStoreTest, FirstStartSavesAndReadsBackTheFiles) {
    auto state = make_state();
    // The catalogue folder is expected straight after loading, before any connector exists.
    EXPECT_TRUE(fs::is_directory(folder() / "catalog"));
    EXPECT_TRUE(state->store.servers.empty());

    ConnectorStore& store = state->store;
    // The last member, left empty here, is the owner; the file text below shows it as null,
    // against "demo" for the second entry.
    store.servers.push_back({"notes", "Notes", HttpTransport{"https://n.test/mcp", "X-Key"}, {}});
    store.servers.push_back(
        {"demo-fs", "Files", StdioTransport{"npx", {"-y", "pkg"}, {"API_KEY"}}, "demo"});
    // The members are the enabled switch, the disabled tools and the always-allowed tools, in that
    // order. The two lists have the same form, so swapping them would still compile; the check of
    // always_allow after loading would catch it.
    store.states["notes"] = ServerState{true, {"drop"}, {"read"}};
    ASSERT_TRUE(save_servers(store, folder()));
    ASSERT_TRUE(save_server_states(store, folder()));
    Catalog catalog{"notes", "2025-01-02T03:04:05.5+00:00", {}};
    // The schema's keys come in the order z, a and inside it y, b, while the text expected further
    // down has them sorted. The two hints differ on purpose: the read-only one is unset and must
    // stay unset, not turn into false.
    catalog.tools.push_back({"mcp__notes__read", "read", "",
                             Json::parse(R"({"z":1,"a":{"y":2,"b":3}})"), std::nullopt, true});
    ASSERT_TRUE(save_catalog(store, folder(), catalog));

    // The whole text is compared, so the order of members, the indent of two spaces and the
    // absence of a final newline all belong to the format. A missing owner is written as null, not
    // left out.
    EXPECT_EQ(read_file(folder() / "servers.json"), R"([
  {
    "id": "notes",
    "name": "Notes",
    "transport": {
      "http": {
        "url": "https://n.test/mcp",
        "headerName": "X-Key"
      }
    },
    "owner": null
  },
  {
    "id": "demo-fs",
    "name": "Files",
    "transport": {
      "stdio": {
        "command": "npx",
        "args": [
          "-y",
          "pkg"
        ],
        "envKeys": [
          "API_KEY"
        ]
      }
    },
    "owner": "demo"
  }
])");
    const std::string catalog_text = read_file(catalog_path(folder(), "notes"));
    EXPECT_NE(catalog_text.find(R"("inputSchema": {
        "a": {
          "b": 3,
          "y": 2
        },
        "z": 1
      },
      "readOnlyHint": null,
      "destructiveHint": true)"),
              std::string::npos)
        << catalog_text;
    // A successful save must leave no temporary file behind, neither beside the two store files
    // nor in the catalogue folder.
    EXPECT_TRUE(leftovers(folder(), "tmp").empty());

    // Loading into a new store makes the checks below read what reached the disk, not what is
    // still in memory.
    const ConnectorStore back = load_connector_store(folder());
    ASSERT_EQ(back.servers.size(), 2u);
    EXPECT_EQ(back.servers[1].owner, "demo");
    EXPECT_EQ(std::get<StdioTransport>(back.servers[1].transport).args[1], "pkg");
    EXPECT_EQ(back.states.at("notes").always_allow, std::vector<std::string>{"read"});
    ASSERT_EQ(back.catalogs.at("notes").tools.size(), 1u);
    EXPECT_FALSE(back.catalogs.at("notes").tools[0].read_only_hint.has_value());
    EXPECT_EQ(back.catalogs.at("notes").tools[0].destructive_hint, true);
    // A connector whose tools were never saved has no entry at all in the map, which differs from
    // an entry with an empty tool list.
    EXPECT_FALSE(back.catalogs.contains("demo-fs"));

    // An empty store is written as the empty forms.
    ConnectorStore empty;
    // The folder still holds the entries saved above, so this also shows that a save replaces the
    // file and does not merge with it. Servers are a list and states a map, hence [] and {}.
    ASSERT_TRUE(save_servers(empty, folder()));
    ASSERT_TRUE(save_server_states(empty, folder()));
    EXPECT_EQ(read_file(folder() / "servers.json"), "[]");
    EXPECT_EQ(read_file(folder() / "state.json"), "{}");
}

// A file that does not read leaves its part of the store empty and is moved aside, so the next
// write (which holds only what is in memory) cannot lose the user's entries.
TEST_F(ConnectorStoreTest, DamagedFilesLoadEmptyAndAreKeptAside) {
    // Both texts must load without complaint, since each case below spoils one file and expects
    // the other to be read. The server entry has no owner member, so a missing owner has to be
    // accepted as well as null.
    const std::string good_servers =
        R"([{"id":"a","name":"A","transport":{"http":{"url":"https://a.test","headerName":""}}}])";
    const std::string good_state = R"({"a":{"enabled":true,"disabledTools":[],"alwaysAllow":[]}})";
    struct Case {
        const char* what;
        const char* file;
        std::string text;
    };
    // One bad element condemns its whole file: in the first case the entry "a" is complete, yet no
    // server may be loaded. The last case is an empty JSON array padded to two bytes over the
    // limit, so its size is the one thing wrong with it.
    const Case cases[] = {
        {"an element without transport", "servers.json",
         R"([{"id":"a","name":"A","transport":{"stdio":{"command":"x","args":[],"envKeys":[]}}},
             {"id":"b","name":"B"}])"},
        {"a state without alwaysAllow", "state.json",
         R"({"a":{"enabled":true,"disabledTools":[]}})"},
        {"a state that is not JSON", "state.json", "{\"a\": tru"},
        {"a duplicate key", "servers.json",
         R"([{"id":"a","id":"b","name":"A","transport":{"http":{"url":"u","headerName":""}}}])"},
        {"a file over the limit", "servers.json", "[" + std::string(kMaxStoreFileBytes, ' ') + "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied for each case; otherwise the files set aside by earlier cases
        // would add up and the count of one below would fail.
        fs::remove_all(folder());
        write_file(folder() / "servers.json", good_servers);
        write_file(folder() / "state.json", good_state);
        // Overwrites one of the two good files just written; the other stays good and shows that
        // damage does not spread.
        write_file(folder() / c.file, c.text);
        const ConnectorStore store = load_connector_store(folder());
        // Decides which half must be empty. For a bad servers.json the servers are empty and the
        // states are not; for a bad state.json it is the other way round.
        const bool servers_bad = std::string(c.file) == "servers.json";
        EXPECT_EQ(store.servers.empty(), servers_bad);
        EXPECT_EQ(store.states.empty(), !servers_bad);
        // The bad file must be gone from its own name and be found once under that name plus
        // ".damaged-" and a suffix, with its bytes unchanged, so that a user could still repair it
        // by hand.
        EXPECT_FALSE(fs::exists(folder() / c.file));
        const auto kept = leftovers(folder(), ".damaged-");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(kept[0].starts_with(std::string(c.file) + ".damaged-"));
        EXPECT_EQ(read_file(folder() / kept[0]), c.text);
        EXPECT_NE(log_text().find(std::string(c.file) + " could not be read"), std::string::npos);
    }

    // A missing file is no damage, and a catalogue of an id not configured is neither read nor
    // deleted.
    fs::remove_all(folder());
    write_file(folder() / "catalog" / "old.json", "not even JSON");
    EXPECT_TRUE(load_connector_store(folder()).servers.empty());
    EXPECT_TRUE(leftovers(folder(), ".damaged-").empty());
    EXPECT_TRUE(fs::exists(folder() / "catalog" / "old.json"));
}

// Makes a save fail at three different steps, creating the folder, renaming and writing, and
// checks that the error text begins with the step that failed.
TEST_F(ConnectorStoreTest, WriteErrorsNameTheirStepAndKeepTheOldFile) {
    ConnectorStore store;
    store.servers.push_back({"a", "A", HttpTransport{"https://a.test", "X"}, {}});

    // A plain file stands where a parent folder is needed, so the folder below it cannot be
    // created, whatever rights the user has.
    write_file(dir->path() / "plain-file", "x");
    auto no_dir = save_servers(store, dir->path() / "plain-file" / "connectors");
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().text(), "create dir: Not a directory");

    // A directory takes the place of the target file. The new content can still be written under a
    // temporary name, and the failure comes at the rename; the temporary file must then be cleaned
    // up.
    fs::create_directories(folder() / "state.json");
    auto no_rename = save_server_states(store, folder());
    ASSERT_FALSE(no_rename);
    EXPECT_EQ(no_rename.error().text(), "rename: Is a directory");
    EXPECT_TRUE(leftovers(folder(), "tmp").empty());

    // Permission bits do not stop root, so under root the write would succeed and this part is
    // skipped.
    if (::geteuid() != 0) {
        // A good save comes first, so that there is an old file to keep.
        ASSERT_TRUE(save_servers(store, folder()));
        // Read and execute still allow files to be opened and listed, but no new file can be
        // created in the folder.
        fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
        // With the list emptied, a write that got through would leave [], so finding "a" in the
        // file afterwards proves that the old content survived.
        store.servers.clear();
        auto no_write = save_servers(store, folder());
        // Rights are given back before any assertion: a failing ASSERT leaves the test at once,
        // and the folder would stay closed to writing, also for its removal.
        fs::permissions(folder(), fs::perms::owner_all);
        ASSERT_FALSE(no_write);
        EXPECT_EQ(no_write.error().text(),
                  "write " + (folder() / "servers.json").string() + ": Permission denied");
        EXPECT_NE(read_file(folder() / "servers.json").find("\"a\""), std::string::npos);
    }

    // A catalogue that could not be written does not replace the one in memory.
    store.catalogs["a"] = Catalog{"a", "old", {}};
    // A directory at the catalogue's path makes the save fail. The fetch times "old" and "new"
    // then tell which of the two catalogues the store holds.
    fs::create_directories(catalog_path(folder(), "a"));
    EXPECT_FALSE(save_catalog(store, folder(), Catalog{"a", "new", {}}));
    EXPECT_EQ(store.catalogs.at("a").fetched_at, "old");
}

TEST(ConnectorRecords, TransportAndInputReadersTable) {
    struct Case {
        const char* input;
        const char* error;  // "" when it reads
    };
    // An unknown member such as "extra" is ignored, but a second key beside the transport's kind
    // is refused, and the kind is matched with its case, so "Stdio" is unknown. Secrets may be
    // left out, yet an explicit null is an error.
    const Case cases[] = {
        {R"({"name":"n","transport":{"stdio":{"command":"c","args":[],"envKeys":[]}}})", ""},
        {R"({"name":"n","transport":{"stdio":{"command":"c","args":[]}}})",
         "missing field `envKeys`"},
        {R"({"name":"n","transport":{"http":{"url":"u"}}})", "missing field `headerName`"},
        {R"({"name":"n","transport":{"http":{"url":"u","headerName":"","extra":1}}})", ""},
        {R"({"name":"n","transport":"stdio"})",
         "invalid type: unit variant, expected struct variant"},
        {R"({"name":"n","transport":{"Stdio":{}}})",
         "unknown variant `Stdio`, expected `stdio` or `http`"},
        {R"({"name":"n","transport":{"http":{"url":"u","headerName":""},"stdio":{}}})",
         "invalid value: map, expected map with a single key"},
        {R"({"name":"n","transport":{"http":"u"}})",
         "invalid type: string \"u\", expected struct variant"},
        {R"({"transport":{"http":{"url":"u","headerName":""}}})", "missing field `name`"},
        {R"({"name":"n","transport":{"http":{"url":"u","headerName":""}},"secrets":null})",
         "invalid type: null, expected a map"},
        {R"({"name":"n","transport":{"http":{"url":"u","headerName":""}},"secrets":{"token":1}})",
         "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto input = read_connector_input(Json::parse(c.input));
        if (std::string(c.error).empty()) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on a result that holds a value.
            EXPECT_TRUE(input) << input.error().text();
        } else {
            ASSERT_FALSE(input);
            EXPECT_EQ(input.error().text(), c.error);
        }
    }
    auto with_secrets = read_connector_input(Json::parse(
        R"({"name":"n","transport":{"http":{"url":"u","headerName":""}},"secrets":{"token":"t"}})"));
    ASSERT_TRUE(with_secrets);
    EXPECT_EQ(with_secrets->secrets,
              (std::vector<std::pair<std::string, std::string>>{{"token", "t"}}));
}

// A fingerprint must be the same for equal transports and differ as soon as any part of the
// transport does, including where one part ends and the next begins.
TEST(ConnectorRecords, FingerprintsAndSlugs) {
    const Transport base = StdioTransport{"npx", {"-y", "pkg"}, {}};
    EXPECT_EQ(transport_fingerprint(base), transport_fingerprint(base));
    EXPECT_EQ(transport_fingerprint(base).size(), 64u);
    // Each entry differs from the base in one respect. The last two spell the same letters:
    // "npx-", "y", "pkg" and "npx", "-ypkg" both join to npx-ypkg, just as the base does, so plain
    // joining could not tell them apart.
    const Transport changed[] = {
        StdioTransport{"npx", {"-y", "pkg", "more"}, {}},
        StdioTransport{"uvx", {"-y", "pkg"}, {}},
        StdioTransport{"npx", {"-y", "pkg"}, {"K"}},
        // The same letters split differently used to join into the same text.
        StdioTransport{"npx-", {"y", "pkg"}, {}},
        HttpTransport{"npx", "-ypkg"},
    };
    for (const auto& t : changed) EXPECT_NE(transport_fingerprint(t), transport_fingerprint(base));
    // Both sides join to a1b, and the character at the moved boundary is a digit, where a length
    // written next to the text could be misread.
    EXPECT_NE(transport_fingerprint(StdioTransport{"a", {"1b"}, {}}),
              transport_fingerprint(StdioTransport{"a1", {"b"}, {}}));
    EXPECT_NE(transport_fingerprint(HttpTransport{"https://a", "X"}),
              transport_fingerprint(HttpTransport{"https://a", "Y"}));

    // Letters become lower case, other characters become dashes, and the result is cut at 24
    // characters with dashes trimmed from its end. In the last row the cut falls right behind "_"
    // and the space, so trimming has to follow the cut; if the two were first merged into one
    // dash, the "m" would still fit.
    const std::pair<const char*, const char*> slugs[] = {
        {"My Plugin!", "my-plugin"},
        {"!!!", ""},
        {"Everything", "everything"},
        {"a-very-long-connector-name-indeed", "a-very-long-connector-na"},
        {"twenty-three-letters-x_ more", "twenty-three-letters-x"},
    };
    for (const auto& [in, out] : slugs) EXPECT_EQ(plugin_slug(in), out) << in;
}

TEST_F(ConnectorStoreTest, LookupsStatusesAndRemoval) {
    auto state = make_state();
    // Two entries share the id "a" to fix what a duplicate does: a lookup finds the first, and the
    // removal below takes both.
    add(*state, "a", HttpTransport{"https://first", ""});
    add(*state, "a", HttpTransport{"https://second", ""});
    add(*state, "b", HttpTransport{"https://b", ""}, false);
    EXPECT_EQ(std::get<HttpTransport>(connector_config(*state, "a")->transport).url,
              "https://first");
    EXPECT_FALSE(connector_config(*state, "A"));
    // An id without a saved state gets a default one that is switched off, so nothing is enabled
    // by accident.
    EXPECT_FALSE(server_state(state->store.states, "nobody").enabled);

    // Errors are recorded in the order b, a, b. The list comes back sorted by id with the last
    // text for each, and clearing an id that has none changes nothing.
    record_connector_error(*state, "b", "first");
    record_connector_error(*state, "a", "boom");
    record_connector_error(*state, "b", "later");
    clear_connector_error(*state, "nobody");
    EXPECT_EQ(connector_statuses(*state),
              (std::vector<std::pair<std::string, std::string>>{{"a", "boom"}, {"b", "later"}}));

    write_file(catalog_path(folder(), "a"), "{}");
    ASSERT_TRUE(remove_connector(state->store, folder(), "a"));
    ASSERT_EQ(state->store.servers.size(), 1u);
    EXPECT_FALSE(fs::exists(catalog_path(folder(), "a")));
    // Reading the folder again shows that the removal was also written to disk, in the server list
    // and in the states.
    EXPECT_EQ(load_connector_store(folder()).servers.size(), 1u);
    EXPECT_EQ(load_connector_store(folder()).states.count("a"), 0u);
}

// The secrets of a connector come from the desktop's keyring; a key not stored is left out.
TEST_F(ConnectorStoreTest, SecretsComeFromTheKeyring) {
    VELLUMORA_REQUIRE_KEYRING();
    auto keyring = std::make_shared<platform::SecretServiceStore>();
    McpOptions options;
    // The test keeps its own pointer to the keyring, so it can store and delete keys in the same
    // place the state reads from.
    options.secrets = keyring;
    auto state = load_mcp_state(folder(), std::move(options));
    const ConnectorConfig config{"kr-test", "K", StdioTransport{"x", {}, {"A", "B"}}, {}};
    (void)platform::keyring_delete(*keyring, connector_secret_key("kr-test", "A"));
    // A was deleted just before, so a value left by an earlier run cannot turn up. The config asks
    // for A and B, B alone is stored, and so the map holds one entry instead of an empty value for
    // A.
    ASSERT_TRUE(platform::keyring_set(*keyring, connector_secret_key("kr-test", "B"), "b-value"));
    EXPECT_EQ(connector_secrets(*state, config),
              (std::map<std::string, std::string>{{"B", "b-value"}}));
    // Values already in a keyring are found by this exact form, so changing it would leave them
    // unreachable.
    EXPECT_EQ(connector_secret_key("notes", "token"), "connector:notes:token");
    (void)platform::keyring_delete(*keyring, connector_secret_key("kr-test", "B"));
}

}  // namespace
}  // namespace vellumora::mcp
