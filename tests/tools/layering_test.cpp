// The include-layering check on small trees made for each test, and the reading of its table.
// The real tree is held to the real table by the ctest "layering".

#include "layering/layering.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace vellumora::layering {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTable = R"(# lowest first
core:
db:        core   # the engine
platform:  core
host:      core db platform
host/gtk:  core host
)";

class LayeringCheck : public ::testing::Test {
  protected:
    void file(const std::string& relative, const std::string& text) {
        const fs::path p = src() / relative;
        fs::create_directories(p.parent_path());
        testing::write_file(p, text);
    }
    [[nodiscard]] fs::path src() const { return dir.path() / "src"; }
    [[nodiscard]] Report check() {
        auto table = parse_table(kTable, "layers.txt");
        EXPECT_TRUE(table);
        return table ? check_tree(src(), *table) : Report{};
    }
    // A tree that follows the table.
    void clean_tree() {
        file("pch.hpp", "#include <vector>\n#include \"core/result.hpp\"\n");
        file("core/result.hpp", "#pragma once\n#include <expected>\n");
        file("core/text.cpp", "#include \"core/text.hpp\"\n#include \"result.hpp\"\n");
        file("core/text.hpp", "#pragma once\n#include \"core/result.hpp\"\n");
        file("db/pool.hpp", "#pragma once\n  #  include \"core/result.hpp\"  // spaced\n");
        file("platform/linux/mpris.cpp", "#include \"platform/notifier.hpp\"\n");
        file("platform/notifier.hpp", "#pragma once\n#include \"core/result.hpp\"\n");
        file("host/setup.cpp",
             "#include \"db/pool.hpp\"\n#include \"platform/notifier.hpp\"\n#include "
             "\"core/text.hpp\"\n");
        file("host/gtk/tray.cpp",
             "#include \"host/setup.hpp\"\n#include \"host/gtk/tray.hpp\"\n#include "
             "\"core/result.hpp\"\n");
        file("host/gtk/tray.hpp", "#pragma once\n");
        file("host/setup.hpp", "#pragma once\n");
        file(".env", "VELLUMORA_DEV=1\n");
        file(".cache/junk.cpp", "#include \"nowhere/x.hpp\"\n");
    }

    testing::TempDir dir;
};

TEST_F(LayeringCheck, TreeThatFollowsTheTablePasses) {
    clean_tree();
    const auto report = check();
    EXPECT_EQ(report.files, 11u);
    EXPECT_TRUE(report.problems.empty()) << to_string(report.problems.front());
}

TEST_F(LayeringCheck, PlantedIncludeAndRootFileAreNamedWithFileAndLine) {
    clean_tree();
    file("core/paths.cpp",
         "#include \"core/paths.hpp\"\n\n#include \"db/pool.hpp\"\n#include \"core/text.hpp\"\n");
    file("x.cpp", "int x;\n");
    const auto report = check();
    ASSERT_EQ(report.problems.size(), 2u);
    EXPECT_EQ(to_string(report.problems[0]),
              "src/core/paths.cpp:3: includes db/pool.hpp (db); core may include only its own "
              "folder");
    EXPECT_EQ(to_string(report.problems[1]),
              "src/x.cpp: only pch.hpp may sit at the root of src/; put the file in its area's "
              "folder");
}

TEST_F(LayeringCheck, EachKindOfMisplacedIncludeOrFile) {
    struct Case {
        std::string file, text, problem;
    };
    const std::vector<Case> cases = {
        // A nested folder with a line of its own is not part of its parent's folder.
        {"host/run.cpp", "#include \"host/gtk/tray.hpp\"\n",
         "src/host/run.cpp:1: includes host/gtk/tray.hpp (host/gtk); host may include only its "
         "own folder and core db platform"},
        {"host/gtk/menu.cpp", "// menu\n#include \"platform/notifier.hpp\"\n",
         "src/host/gtk/menu.cpp:2: includes platform/notifier.hpp (platform); host/gtk may "
         "include only its own folder and core host"},
        // A nested folder without a line is part of its parent's folder.
        {"platform/linux/x.hpp", "#include \"db/pool.hpp\"\n",
         "src/platform/linux/x.hpp:1: includes db/pool.hpp (db); platform may include only its "
         "own folder and core"},
        // The root header is held to the line of core.
        {"pch.hpp", "#include \"platform/notifier.hpp\"\n",
         "src/pch.hpp:1: includes platform/notifier.hpp (platform); core may include only its "
         "own folder"},
        {"core/a.cpp", "#include \"gone.hpp\"\n",
         "src/core/a.cpp:1: includes gone.hpp, which is in no folder of the table"},
        {"core/b.cpp", "#include \"../../outside.hpp\"\n",
         "src/core/b.cpp:1: includes ../../outside.hpp, which is in no folder of the table"},
        {"newarea/store.cpp", "#include \"core/result.hpp\"\n",
         "src/newarea/store.cpp: the folder newarea has no line in the layering table"},
        {"README.md", "not code\n",
         "src/README.md: only pch.hpp may sit at the root of src/; put the file in its area's "
         "folder"},
    };
    for (const auto& c : cases) {
        fs::remove_all(src());
        clean_tree();
        file(c.file, c.text);
        const auto report = check();
        ASSERT_EQ(report.problems.size(), 1u) << c.file;
        EXPECT_EQ(to_string(report.problems[0]), c.problem);
    }
}

// Modules of one folder that include each other, directly or around a circle, are one problem
// per group, named at the include that starts the circle; a header and its source are one module,
// and a chain that never closes passes.
TEST_F(LayeringCheck, ModulesOfAFolderIncludingEachOtherAreACycle) {
    clean_tree();
    // A chain: core/text -> core/result, core/paths -> core/text.
    file("core/paths.cpp", "#include \"core/paths.hpp\"\n#include \"core/text.hpp\"\n");
    file("core/paths.hpp", "#pragma once\n");
    // Two that include each other, the header of one from the source of the other.
    file("db/guard.hpp", "#pragma once\n");
    file("db/guard.cpp", "#include \"db/guard.hpp\"\n\n#include \"db/repetition.hpp\"\n");
    file("db/repetition.hpp", "#pragma once\n#include \"guard.hpp\"\n");
    // A circle of three beside a module that only joins it.
    file("platform/a.hpp", "#pragma once\n#include \"platform/b.hpp\"\n");
    file("platform/b.cpp", "#include \"platform/c.hpp\"\n");
    file("platform/c.hpp",
         "#pragma once\n#include \"core/result.hpp\"\n#include \"platform/a.hpp\"\n");
    file("platform/d.cpp", "#include \"platform/a.hpp\"\n");
    const auto report = check();
    std::vector<std::string> texts;
    for (const auto& p : report.problems) texts.push_back(to_string(p));
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "src/db/guard.cpp:3: the modules include each other in a cycle: db/guard "
                         "-> db/repetition -> db/guard",
                         "src/platform/a.hpp:2: the modules include each other in a cycle: "
                         "platform/a -> platform/b -> platform/c -> platform/a",
                     }));
}

// A known cycle is listed with its exact members: the group of modules that include each other
// passes while its members are those of its line, and fails when a module joins it (at the
// include that starts its circle through the group), when a member leaves, when it splits, when
// two listed groups become one, and when it is gone, so the list only shrinks.
TEST_F(LayeringCheck, KnownModuleCyclesHoldExactlyTheirListedMembers) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string cycles;  // the table's cycle lines, from its line 7
        std::vector<std::string> problems;
    };
    // platform/a -> platform/b -> platform/c -> platform/a
    const std::vector<std::pair<std::string, std::string>> three = {
        {"platform/a.hpp", "#pragma once\n#include \"platform/b.hpp\"\n"},
        {"platform/b.cpp", "#include \"platform/c.hpp\"\n"},
        {"platform/c.hpp", "#pragma once\n#include \"platform/a.hpp\"\n"},
    };
    const auto with = [&](std::vector<std::pair<std::string, std::string>> more) {
        auto files = three;
        files.insert(files.end(), more.begin(), more.end());
        return files;
    };
    const std::string listed = "cycle: platform/c platform/a platform/b\n";
    const std::vector<Case> cases = {
        {"the listed members", three, listed, {}},
        {"a module that only includes the group stays out of it",
         with({{"platform/d.cpp", "#include \"platform/a.hpp\"\n"}}),
         listed,
         {}},
        {"a new module joins",
         with({{"platform/d.hpp", "#pragma once\n#include \"platform/a.hpp\"\n"},
               {"platform/c.hpp", "#pragma once\n#include \"platform/d.hpp\"\n"}}),
         listed,
         {"src/platform/d.hpp:2: platform/d joins the known cycle of layers.txt:7: platform/d "
          "-> platform/a -> platform/b -> platform/c -> platform/d"}},
        {"a member leaves",
         with({{"platform/b.cpp", "#include \"platform/a.hpp\"\n"}}),
         listed,
         {"layers.txt:7: the known cycle no longer holds platform/c; take it out of the line"}},
        {"the group splits",
         {{"platform/a.hpp", "#include \"platform/b.hpp\"\n"},
          {"platform/b.hpp", "#include \"platform/a.hpp\"\n"},
          {"platform/c.hpp", "#include \"platform/d.hpp\"\n"},
          {"platform/d.hpp", "#include \"platform/c.hpp\"\n"}},
         "cycle: platform/a platform/b platform/c platform/d\n",
         {"layers.txt:7: the known cycle has split into platform/a platform/b and platform/c "
          "platform/d; list each group on a line of its own"}},
        {"two groups become one",
         with({{"platform/d.hpp", "#include \"platform/e.hpp\"\n#include \"platform/a.hpp\"\n"},
               {"platform/e.hpp", "#include \"platform/d.hpp\"\n"},
               {"platform/b.cpp", "#include \"platform/c.hpp\"\n#include \"platform/d.hpp\"\n"}}),
         listed + "cycle: platform/d platform/e\n",
         {"layers.txt:8: the known cycles of lines 7, 8 have become one group: platform/a "
          "platform/b platform/c platform/d platform/e; list it on one line"}},
        {"the group is gone",
         {},
         listed,
         {"layers.txt:7: the known cycle platform/a platform/b platform/c is gone; take its line "
          "out"}},
        {"an unlisted group beside a listed one",
         with({{"db/guard.hpp", "#pragma once\n#include \"db/repetition.hpp\"\n"},
               {"db/repetition.hpp", "#pragma once\n#include \"db/guard.hpp\"\n"}}),
         listed,
         {"src/db/guard.hpp:2: the modules include each other in a cycle: db/guard -> "
          "db/repetition -> db/guard"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(src());
        clean_tree();
        for (const auto& [path, text] : c.files) file(path, text);
        const auto table = parse_table(std::string(kTable) + c.cycles, "layers.txt");
        ASSERT_TRUE(table) << c.name;
        std::vector<std::string> got;
        for (const auto& p : check_tree(src(), *table).problems) got.push_back(to_string(p));
        EXPECT_EQ(got, c.problems) << c.name;
    }
}

TEST(LayeringTable, RefusesMalformedLinesUnknownFoldersAndCycles) {
    struct Case {
        std::string text;
        std::vector<std::string> problems;
    };
    const std::vector<Case> cases = {
        {"core\ndb: core\n",
         {"t:1: expected \"folder: other folders\"", "t:2: core has no line of its own"}},
        {": core\n", {"t:1: expected \"folder: other folders\""}},
        {"core:\ncore: db\ndb: core\n", {"t:2: core has a line already (line 1)"}},
        {"core: cloud\ndb: core media\n",
         {"t:1: cloud has no line of its own", "t:2: media has no line of its own"}},
        {"core:\nmedia: core notes\nnotes: core llm\nllm: media\n",
         {"t:2: the folders include each other in a cycle: media -> notes -> llm -> media"}},
        {"core:\ndb: db core\n", {}},  // naming its own folder is no cycle
        // A known cycle lists two or more modules, each in one line only.
        {"core:\ncycle: core/a core/b\ncycle: core/c core/a\n",
         {"t:3: a known cycle lists at least two modules",
          "t:3: core/a is listed already (line 2)"}},
        {"core:\ncycle: core/a -> core/b -> core/a\n",
         {"t:2: a known cycle lists its modules, not a circle: \"cycle: folder/a folder/b\""}},
        {"core:\ncycle: core/a core/a json\n",
         {"t:2: a known cycle lists at least two modules", "t:2: core/a is listed already (line 2)",
          "t:2: json is no module; a known cycle lists its modules, \"cycle: folder/a folder/b\""}},
    };
    for (const auto& c : cases) {
        const auto table = parse_table(c.text, "t");
        std::vector<std::string> got;
        if (!table) {
            for (const auto& p : table.error()) got.push_back(to_string(p));
        }
        EXPECT_EQ(got, c.problems) << c.text;
    }
    const auto table = parse_table(kTable, "layers.txt");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->allowed.at("host/gtk"), (std::set<std::string>{"core", "host"}));
    EXPECT_TRUE(table->allowed.at("core").empty());
}

// A line says what its folder stands on: a folder it allows that none of its files includes
// fails the check, on the table's line, as an include the line does not allow does.
TEST_F(LayeringCheck, AllowedFolderThatNoFileIncludesIsSlack) {
    clean_tree();
    const auto slack = parse_table(
        "core:\ndb: core platform\nplatform: core\nhost: core db platform\nhost/gtk: core "
        "host db\n",
        "layers.txt");
    ASSERT_TRUE(slack);
    const auto report = check_tree(src(), *slack);
    std::vector<std::string> got;
    for (const auto& p : report.problems) got.push_back(to_string(p));
    EXPECT_EQ(got, (std::vector<std::string>{
                       "layers.txt:2: db allows platform, which no file of db includes",
                       "layers.txt:5: host/gtk allows db, which no file of host/gtk includes",
                   }));

    // Taking the include away from the only file that had it leaves its folder slack as well.
    file("host/gtk/tray.cpp", "#include \"host/setup.hpp\"\n#include \"host/gtk/tray.hpp\"\n");
    const auto unused = check();
    ASSERT_EQ(unused.problems.size(), 1u);
    EXPECT_EQ(to_string(unused.problems[0]),
              "layers.txt:6: host/gtk allows core, which no file of host/gtk includes");
}

// "*" is no folder: every line names what its folder uses.
TEST(LayeringTable, EveryLineNamesItsFolders) {
    const auto table = parse_table("core:\ndb: core\nhost: *\n", "t");
    ASSERT_FALSE(table);
    ASSERT_EQ(table.error().size(), 1u);
    EXPECT_EQ(to_string(table.error()[0]), "t:3: * has no line of its own");
}

// The Markdown copy of the table in the architecture page.
TEST(LayeringCopy, RowsMustGiveEveryFolderInOrderWithExactlyItsFolders) {
    const auto table = parse_table(kTable, "layers.txt");
    ASSERT_TRUE(table);
    const std::string same =
        "| folder | includes |\n|---|---|\n| core | — |\n| db | core |\n| platform | core |\n"
        "| host | core, db, platform |\n| host/gtk | core, host |\n";
    EXPECT_TRUE(check_copy(same, "a.md", *table).empty());

    const std::string drifted =
        "intro\n| folder | includes |\n|---|---|\n| core | — |\n| platform | core |\n"
        "| db | core |\n| host | core, platform, cloud |\n| web | core |\n";
    std::vector<std::string> found;
    for (const auto& p : check_copy(drifted, "a.md", *table)) found.push_back(to_string(p));
    EXPECT_EQ(found, (std::vector<std::string>{
                         "a.md:7: host lacks db",
                         "a.md:7: host names cloud, which the table does not",
                         "a.md:8: web has no line in the table",
                         "a.md: no row for host/gtk",
                     }));

    const std::string reordered =
        "| core | — |\n| platform | core |\n| db | core |\n| host | core, db, platform |\n"
        "| host/gtk | core, host |\n";
    std::vector<std::string> order;
    for (const auto& p : check_copy(reordered, "a.md", *table)) order.push_back(to_string(p));
    EXPECT_EQ(order, std::vector<std::string>{"a.md: the rows are not in the table's order"});
}

}  // namespace
}  // namespace vellumora::layering
