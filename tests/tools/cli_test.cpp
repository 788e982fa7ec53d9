// vellumora-cli end to end: the real setup sequence, dispatcher and frame in a child process.

#include <gtest/gtest.h>

#include "core/process.hpp"
#include "support/temp_home.hpp"

namespace vellumora {
namespace {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
    // Standard error also carries log records; a rejection is its last line.
    [[nodiscard]] std::string last_err_line() const {
        std::string e = err;
        if (!e.empty() && e.back() == '\n') e.pop_back();
        auto nl = e.rfind('\n');
        return nl == std::string::npos ? e : e.substr(nl + 1);
    }
};

CliRun run_cli(const std::vector<std::string>& args) {
    auto child = spawn_process(VELLUMORA_CLI_PATH, args, {.stdout_mode = StreamMode::Pipe, .stderr_mode = StreamMode::Pipe});
    if (!child) return {-1, "", child.error().text()};
    auto output = child->read_output_all();
    auto status = child->wait();
    return {status ? *status : -1, output.out, output.err};
}

class Cli : public testing::TempHomeTest {};

TEST_F(Cli, UnknownNamesAreNotFound) {
    const std::string long_name = "note_get" + std::string(30, 'x');
    for (const std::string& name : {std::string("Note_get"), std::string("note_get "), std::string("note"),
                                    long_name, std::string("")}) {
        auto r = run_cli({"call", name, "{}"});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.last_err_line(), "Command " + name + " not found");
    }
}

TEST_F(Cli, MissingArgumentIsTheFramesText) {
    auto r = run_cli({"call", "log_frontend_error", "{}"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.last_err_line(),
              "invalid args `message` for command `log_frontend_error`: command log_frontend_error missing "
              "required key message");
}

TEST_F(Cli, FrontendErrorGoesToTheLogFileOnly) {
    auto r = run_cli({"call", "log_frontend_error", R"({"message": "x failed"})"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "null\n");  // standard output carries only the answer
    std::string log = testing::read_file(log_file());
    ASSERT_FALSE(log.empty());
    auto line_end = log.find("[webview][ERROR] x failed\n");
    EXPECT_NE(line_end, std::string::npos) << log;
    EXPECT_NE(r.err.find("[webview][ERROR] x failed"), std::string::npos);
}

TEST_F(Cli, SettingsPersistInTheDataFolderDatabase) {
    auto r = run_cli({"call", "setting_get", R"({"key": "target_language"})"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "null\n");
    r = run_cli({"call", "setting_set", R"({"key": "target_language", "value": ""})"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_cli({"call", "setting_get", R"({"key": "target_language"})"});
    EXPECT_EQ(r.out, "\"\"\n");
    EXPECT_TRUE(std::filesystem::exists(data_dir() / "vellumora.db"));

    r = run_cli({"call", "sqlite_diagnostics", "{}"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Query stats: collection disabled — call sqlite_perf_enable(true) first."),
              std::string::npos)
        << r.out;
}

TEST_F(Cli, DamagedDatabaseEndsWithExitCodeOneAndStaysAsItWas) {
    std::string junk(8192, '\0');
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 131 + 7) % 251);
    testing::write_file(data_dir() / "vellumora.db", junk);
    auto r = run_cli({"call", "setting_get", R"({"key": "x"})"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testing::read_file(data_dir() / "vellumora.db"), junk);
}

TEST_F(Cli, ListsCommandsNotBuilt) {
    auto all = run_cli({"commands"});
    ASSERT_EQ(all.status, 0);
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 400);
    auto missing = run_cli({"commands", "--not-built"});
    ASSERT_EQ(missing.status, 0);
    EXPECT_EQ(missing.out.find("log_frontend_error\n"), std::string::npos);
    EXPECT_EQ(missing.out.find("note_get\n"), std::string::npos);
    EXPECT_NE(missing.out.find("memory_search\n"), std::string::npos);
}

}  // namespace
}  // namespace vellumora
