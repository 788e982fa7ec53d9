// Installing, updating and uninstalling plug-ins against a data folder of the test's own, and
// the registry those operations keep.

#include "plugins/install.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "mcp/state.hpp"
#include "plugins/archive.hpp"
#include "plugins/fixture.hpp"
#include "plugins/plugins_state.hpp"
#include "plugins/registry.hpp"
#include "skills/skills.hpp"
#include "support/temp_home.hpp"

namespace vellumora::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::http_connector;
using testing::manifest;
using testing::plugin_zip;
using testing::stdio_connector;
using vellumora::testing::read_file;
using vellumora::testing::TempDir;
using vellumora::testing::write_file;

class PluginInstallTest : public ::testing::Test {
  protected:
    fs::path plugins() const { return base.path() / "plugins"; }
    fs::path connectors() const { return base.path() / "connectors"; }
    // The digest is taken from the very bytes being installed, so the comparison with the preview
    // always matches here. A test for a mismatch has to call install_plugin itself.
    Result<InstalledPlugin> install(const std::string& zip,
                                    const std::string& address = "https://example.org/p.zip") {
        return install_plugin(state, zip, sha256_hex(zip), address);
    }
    mcp::ConnectorStore store() const { return mcp::load_connector_store(connectors()); }
    // The whole store is loaded, changed in one place and saved, so the other connectors keep
    // their states. Indexing creates a state for an id that has none.
    void set_enabled(const std::string& id, bool on) {
        auto s = store();
        s.states[id].enabled = on;
        ASSERT_TRUE(mcp::save_server_states(s, connectors()));
    }
    bool enabled(const std::string& id) const {
        return mcp::server_state(store().states, id).enabled;
    }
    // Every file below the data folder with its bytes.
    std::map<std::string, std::string> snapshot() const {
        // Comparing two of these maps finds added, removed and changed files. Empty folders do not
        // appear, so a test that cares about leftover folders has to look for them separately.
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(base.path())) {
            if (e.is_regular_file()) out[e.path().string()] = read_file(e.path());
        }
        return out;
    }

    // Members are initialised in the order of declaration, and both states below take their paths
    // from `base`, so it has to stay first.
    TempDir base;
    PluginsState state{base.path() / "plugins", base.path() / "connectors", base.path() / "skills"};
    skills::SkillsState skill_state{
        base.path() / "skills", std::nullopt, base.path() / "plugins", {}};
};

TEST_F(PluginInstallTest, InstallPutsTheFolderDisabledConnectorsAndTheRecordInPlace) {
    // A state left behind under a connector's id gives the new connector none of its grants.
    fs::create_directories(connectors());
    write_file(connectors() / "state.json",
               R"({"demo-search":{"enabled":true,"disabledTools":["a"],"alwaysAllow":["b"]}})");
    // The clock is fixed so that the whole record can be compared. 1'700'000'000'123 ms is
    // 2023-11-14T22:13:20.123 in UTC, and the three closing digits show that milliseconds are
    // kept.
    state.clock = [] {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
    };
    // The manifest says "Demo" while the folder, the record and the connector ids use the
    // normalised "demo". The archive's top folder "demo-main" appears nowhere in the result.
    const std::string zip =
        plugin_zip(manifest("Demo", {stdio_connector("search"), http_connector("web")}),
                   {{"skills/a/SKILL.md", "# A\n"}}, "demo-main");
    auto r = install(zip, "https://github.com/o/demo");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, (InstalledPlugin{"demo", "Demo plug-in", "1.0", "https://github.com/o/demo",
                                   sha256_hex(zip), "2023-11-14T22:13:20.123+00:00"}));
    EXPECT_TRUE(fs::is_regular_file(plugins() / "demo" / "skills/a/SKILL.md"));
    const auto s = store();
    ASSERT_EQ(s.servers.size(), 2u);
    // A connector id joins the plug-in id and the connector name with a hyphen, and this is the id
    // under which the leftover state was written above. The order follows the manifest.
    EXPECT_EQ(s.servers[0].id, "demo-search");
    EXPECT_EQ(s.servers[1].id, "demo-web");
    EXPECT_EQ(s.servers[1].name, "web");
    EXPECT_EQ(s.servers[0].owner, "demo");
    // "demo-search" had a stored state that was switched on, with one tool always allowed, and
    // "demo-web" had none. Both must end up the same: off and without grants.
    for (const auto& c : s.servers) {
        const auto st = mcp::server_state(s.states, c.id);
        EXPECT_FALSE(st.enabled);
        EXPECT_TRUE(st.always_allow.empty());
        EXPECT_TRUE(st.disabled_tools.empty());
    }
    // The list is read back from disk, so the returned record and the saved one must agree in
    // every field.
    EXPECT_EQ(load_plugin_registry(plugins()), std::vector<InstalledPlugin>{*r});
    const auto rows = plugin_list_rows(state);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].skill_count, 1u);
    EXPECT_EQ(rows[0].connector_count, 2u);
}

TEST_F(PluginInstallTest, RefusedInstallsChangeNothing) {
    const std::string zip = plugin_zip(manifest("demo"));
    // The digest is the right one, merely in capitals, and is still refused, because it is
    // compared as text. The cast to unsigned char is needed since toupper is undefined for
    // negative values.
    std::string upper = sha256_hex(zip);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(install_plugin(state, zip, upper, "u").error().text(),
              "This archive changed between the preview and the install, so nothing was "
              "installed. Fetch it again and review what it contains before installing.");
    EXPECT_FALSE(fs::exists(plugins() / "demo"));

    ASSERT_TRUE(install(zip));
    // This is taken after a successful install, so each refusal below must leave that plug-in and
    // its record byte for byte as they are.
    const auto before = snapshot();
    EXPECT_EQ(install(zip).error().text(), "A plugin named \"demo\" is already installed.");
    EXPECT_EQ(snapshot(), before);

    // Two connectors of one name, and connector ids cut back to a long plug-in id's own.
    const std::string twice =
        plugin_zip(manifest("other", {http_connector("same"), http_connector("same")}));
    // The installed "demo" has no connectors, so the clash arises within the new manifest itself:
    // connectors have to be compared with each other as well as with those already present.
    EXPECT_EQ(install(twice).error().text(),
              "This plugin's connector \"same\" would collide with one already installed.");
    // The id has 23 characters, and after the cut nothing of "one" or "two" is left to tell the
    // connectors apart. The second one is reported, as it is the one that meets an id already
    // taken.
    const std::string long_id = plugin_zip(
        manifest("abcdefghijklmnopqrstuvw", {http_connector("one"), http_connector("two")}));
    EXPECT_EQ(install(long_id).error().text(),
              "This plugin's connector \"two\" would collide with one already installed.");
    // The folders are tested on their own because the snapshot would not show an empty one.
    EXPECT_FALSE(fs::exists(plugins() / "other"));
    EXPECT_FALSE(fs::exists(plugins() / "abcdefghijklmnopqrstuvw"));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(PluginInstallTest, UpdateKeepsOnWhatWasOnUnlessItsTransportChanged) {
    // Each connector stands for one outcome of the update below: "search" is on and stays the
    // same, "fetch" is on and changes, "off" changes while switched off, and "dropped" disappears.
    const std::string v1 = plugin_zip(
        manifest("demo", {stdio_connector("search", {"--a"}), stdio_connector("fetch", {"--a"}),
                          stdio_connector("off"), stdio_connector("dropped")}));
    ASSERT_TRUE(install(v1, "https://example.org/demo.zip"));
    set_enabled("demo-search", true);
    set_enabled("demo-fetch", true);

    // The same archive: nothing is written, the record stays as it was.
    const auto before = snapshot();
    auto same = update_plugin(state, v1, "demo");
    ASSERT_TRUE(same) << same.error().text();
    EXPECT_TRUE(same->reauthorize.empty());
    EXPECT_EQ(same->plugin, load_plugin_registry(plugins()).at(0));
    EXPECT_EQ(snapshot(), before);

    json m2 =
        manifest("demo", {stdio_connector("search", {"--a"}), stdio_connector("fetch", {"--b"}),
                          stdio_connector("off", {"--changed"}), stdio_connector("new")});
    m2["version"] = "2.0";
    const std::string v2 = plugin_zip(m2, {{"skills/n/SKILL.md", "new"}});
    auto r = update_plugin(state, v2, "demo");
    ASSERT_TRUE(r) << r.error().text();
    // The list holds connector names, not ids, and just those that were on and lost it. "off"
    // changed its arguments too but had nothing to lose, and "new" was never on.
    EXPECT_EQ(r->reauthorize, std::vector<std::string>{"fetch"});
    EXPECT_EQ(r->plugin.version, "2.0");
    // An update is given no address, so the one recorded at the install has to be carried over.
    EXPECT_EQ(r->plugin.source_url, "https://example.org/demo.zip");
    EXPECT_TRUE(enabled("demo-search"));
    EXPECT_FALSE(enabled("demo-fetch"));
    EXPECT_FALSE(enabled("demo-off"));
    EXPECT_FALSE(enabled("demo-new"));
    // The manifest sets the order, and "demo-dropped" is gone from the store.
    EXPECT_EQ(plugin_connector_ids(state, "demo"),
              (std::vector<std::string>{"demo-search", "demo-fetch", "demo-off", "demo-new"}));
    EXPECT_TRUE(fs::exists(plugins() / "demo/skills/n/SKILL.md"));

    // The archive's id is compared with the one asked for, so an update cannot replace one plug-in
    // by another. The second call passes that comparison and fails because there is no record to
    // update.
    EXPECT_EQ(update_plugin(state, plugin_zip(manifest("other")), "demo").error().text(),
              "That archive is plugin \"other\", not \"demo\".");
    EXPECT_EQ(update_plugin(state, plugin_zip(manifest("ghost")), "ghost").error().text(),
              "\"ghost\" is not installed.");
}

// An archive the inspection accepts but the file system cannot unpack (a name longer than a
// folder entry may be) changes nothing: the installed folder, its connectors and their switches
// and the record all stay, and no staging folder is left.
TEST_F(PluginInstallTest, AnUpdateThatCannotBeUnpackedChangesNothing) {
    const std::string v1 =
        plugin_zip(manifest("demo", {stdio_connector("search")}), {{"skills/a/SKILL.md", "# A\n"}});
    ASSERT_TRUE(install(v1));
    set_enabled("demo-search", true);
    const auto before = snapshot();
    json m2 = manifest("demo", {stdio_connector("search")});
    m2["version"] = "2.0";
    // A name of 300 characters is above the 255 bytes that common Linux file systems allow for one
    // folder entry. The skill file in the same archive has new text, so a half-done update would
    // show in the snapshot.
    const std::string v2 = plugin_zip(
        m2, {{"skills/a/SKILL.md", "# A2\n"}, {"data/" + std::string(300, 'x'), "long"}});
    // This pins down where the failure happens: the archive passes inspection, so the refusal
    // below can only come from the later unpacking.
    ASSERT_TRUE(inspect_plugin_archive(v2));
    auto r = update_plugin(state, v2, "demo");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("File name too long"), std::string::npos) << r.error().text();
    EXPECT_EQ(snapshot(), before);
    // The directory listing also shows hidden names and empty folders, which the snapshot leaves
    // out, so a staging folder would turn up here. The lock file is expected to remain.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(plugins())) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".registry.json.lock", "demo", "registry.json"}));
    // The same holds for a first install of such an archive.
    json m3 = manifest("fresh");
    const std::string v3 = plugin_zip(m3, {{"data/" + std::string(300, 'y'), "long"}});
    EXPECT_FALSE(install(v3));
    EXPECT_FALSE(fs::exists(plugins() / "fresh"));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(PluginInstallTest, UninstallRemovesEverythingThePluginBrought) {
    // One id is a prefix of the other, so matching on the bare text "abc" would also hit what
    // "abcd" owns. The separator has to take part: "abc-" for connectors and "abc:" for skill
    // states.
    ASSERT_TRUE(install(plugin_zip(manifest("abc", {http_connector("web")}))));
    ASSERT_TRUE(install(plugin_zip(manifest("abcd", {http_connector("web")}))));
    fs::create_directories(connectors() / "catalog");
    // The install makes no such file in this test, so one is written by hand to show that the
    // uninstall deletes it.
    write_file(mcp::catalog_path(connectors(), "abc-web"), "{}");
    fs::create_directories(base.path() / "skills");
    // Skills of a plug-in are keyed by its id and a colon. "mine" has no prefix, belongs to no
    // plug-in and has to survive.
    write_file(
        base.path() / "skills/state.json",
        R"({"abc:one":{"enabled":false},"abcd:two":{"enabled":false},"mine":{"enabled":true}})");

    // An id names a folder below the plug-ins folder, so ".." or "a/b" would point somewhere else
    // and an empty id at the folder itself. These get an error, unlike a well-formed id that is
    // merely absent, as in the last line of this test.
    for (const std::string bad : {"..", "a/b", "a\\b", "a:b", "", "."}) {
        EXPECT_EQ(uninstall_plugin(state, skill_state, bad).error().text(),
                  "\"" + bad + "\" is not installed.");
    }
    auto removed = uninstall_plugin(state, skill_state, "abc");
    ASSERT_TRUE(removed) << removed.error().text();
    ASSERT_EQ(removed->size(), 1u);
    EXPECT_EQ(removed->at(0).id, "abc-web");
    EXPECT_FALSE(fs::exists(plugins() / "abc"));
    EXPECT_FALSE(fs::exists(mcp::catalog_path(connectors(), "abc-web")));
    EXPECT_EQ(plugin_connector_ids(state, "abc"), std::vector<std::string>{});
    EXPECT_EQ(plugin_connector_ids(state, "abcd"), std::vector<std::string>{"abcd-web"});
    // The states are read again from disk, so the removal must have been saved and not just made
    // in memory.
    const auto states = skills::load_skill_states(skill_state);
    EXPECT_FALSE(states.contains("abc:one"));
    EXPECT_TRUE(states.contains("abcd:two"));
    EXPECT_TRUE(states.contains("mine"));
    ASSERT_EQ(load_plugin_registry(plugins()).size(), 1u);
    // A well-formed id that is not installed succeeds and changes nothing it does not own.
    EXPECT_TRUE(uninstall_plugin(state, skill_state, "ghost"));
}

TEST_F(PluginInstallTest, RegistryFileFormAndItsDamage) {
    ASSERT_TRUE(save_plugin_registry(plugins(), {}));
    // The exact text is fixed: an indent of two spaces, an empty list on one line and no line
    // break at the end.
    EXPECT_EQ(read_file(plugins() / "registry.json"), "{\n  \"plugins\": []\n}");
    const InstalledPlugin p{"x", "X", "", "u", std::string(64, 'a'), "2024-01-01T00:00:00+00:00"};
    // The folder has to exist, because loading leaves out records without one.
    fs::create_directories(plugins() / "x");
    ASSERT_TRUE(save_plugin_registry(plugins(), {p}));
    const std::string text = read_file(plugins() / "registry.json");
    // Three opening lines, six fields and three closing lines make 12 lines, hence 11 line breaks.
    // An added or dropped field would change the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
    EXPECT_TRUE(text.starts_with("{\n  \"plugins\": [\n    {\n      \"id\": \"x\",\n"));
    EXPECT_EQ(load_plugin_registry(plugins()), std::vector<InstalledPlugin>{p});

    // A record whose folder went is not listed.
    fs::remove_all(plugins() / "x");
    EXPECT_TRUE(load_plugin_registry(plugins()).empty());

    // A record without installedAt makes the file read as empty; a change keeps the old file.
    fs::create_directories(plugins() / "x");
    const std::string damaged =
        R"({"plugins":[{"id":"x","name":"X","version":"","sourceUrl":"u","sha256":"s"}]})";
    write_file(plugins() / "registry.json", damaged);
    EXPECT_TRUE(load_plugin_registry(plugins()).empty());
    ASSERT_TRUE(install(plugin_zip(manifest("fresh"))));
    // Just "fresh" is listed, although the folder of "x" still exists: records from a damaged file
    // are not carried over into the new one.
    EXPECT_EQ(load_plugin_registry(plugins()).size(), 1u);
    // The name of the kept file ends in a part that varies, so it is found by its prefix. Counting
    // makes sure that there is exactly one copy, and its bytes must equal the damaged text.
    int kept = 0;
    for (const auto& e : fs::directory_iterator(plugins())) {
        if (e.path().filename().string().starts_with("registry.json.damaged-")) {
            EXPECT_EQ(read_file(e.path()), damaged);
            ++kept;
        }
    }
    EXPECT_EQ(kept, 1);
}

}  // namespace
}  // namespace vellumora::plugins
