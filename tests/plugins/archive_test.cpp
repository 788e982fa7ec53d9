// Plug-in archives: the download address and the download over loopback, the safe extraction,
// the manifest check and the inspection behind the preview.

#include "plugins/archive.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/json.hpp"
#include "fakes/http_fake.hpp"
#include "plugins/fixture.hpp"
#include "support/temp_home.hpp"

namespace vellumora::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::make_zip;
using testing::manifest;
using testing::plugin_zip;
using testing::ZipEntry;
using vellumora::testing::FakeHttpServer;
using vellumora::testing::read_file;
using vellumora::testing::Reply;
using vellumora::testing::TempDir;

// A missing root gives an empty list instead of an exception. Folders are left out, and the sort
// is needed because directory iteration has no fixed order, while callers compare whole lists.
std::vector<std::string> files_below(const fs::path& root) {
    std::vector<std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_directory()) out.push_back(fs::relative(e.path(), root).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(PluginUrl, RepositoryPagesBecomeTheirArchiveOthersStayAsTheyAre) {
    // Rewriting needs https, the host github.com and exactly an owner and a repository.
    // Surrounding spaces, closing slashes and a ".git" suffix go first, but a repository called
    // just ".git" keeps its name, since cutting it would leave nothing. Other addresses lose
    // spaces and closing slashes at most.
    const std::pair<std::string, std::string> cases[] = {
        {" https://github.com/o/r.git/ ", "https://github.com/o/r/archive/HEAD.zip"},
        {"https://github.com/o/r", "https://github.com/o/r/archive/HEAD.zip"},
        {"https://github.com/o/.git", "https://github.com/o/.git/archive/HEAD.zip"},
        {"https://github.com/o/r/tree/main", "https://github.com/o/r/tree/main"},
        {"http://github.com/o/r", "http://github.com/o/r"},
        {"https://example.org/p.zip//", "https://example.org/p.zip"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_plugin_url(in), out) << in;
}

TEST(PluginDownload, FetchesFollowsRedirectsAndReportsFailures) {
    FakeHttpServer server;
    server.on("GET", "/p.zip", Reply{.body = "zip bytes", .content_type = "application/zip"});
    server.on("GET", "/moved", Reply{.status = 302, .headers = {{"Location", "/p.zip"}}});
    server.on("GET", "/loop", Reply{.status = 302, .headers = {{"Location", "/loop"}}});
    server.on("GET", "/elsewhere",
              Reply{.status = 302, .headers = {{"Location", "file:///etc/passwd"}}});
    server.on("GET", "/big", Reply{.body = std::string(2048, 'x')});
    // A hundred chunks 200 ms apart take about 20 seconds, far beyond the 500 ms total set below,
    // while data keeps arriving steadily. That shows the total limit at work and not a limit on
    // silence.
    server.on("GET", "/endless",
              Reply{.chunks = std::vector<std::string>(100, "x"),
                    .chunk_delay = std::chrono::milliseconds(200)});
    const std::string base = server.base_url();

    auto got = download_plugin_archive(base + "/moved");
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, "zip bytes");
    // The last request is the one made after the redirect, so this also shows that the user agent
    // is sent again when a redirect is followed.
    EXPECT_EQ(server.requests().back().header("user-agent"), "vellumora");

    EXPECT_EQ(download_plugin_archive(base + "/none").error().text(),
              base + "/none returned 404 Not Found");
    EXPECT_EQ(download_plugin_archive(base + "/loop").error().text(),
              "could not reach " + base + "/loop: more than 4 redirects");
    // The first request plus four followed redirects make five; the fifth redirect is refused
    // without another request.
    EXPECT_EQ(server.count("GET", "/loop"), 5u);
    // The redirect leaves http for a file address and has to fail as a redirect, before any local
    // file is read. The message names the address first asked for, not the target.
    EXPECT_TRUE(download_plugin_archive(base + "/elsewhere")
                    .error()
                    .text()
                    .starts_with("could not reach " + base + "/elsewhere: redirected"));

    DownloadLimits small;
    small.max_bytes = 1024;
    EXPECT_EQ(download_plugin_archive(base + "/big", small).error().text(),
              "could not read the archive: larger than 1024 bytes");
    DownloadLimits brief;
    brief.timeouts.total = std::chrono::milliseconds(500);
    EXPECT_TRUE(download_plugin_archive(base + "/endless", brief)
                    .error()
                    .text()
                    .starts_with("could not read the archive: "));
}

class ExtractTest : public ::testing::Test {
  protected:
    fs::path dest() const { return dir.path() / "out"; }
    // Besides returning the message, this checks that no destination folder exists after the
    // refusal. It therefore needs `dest()` to be absent beforehand: a test that has just extracted
    // something must remove the folder before calling it.
    std::string extract_error(const std::string& zip) {
        auto r = extract_plugin_archive(zip, dest());
        EXPECT_FALSE(r) << "extracted";
        EXPECT_FALSE(fs::exists(dest()));
        return r ? std::string() : r.error().text();
    }
    TempDir dir;
};

TEST_F(ExtractTest, UnsafeNamesRefuseTheWholeArchiveBeforeAnythingIsWritten) {
    const std::string unsafe = "archive contains an unsafe path and was not installed: ";
    // A valid plugin.json stands ahead of each bad name, so a reader that wrote entries as it
    // checked them would leave a folder behind and fail. "a/../../x" climbs above the root, and
    // "a/.." resolves to the root itself, which cannot be a file.
    for (const std::string name : {"../x", "/x", "C:\\x", "a/../../x", "\\\\server\\x", "a/.."}) {
        const std::string zip = make_zip({{"plugin.json", "{}"}, {name, "bad"}});
        EXPECT_EQ(extract_error(zip), unsafe + name) << name;
    }
    // libzip takes names as C strings, so the NUL goes into the written bytes afterwards.
    std::string zip = make_zip({{"plugin.json", "{}"}, {"skills/nulX", "bad"}});
    // Both names are four bytes long, so the lengths and offsets recorded in the zip stay right.
    // The explicit 4 keeps the NUL, which a view made from the bare literal would lose.
    testing::patch_all(zip, "nulX", std::string_view("nul\0", 4));
    // The length 11 counts "skills/" (7), "nul" (3) and the NUL (1), so the message must carry the
    // whole name past the point where a C string ends.
    EXPECT_EQ(extract_error(zip), unsafe + std::string("skills/nul\0", 11));

    // One byte over the limit is enough to be refused, with the same message as a path that climbs
    // out.
    const std::string long_name(kMaxEntryNameBytes + 1, 'n');
    EXPECT_EQ(extract_error(make_zip({{long_name, "x"}})), unsafe + long_name);
}

TEST_F(ExtractTest, LinksAndSpecialFilesAreRefusedAndNothingIsWritten) {
    // The file type sits in the high bits of the mode and is joined with the permission bits 0777.
    // The entry name is an ordinary skill path, so the type alone causes the refusal.
    for (const std::uint32_t type : {S_IFLNK, S_IFIFO, S_IFCHR}) {
        const std::string zip =
            make_zip({{"plugin.json", "{}"}, {"skills/x/SKILL.md", "/etc/passwd", type | 0777}});
        EXPECT_EQ(extract_error(zip),
                  "archive contains a link or special file and was not installed: "
                  "skills/x/SKILL.md");
    }
}

TEST_F(ExtractTest, SafePathsSplitAtBothSeparatorsAndLaterEntriesReplaceEarlierOnes) {
    // "a/../b" stays inside the root and becomes "b", while "./c" and "c" are one path, so
    // "second" wins. The backslash name turns into nested folders. Mode 0100644 marks a regular
    // file and passes, unlike the types in the test above.
    const std::string zip = make_zip({{"plugin.json", "{}", 0100644},
                                      {"a/../b", "b"},
                                      {"./c", "first"},
                                      {"c", "second"},
                                      {"skills\\x\\SKILL.md", "skill"},
                                      {"empty/"}});
    auto r = extract_plugin_archive(zip, dest());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(files_below(dest()),
              (std::vector<std::string>{"b", "c", "plugin.json", "skills/x/SKILL.md"}));
    EXPECT_EQ(read_file(dest() / "c"), "second");
    EXPECT_EQ(read_file(dest() / "skills/x/SKILL.md"), "skill");
    // Three bits that must be off are tested instead of one exact mode, so 0644 and 0600 would
    // both pass.
    const auto perms = fs::status(dest() / "b").permissions();
    EXPECT_EQ(perms & (fs::perms::owner_exec | fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);
}

TEST_F(ExtractTest, OneTopFolderIsStrippedOtherwiseNothing) {
    struct Case {
        std::vector<ZipEntry> entries;
        std::vector<std::string> files;
    };
    // Stripping needs one top folder shared by all entries, with or without an entry for the
    // folder itself. "a/b.txt" alone becomes "b.txt", but a file at the root, or a second top
    // folder as in "x" and "y", keeps every path as it is.
    const Case cases[] = {
        {{{"x-main/"}, {"x-main/plugin.json", "{}"}, {"x-main/skills/a/SKILL.md", "a"}},
         {"plugin.json", "skills/a/SKILL.md"}},
        {{{"plugin.json", "{}"}, {"skills/a/SKILL.md", "a"}}, {"plugin.json", "skills/a/SKILL.md"}},
        {{{"a/b.txt", "b"}}, {"b.txt"}},
        {{{"plugin.json", "{}"}}, {"plugin.json"}},
        {{{"x/plugin.json", "{}"}, {"y/z", "z"}}, {"x/plugin.json", "y/z"}},
    };
    for (const auto& c : cases) {
        // Files of the previous case would otherwise be listed along with those of this one.
        fs::remove_all(dest());
        auto r = extract_plugin_archive(make_zip(c.entries), dest());
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(files_below(dest()), c.files) << c.entries.front().name;
    }
}

TEST_F(ExtractTest, LimitsOnEntriesAndDeclaredSizes) {
    std::vector<ZipEntry> many;
    // The entries are empty, so the count alone can refuse the archive. Dropping one leaves 2000,
    // which shows that the limit itself is still allowed.
    for (int i = 0; i < 2001; ++i) many.push_back({"f" + std::to_string(i), ""});
    EXPECT_EQ(extract_error(make_zip(many)),
              "archive has 2001 entries, more than the 2000 allowed");
    many.pop_back();
    EXPECT_TRUE(extract_plugin_archive(make_zip(many), dest()));
    fs::remove_all(dest());

    // Two halves of 16777216 bytes make exactly 33554432, which passes; one byte more is refused.
    // The sum over all entries counts, since neither entry comes near the limit alone.
    const std::string half(kMaxUnpackedBytes / 2, '\0');
    EXPECT_TRUE(extract_plugin_archive(make_zip({{"a", half}, {"b", half}}), dest()));
    fs::remove_all(dest());
    EXPECT_EQ(extract_error(make_zip({{"a", half}, {"b", half + "!"}})),
              "archive unpacks to more than 33554432 bytes, which is too large");

    EXPECT_EQ(extract_error(make_zip({{"a/"}, {"a/b/"}})), "archive contains no files");
    // Both names are compared after the backslashes are split and the shared folder "p" is
    // stripped, so the message says "x" and not "p/x".
    EXPECT_EQ(extract_error(make_zip({{"p/x", "file"}, {"p\\x\\y", "under it"}})),
              "archive contains a path that is both a file and a folder and was not installed: x");
    EXPECT_TRUE(extract_error("not a zip").starts_with("not a valid zip: "));
}

TEST_F(ExtractTest, AnEntryHoldingMoreThanItDeclaresFailsItsRead) {
    for (const bool stored : {true, false}) {
        std::string zip = make_zip(
            {{"plugin.json", "{}"}, {"big", std::string(4096, 'z'), std::nullopt, stored}});
        // Index 1 is the second entry, "big", which now declares 16 bytes while holding 4096. The
        // size limits see the small number, so the excess can show up only while the data is read.
        testing::patch_declared_size(zip, 1, 16);
        const std::string error = extract_error(zip);
        EXPECT_TRUE(error.starts_with("read: ")) << error;
        // A stored entry has one exact message. For a compressed one just the "read: " prefix is
        // fixed here.
        if (stored) {
            EXPECT_EQ(error, "read: entry larger than declared");
        }
    }
}

TEST(PluginManifest, ReadsStrictlyAndNormalises) {
    // The id is lower-cased, its space becomes a hyphen and the closing "!" goes. A name of
    // nothing but spaces falls back to that id, whereas " Kept " below keeps its spaces.
    auto m = parse_plugin_manifest(R"({"id":"My Plugin!","name":"   "})");
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(m->id, "my-plugin");
    EXPECT_EQ(m->name, "my-plugin");
    EXPECT_EQ(m->description, "");
    EXPECT_EQ(m->version, "");
    EXPECT_TRUE(m->connectors.empty());
    EXPECT_EQ(parse_plugin_manifest(R"({"id":"x","name":" Kept "})")->name, " Kept ");

    // Columns count from 1 up to the last character of the offending token: `{"id":"x",` takes 10,
    // `"name":"n",` 11 and `"author"` 8, which makes 29. In the last case the first connector is
    // valid, yet the second one refuses the whole manifest and is named in the message.
    const std::pair<std::string, std::string> refused[] = {
        {R"({"id":"!!!","name":"n"})",
         "plugin.json needs an `id` containing at least one letter or number."},
        {R"({"id":"x","name":"n","author":"me"})",
         "plugin.json is not valid: unknown field `author`, expected one of `id`, `name`, "
         "`description`, `version`, `connectors` at line 1 column 29"},
        {R"({"id":"x","name":"n","version":null})",
         "plugin.json is not valid: invalid type: null, expected a string at line 1 column 35"},
        {R"({"id":"x","name":"n","connectors":[{"name":"c","transport":{"http":{"url":"u","headerName":"h"}},"x":1}]})",
         "plugin.json is not valid: unknown field `x`, expected `name` or `transport` at line 1 "
         "column 100"},
        {R"({"id":"x","name":"n","connectors":[{"name":"ok","transport":{"stdio":{"command":"c","args":[],"envKeys":["TOKEN"]}}},{"name":"bad","transport":{"stdio":{"command":"c","args":[],"envKeys":["PATH"]}}}]})",
         "connector \"bad\": PATH controls what code a program loads, not how it behaves, so a "
         "connector may not set it. Credentials only."},
    };
    for (const auto& [text, error] : refused) {
        auto r = parse_plugin_manifest(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().text(), error);
    }
    EXPECT_TRUE(
        parse_plugin_manifest("not json").error().text().starts_with("plugin.json is not valid: "));
}

TEST(PluginInspect, ListsSortedSkillsAndTheArchiveDigest) {
    // The skill name comes from the folder, lower-cased, so "Beta" gives "beta" in spite of "name:
    // other". The description comes from the front matter or, without one, from the first line
    // after the heading. A folder whose name has no usable character, or that lacks SKILL.md, is
    // not listed.
    const std::string zip = plugin_zip(
        manifest("Demo"),
        {{"skills/Beta/SKILL.md", "---\nname: other\ndescription: Second one\n---\nbody"},
         {"skills/alpha/SKILL.md", "# Alpha\nFirst one\n"},
         {"skills/$$$/SKILL.md", "skipped"},
         {"skills/nothing/readme.txt", "no skill"}},
        "demo-main");
    auto p = inspect_plugin_archive(zip);
    ASSERT_TRUE(p) << p.error().text();
    // Going through plain json sorts the keys on both sides, so this compares content regardless
    // of order. The written order is checked separately below, on the first 24 characters of the
    // ordered form. The digest covers the archive bytes as received, not the unpacked files.
    EXPECT_EQ(json(OrderedJson(*p)).dump(),
              json::parse(R"({"manifest":{"id":"demo","name":"Demo plug-in","description":"",
                "version":"1.0","connectors":[]},"skills":[{"name":"alpha","description":
                "First one"},{"name":"beta","description":"Second one"}],"sha256":")" +
                          sha256_hex(zip) + "\"}")
                  .dump());
    EXPECT_EQ(OrderedJson(*p).dump().substr(0, 24), R"({"manifest":{"id":"demo")");
    EXPECT_EQ(p->sha256.size(), 64u);
}

TEST(PluginInspect, FailsWhereAnInstallWould) {
    // A folder called plugin.json does not count as the manifest, and neither does one that is
    // still a level down after "a" is stripped. The last two cases expect the texts that
    // extraction gives, so a preview fails in the same words.
    const std::pair<std::string, std::string> cases[] = {
        {make_zip({{"plugin.json/"}, {"other.txt", "x"}}),
         "This archive has no plugin.json at its root, so it is not a plugin."},
        {make_zip({{"a/b/plugin.json", "{}"}, {"a/c", "x"}}),
         "This archive has no plugin.json at its root, so it is not a plugin."},
        {make_zip({{"plugin.json", "{\"id\":\"x\"}"}}),
         "plugin.json is not valid: missing field `name` at line 1 column 10"},
        {make_zip({{"../x", "x"}}), "archive contains an unsafe path and was not installed: ../x"},
        {make_zip({{"plugin.json", R"({"id":"x","name":"x"})"},
                   {"skills/a/SKILL.md", "a"},
                   {"skills/a/SKILL.md/b", "b"}}),
         "archive contains a path that is both a file and a folder and was not installed: "
         "skills/a/SKILL.md"},
    };
    for (const auto& [zip, error] : cases) {
        auto p = inspect_plugin_archive(zip);
        ASSERT_FALSE(p) << error;
        EXPECT_EQ(p.error().text(), error);
    }
}

}  // namespace
}  // namespace vellumora::plugins
