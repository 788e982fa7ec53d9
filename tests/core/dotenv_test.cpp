/*
 * Checks the parser on strings and the loader on real files, with the process environment as the
 * place where a load shows its effect. The parser tests look at the returned entries, the
 * malformed flag and the line number. The loader tests share a fixture with a working folder two
 * levels inside a temporary one, so files can be put in, under or above it. They unset their
 * variables first, then write the files, load and read the variables back. That order matters,
 * because a variable that is already set keeps its value.
 */
#include "core/dotenv.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Keeps a variable that is unset apart from one set to empty text, and copies the value because
// getenv's storage may change with the environment.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

// Unquoted, a "#" starts a comment only after a blank: "a#b" stays whole, "value # comment" gives
// "value". Single quotes keep everything as written, double quotes resolve escapes. "export" is a
// prefix only when another name follows, so "export=1" sets a variable of that name.
TEST(ParseEnvText, ValueRules) {
    struct Case {
        std::string line;
        std::string key;
        std::string value;
    } cases[] = {
        {"A=plain", "A", "plain"},
        {"A=  padded value  ", "A", "padded value"},
        {"A=value # comment", "A", "value"},
        {"A=a#b", "A", "a#b"},
        {"A=#not a comment", "A", "#not a comment"},
        {"A= #only a comment", "A", ""},
        {"A=", "A", ""},
        {"A=x=y", "A", "x=y"},
        {"export A=1", "A", "1"},
        {"  A_b.9 = 1", "A_b.9", "1"},
        {"_A=1", "_A", "1"},
        {"A='lit \\n $HOME # kept'", "A", "lit \\n $HOME # kept"},
        {"A='x'  # comment", "A", "x"},
        {"A=\"a\\nb\\tc\\\"d\\\\e\\$f\"", "A", "a\nb\tc\"d\\e$f"},
        {"A=\"C:\\Users\\x\"", "A", "C:\\Users\\x"},  // unknown escapes stay as written
        {"A=\"# in quotes\" # comment", "A", "# in quotes"},
        {"A=1\r", "A", "1"},
        {"export=1", "export", "1"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_env_text(c.line);
        EXPECT_FALSE(parsed.malformed) << c.line;
        // Must be an ASSERT: the lines below index the first entry, which an empty list does not
        // have.
        ASSERT_EQ(parsed.entries.size(), 1u) << c.line;
        EXPECT_EQ(parsed.entries[0].first, c.key) << c.line;
        EXPECT_EQ(parsed.entries[0].second, c.value) << c.line;
    }
}

// After a closing quote only blanks or a comment may follow. In the "ends in escape" case the last
// quote is escaped, so the value is never closed.
TEST(ParseEnvText, MalformedLines) {
    for (std::string line : {"NO_EQUALS", "9A=1", "A-B=1", "=1", "A B=1", "export A", "A='open",
                             "A=\"open", "A=\"ends in escape\\\"", "A='x' trailing", "A=\"x\"y"}) {
        auto parsed = parse_env_text(line);
        EXPECT_TRUE(parsed.malformed) << line;
        EXPECT_TRUE(parsed.entries.empty()) << line;
    }
}

TEST(ParseEnvText, StopsAtTheFirstMalformedLine) {
    auto parsed = parse_env_text("# heading\n\nA=1\n   \n  # indented comment\nB=2\nbroken\nC=3\n");
    EXPECT_TRUE(parsed.malformed);
    EXPECT_EQ(parsed.malformed_line, 7u);
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[0], (std::pair<std::string, std::string>{"A", "1"}));
    EXPECT_EQ(parsed.entries[1], (std::pair<std::string, std::string>{"B", "2"}));
}

class LoadEnvFiles : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directories(cwd); }

    // Each variable is unset for the test and restored after it.
    void clear(std::initializer_list<const char*> names) {
        for (auto n : names) envs.push_back(std::make_unique<ScopedEnv>(n, std::nullopt));
    }

    // Must stay above cwd, whose initialiser reads its path.
    TempDir dir;
    std::filesystem::path cwd = dir.path() / "project" / "work";
    std::vector<std::unique_ptr<ScopedEnv>> envs;
};

TEST_F(LoadEnvFiles, ExistingVariableIsNeverOverwritten) {
    // The loader sets this variable in the test process itself; the guard takes it out again for
    // later tests.
    clear({"VELLUMORA_T_FRESH"});
    ScopedEnv existing("VELLUMORA_T_EXISTING", "from the environment");
    write_file(cwd / ".env", "VELLUMORA_T_EXISTING=from file\nVELLUMORA_T_FRESH=new\n");
    load_env_files(cwd);
    EXPECT_EQ(env("VELLUMORA_T_EXISTING"), "from the environment");
    EXPECT_EQ(env("VELLUMORA_T_FRESH"), "new");
}

TEST_F(LoadEnvFiles, ParentFileIsUsedWhenTheWorkingFolderHasNone) {
    clear({"VELLUMORA_T_PARENT", "VELLUMORA_T_GRANDPARENT"});
    write_file(cwd.parent_path() / ".env", "VELLUMORA_T_PARENT=parent\n");
    // This is the temporary folder itself, so even the highest file stays inside what the test
    // owns.
    write_file(cwd.parent_path().parent_path() / ".env", "VELLUMORA_T_GRANDPARENT=grand\n");
    load_env_files(cwd);
    EXPECT_EQ(env("VELLUMORA_T_PARENT"), "parent");
    EXPECT_EQ(env("VELLUMORA_T_GRANDPARENT"), std::nullopt) << "only the first file found counts";
}

// The file under src is read first. The second file then finds VELLUMORA_T_BOTH already set and
// leaves it, by the same rule that protects existing variables.
TEST_F(LoadEnvFiles, DevelopmentTreeFileWinsOverWorkingFolderFile) {
    clear({"VELLUMORA_T_BOTH", "VELLUMORA_T_WORK_ONLY"});
    write_file(cwd / "src" / ".env", "VELLUMORA_T_BOTH=dev tree\n");
    write_file(cwd / ".env", "VELLUMORA_T_BOTH=working folder\nVELLUMORA_T_WORK_ONLY=work\n");
    const auto names = load_env_files(cwd);
    // Both files' names, once each, also the one the first file had already set.
    const std::vector<std::string> expected{"VELLUMORA_T_BOTH", "VELLUMORA_T_WORK_ONLY"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(loaded_env_names(), expected);
    EXPECT_EQ(env("VELLUMORA_T_BOTH"), "dev tree");
    EXPECT_EQ(env("VELLUMORA_T_WORK_ONLY"), "work");
}

// A malformed line ends the reading of its own file only, and what stood before it still takes
// effect.
TEST_F(LoadEnvFiles, MalformedLineKeepsEarlierLinesAndOtherFiles) {
    clear({"VELLUMORA_T_ONE", "VELLUMORA_T_TWO", "VELLUMORA_T_FOUR", "VELLUMORA_T_WORK"});
    write_file(cwd / "src" / ".env",
               "VELLUMORA_T_ONE=1\nVELLUMORA_T_TWO=2\nnot a line\nVELLUMORA_T_FOUR=4\n");
    write_file(cwd / ".env", "VELLUMORA_T_WORK=still read\n");
    load_env_files(cwd);
    EXPECT_EQ(env("VELLUMORA_T_ONE"), "1");
    EXPECT_EQ(env("VELLUMORA_T_TWO"), "2");
    EXPECT_EQ(env("VELLUMORA_T_FOUR"), std::nullopt);
    EXPECT_EQ(env("VELLUMORA_T_WORK"), "still read");
}

// A folder does not count as the first file found, so the search goes on to the parent.
TEST_F(LoadEnvFiles, FolderNamedDotEnvIsPassedOver) {
    clear({"VELLUMORA_T_ABOVE"});
    std::filesystem::create_directories(cwd / ".env");
    std::filesystem::create_directories(cwd / "src" / ".env");  // the direct open fails quietly
    write_file(cwd.parent_path() / ".env", "VELLUMORA_T_ABOVE=above\n");
    load_env_files(cwd);
    EXPECT_EQ(env("VELLUMORA_T_ABOVE"), "above");
}

TEST_F(LoadEnvFiles, FailureOtherThanMissingEndsTheSearch) {
    clear({"VELLUMORA_T_BEYOND"});
    // Looking at a ".env" that is a symbolic link to itself fails with "too many levels".
    std::filesystem::create_symlink(cwd / ".env", cwd / ".env");
    write_file(cwd.parent_path() / ".env", "VELLUMORA_T_BEYOND=reached\n");
    load_env_files(cwd);
    EXPECT_EQ(env("VELLUMORA_T_BEYOND"), std::nullopt);
}

// Opening a FIFO for reading normally waits for a writer, so a plain open would hang here. Unlike
// a folder, it ends the search.
TEST_F(LoadEnvFiles, FifoNamedDotEnvDoesNotBlock) {
    clear({"VELLUMORA_T_FIFO_PARENT"});
    ASSERT_EQ(::mkfifo((cwd / ".env").c_str(), 0600), 0);
    write_file(cwd.parent_path() / ".env", "VELLUMORA_T_FIFO_PARENT=x\n");
    load_env_files(cwd);  // returns: the FIFO is the first ".env" found, and it is not read
    EXPECT_EQ(env("VELLUMORA_T_FIFO_PARENT"), std::nullopt);
}

TEST(EnvFilesEnabled, OnInThisBuildOrWithTheSwitch) {
    ScopedEnv dev("VELLUMORA_DEV", "1");
    EXPECT_TRUE(env_files_enabled());
#ifdef VELLUMORA_DEVELOPMENT
    // Locals are destroyed in reverse order: this guard puts the "1" back, then dev restores the
    // value from before the test.
    ScopedEnv off("VELLUMORA_DEV", std::nullopt);
    EXPECT_TRUE(env_files_enabled());
#endif
}

}  // namespace
}  // namespace vellumora
