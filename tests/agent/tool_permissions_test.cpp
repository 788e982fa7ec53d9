// The tool-permission store on a real data folder: its file as written and as read, damaged
// files, and saves from many threads and from a process killed while saving.

#include "agent/tool_permissions.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/logging.hpp"
#include "support/temp_home.hpp"

namespace vellumora::agent {
namespace {

namespace fs = std::filesystem;
using L = PermissionLevel;
using testing::read_file;
using testing::write_file;

// Keeps the permission file, the log and the copies of damaged files under one temporary folder
// per test, so that a test can check all three and starts with none of them.
class PermissionStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Logging goes to a file so that log() can read back what the store reported.
        logging::init_logging({.to_stdout = false, .to_stderr = false, .dir = dir.path() / "logs"});
    }
    void TearDown() override {
        // Moves logging off the folder first: TearDown runs before the fixture's members are
        // destroyed, and dir is one of them.
        logging::init_logging({.to_stdout = false, .to_stderr = true, .dir = {}});
    }

    fs::path data() const { return dir.path(); }
    fs::path file() const { return dir.path() / "tool_permissions.json"; }
    std::string log() const { return read_file(dir.path() / "logs" / "vellumora.log"); }
    // Returns file names, not paths, in the order the folder lists them, which is not fixed. Tests
    // therefore rely on the count, or on the name when there is only one.
    std::vector<std::string> damaged() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const auto name = e.path().filename().string();
            if (name.starts_with("tool_permissions.json.damaged-")) out.push_back(name);
        }
        return out;
    }

    testing::TempDir dir;
};

TEST_F(PermissionStoreTest, WritesTheFileInItsFixedForm) {
    // With no file yet, the store is empty, a tool's level is to ask, and loading alone creates
    // nothing on disk.
    auto store = load_permission_store(data());
    EXPECT_TRUE(store->permission_entries().empty());
    EXPECT_EQ(store->tool_level("bash"), L::AskBefore);
    EXPECT_FALSE(fs::exists(file()));

    // One remembered approval of bash, one refused prompt for web_fetch.
    store->record_prompt("bash", PromptOutcome::Allowed);
    ASSERT_TRUE(store->set_tool_level("bash", L::AlwaysAllow));
    store->record_prompt("web_fetch", PromptOutcome::Denied);
    // The text is compared byte for byte, including the order of keys, the indent of two and the
    // missing newline at the end. web_fetch has counts but no line under levels, since no level
    // was set for it.
    EXPECT_EQ(read_file(file()), R"({
  "levels": {
    "bash": "always_allow"
  },
  "stats": {
    "bash": {
      "prompted": 1,
      "allowed": 1,
      "denied": 0,
      "dismissed": 0,
      "auto_allowed": 0
    },
    "web_fetch": {
      "prompted": 1,
      "allowed": 0,
      "denied": 1,
      "dismissed": 0,
      "auto_allowed": 0
    }
  }
})");
    EXPECT_EQ(load_permission_store(data())->tool_level("bash"), L::AlwaysAllow);
}

TEST_F(PermissionStoreTest, ListsLevelsAndCountsTogether) {
    auto store = load_permission_store(data());
    ASSERT_TRUE(store->set_tool_level("web_fetch", L::NeverAllow));
    // Tool names are case-sensitive: this is a second tool, and its level must not touch
    // web_fetch.
    ASSERT_TRUE(store->set_tool_level("Web_fetch", L::AlwaysAllow));
    store->record_auto_allow("bash");
    store->record_prompt("bash", PromptOutcome::Dismissed);
    ASSERT_TRUE(store->set_tool_level("bash", L::AskBefore));
    // Back at the default and without counts, web_fetch drops out of the list, while bash stays
    // because it was counted.
    ASSERT_TRUE(store->set_tool_level("web_fetch", L::AskBefore));
    const auto entries = store->permission_entries();
    // ask_before keeps a row only while the tool has counts; the capital letter sorts first.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].tool, "Web_fetch");
    EXPECT_EQ(entries[0].level, L::AlwaysAllow);
    EXPECT_EQ(entries[1].tool, "bash");
    EXPECT_EQ(entries[1].level, L::AskBefore);
    // The order is prompted, allowed, denied, dismissed, auto_allowed. The automatic approval
    // raises only the last and does not count as a prompt.
    EXPECT_EQ(entries[1].stats, (PromptStats{1, 0, 0, 1, 1}));
    // Asking is the default, so it is stored by leaving the tool out of levels.
    EXPECT_EQ(read_file(file()).find("ask_before"), std::string::npos);
}

// What another store of the file writes (another process's) is read at the next read of a level
// or of the list; an edit by hand counts too, and a damaged one reads as nothing stored.
TEST_F(PermissionStoreTest, ChangesWrittenElsewhereCountAtTheNextRead) {
    auto turn = load_permission_store(data());
    ASSERT_TRUE(turn->set_tool_level("bash", L::AlwaysAllow));
    EXPECT_EQ(turn->tool_level("bash"), L::AlwaysAllow);

    auto other = load_permission_store(data());
    ASSERT_TRUE(other->set_tool_level("bash", L::NeverAllow));
    EXPECT_EQ(turn->tool_level("bash"), L::NeverAllow);
    // This store must add its count to what the other one wrote. Saving only its own older view
    // would bring back always_allow for bash or lose a row.
    turn->record_auto_allow("web_fetch");
    EXPECT_EQ(other->permission_entries().size(), 2u);

    write_file(file(), R"({"levels":{"bash":"always_allow"}})");
    EXPECT_EQ(turn->tool_level("bash"), L::AlwaysAllow);
    write_file(file(), "{damaged");
    // A damaged file falls back to asking, not to the always_allow that was read a moment before.
    EXPECT_EQ(turn->tool_level("bash"), L::AskBefore);
    EXPECT_EQ(damaged().size(), 1u);
}

TEST_F(PermissionStoreTest, FilesThatCannotBeUsedStartFreshAndAreKept) {
    struct Case {
        std::string text;
        bool usable;
    };
    // The first case is usable although it has an unknown key and leaves out two counters, but
    // prompted is required. Counts must be whole and not negative, level names known, keys not
    // repeated and the text valid UTF-8. The padded "{}" is valid JSON of 1048578 bytes, so it is
    // refused for its size.
    const Case cases[] = {
        {R"({"stats":{"bash":{"prompted":2,"allowed":1,"denied":1}},"other":1})", true},
        {R"({"stats":{"bash":{"allowed":1,"denied":1}}})", false},
        {R"({"stats":{"bash":{"prompted":-1,"allowed":0,"denied":0}}})", false},
        {R"({"stats":{"bash":{"prompted":1.5,"allowed":0,"denied":0}}})", false},
        {R"({"levels":{"bash":"sometimes"}})", false},
        {R"({"levels":{"bash":"never_allow","bash":"always_allow"}})", false},
        {R"({"levels":{}})", true},
        {std::string(1u << 20, ' ') + "{}", false},
        {"{\"levels\":{\"b\xff\":\"never_allow\"}}", false},
    };
    for (const auto& c : cases) {
        // Copies left by the case before are removed, so the count below belongs to this case
        // alone. The names are collected before the first removal, so the folder is not changed
        // while it is being listed.
        for (const auto& name : damaged()) fs::remove(data() / name);
        write_file(file(), c.text);
        auto store = load_permission_store(data());
        EXPECT_EQ(damaged().size(), c.usable ? 0u : 1u) << c.text.substr(0, 80);
        if (c.usable) {
            // Loading does not rewrite a usable file, so even the unknown key is still there.
            EXPECT_EQ(read_file(file()), c.text);
        } else {
            EXPECT_TRUE(store->permission_entries().empty()) << c.text.substr(0, 80);
            // The copy has to keep the original bytes, or whatever could be rescued by hand would
            // be gone.
            EXPECT_EQ(read_file(data() / damaged().at(0)), c.text);
        }
    }
    write_file(file(), R"({"stats":{"bash":{"allowed":1,"denied":1}}})");
    (void)load_permission_store(data());
    EXPECT_NE(log().find("tool_permissions.json unreadable, starting fresh: missing field "
                         "`prompted`"),
              std::string::npos)
        << log();
    // Counters that are left out start at zero.
    write_file(file(), R"({"stats":{"bash":{"prompted":2,"allowed":1,"denied":1}}})");
    EXPECT_EQ(load_permission_store(data())->permission_entries().at(0).stats,
              (PromptStats{2, 1, 1, 0, 0}));
}

// Every thread changes a tool of its own, so a lost change can only come from saves of the shared
// file overwriting one another.
TEST_F(PermissionStoreTest, ThirtyTwoThreadsLoseNoChange) {
    auto store = load_permission_store(data());
    constexpr int kThreads = 32;
    constexpr int kRounds = 4;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&store, t] {
            const std::string tool = "tool_" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                store->record_prompt(tool, PromptOutcome::Allowed);
                store->record_auto_allow(tool);
                (void)store->set_tool_level(tool, i % 2 == 0 ? L::NeverAllow : L::AlwaysAllow);
            }
        });
    }
    for (auto& t : threads) t.join();
    const auto reread = load_permission_store(data())->permission_entries();
    ASSERT_EQ(reread.size(), static_cast<std::size_t>(kThreads));
    for (const auto& e : reread) {
        EXPECT_EQ(e.level, L::AlwaysAllow) << e.tool;
        // Four rounds give 4 prompts, 4 approvals and 4 automatic approvals. The level ends as
        // AlwaysAllow because the last round is i = 3, which is odd. All of it is read from disk
        // by a new store, not from the one the threads used.
        EXPECT_EQ(e.stats, (PromptStats{kRounds, kRounds, 0, 0, kRounds})) << e.tool;
    }
    EXPECT_TRUE(damaged().empty());
}

TEST_F(PermissionStoreTest, ABlockSurvivesASaveKilledHalfway) {
    {
        // The block is on disk and this store is gone before the first fork.
        auto store = load_permission_store(data());
        ASSERT_TRUE(store->set_tool_level("bash", L::NeverAllow));
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves as fast as it can until it is killed, at whatever point it has reached.
            PermissionStore store(file(), PermissionMaps{{{"bash", L::NeverAllow}}, {}});
            // The loop has no exit, so the child can never return into the test runner and run the
            // remaining tests a second time.
            for (;;) store.record_prompt("web_fetch", PromptOutcome::Denied);
        }
        // Waits of 20, 35, 50, 65 and 80 ms make the kill land at different points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 15 * attempt));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // waitpid has returned by now, so the child is gone and cannot write while the file is
        // read.
        auto reloaded = load_permission_store(data());
        EXPECT_EQ(reloaded->tool_level("bash"), L::NeverAllow) << attempt;
        // A half-written file would have been set aside as damaged, so none here means the file
        // was whole after the kill.
        EXPECT_TRUE(damaged().empty()) << attempt;
    }
}

}  // namespace
}  // namespace vellumora::agent
