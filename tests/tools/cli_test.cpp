// vellumora-cli end to end: the real setup sequence, dispatcher and frame in a child process.

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "backup/archive.hpp"
#include "backup/fixture.hpp"
#include "core/process.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "fakes/fake_llm_provider.hpp"
#include "llm/llm_provider.hpp"
#include "schema/open.hpp"
#include "schema/schema.hpp"
#include "support/session_bus.hpp"
#include "support/temp_home.hpp"
#include "vocabulary/analysis_wake.hpp"
#include "vocabulary/card_creation.hpp"
#include "vocabulary/vocab_card.hpp"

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
    auto child = spawn_process(VELLUMORA_CLI_PATH, args,
                               {.stdout_mode = StreamMode::Pipe, .stderr_mode = StreamMode::Pipe});
    if (!child) return {-1, "", child.error().text()};
    auto output = child->read_output_all();
    auto status = child->wait();
    return {status ? *status : -1, output.out, output.err};
}

// Gone, or only a zombie waiting for a parent that reaps it.
bool process_alive(pid_t pid) {
    const std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return !stat.empty() && close != std::string::npos && close + 2 < stat.size() &&
           stat[close + 2] != 'Z';
}

// Waits up to `limit` for every one of `pids` to be gone; one still running then fails the test
// and is killed.
void expect_gone(const std::vector<pid_t>& pids, std::chrono::seconds limit,
                 const char* outlived_what = "the program") {
    const auto gone_by = std::chrono::steady_clock::now() + limit;
    auto any_alive = [&] { return std::any_of(pids.begin(), pids.end(), process_alive); };
    while (any_alive() && std::chrono::steady_clock::now() < gone_by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (pid_t pid : pids) {
        const bool outlived = process_alive(pid);
        if (outlived) ::kill(pid, SIGKILL);
        EXPECT_FALSE(outlived) << pid << " outlived " << outlived_what;
    }
}

class Cli : public testing::TempHomeTest {
  protected:
    // A one-second tone, 16 kHz mono 16-bit WAV, made by ffmpeg.
    static void make_tone(const std::filesystem::path& wav) {
        ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                               "sine=sample_rate=16000:duration=1 -ac 1 -c:a pcm_s16le '" +
                               wav.string() + "'")
                                  .c_str()),
                  0);
    }
};

TEST_F(Cli, UnknownNamesAreNotFound) {
    const std::string long_name = "note_get" + std::string(30, 'x');
    for (const std::string& name : {std::string("Note_get"), std::string("note_get "),
                                    std::string("note"), long_name, std::string("")}) {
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
              "invalid args `message` for command `log_frontend_error`: command log_frontend_error "
              "missing "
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

TEST_F(Cli, ACallLeavesTheDaysBackupToTheWindowedProgram) {
    // A backup is due; a short run neither writes it nor starts it only to stop it at its exit.
    backup::testing::populate(data_dir(), "a", 200);
    testing::write_file(data_dir() / "auto_backups" / "vellumora-auto-1000.zip", "an old backup");
    auto r = run_cli({"call", "setting_get", R"({"key": "target_language"})"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(data_dir() / "auto_backups")) {
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"vellumora-auto-1000.zip"});
    EXPECT_EQ(r.err.find("auto-backup"), std::string::npos) << r.err;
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

// A database cut to 0 bytes beside automatic backups: the recovery dialog (answered by the
// headless dialog layer) and exit code 1, with the file left as it was.
TEST_F(Cli, EmptyDatabaseWithBackupsEndsWithExitCodeOne) {
    ASSERT_EQ(run_cli({"call", "setting_set", R"({"key": "k", "value": "v"})"}).status, 0);
    std::filesystem::create_directories(data_dir() / "auto_backups");
    ASSERT_TRUE(backup::write_backup(
        data_dir(), data_dir() / "auto_backups" / "vellumora-auto-1741370700000.zip", false));
    testing::write_file(data_dir() / "vellumora.db", "");
    std::filesystem::remove(data_dir() / "vellumora.db-wal");
    std::filesystem::remove(data_dir() / "vellumora.db-shm");
    auto r = run_cli({"call", "setting_get", R"({"key": "k"})"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("database is damaged: the database file is empty (0 bytes)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::filesystem::file_size(data_dir() / "vellumora.db"), 0u);
}

// Calls starting together on one data folder: one process makes the schema (or migrates an
// older one, taking the one pre-migration copy) while the others wait for it, so every call
// answers. The race it guards against shows only now and then, hence the rounds.
TEST_F(Cli, CallsStartingTogetherWaitForOneSchemaSetUp) {
    constexpr int kRounds = 4;
    constexpr int kProcesses = 6;
    namespace fs = std::filesystem;
    const fs::path db_file = data_dir() / "vellumora.db";
    auto start_together = [&](const std::string& label) {
        std::vector<ChildProcess> children;
        for (int i = 0; i < kProcesses; ++i) {
            auto child =
                spawn_process(VELLUMORA_CLI_PATH, {"call", "list_folders", "{}"},
                              {.stdout_mode = StreamMode::Pipe, .stderr_mode = StreamMode::Pipe});
            ASSERT_TRUE(child) << child.error().text();
            children.push_back(std::move(*child));
        }
        for (auto& child : children) {
            const auto output = child.read_output_all();
            const auto status = child.wait();
            EXPECT_EQ(status.value_or(-1), 0) << label << "\n" << output.err;
            EXPECT_EQ(output.out, "[]\n") << label;
        }
    };
    auto premigrate_copies = [&] {
        std::vector<fs::path> copies;
        for (const auto& e : fs::directory_iterator(data_dir())) {
            if (e.path().filename().string().starts_with("vellumora.db.premigrate-")) {
                copies.push_back(e.path());
            }
        }
        return copies;
    };
    auto user_version = [&] {
        auto conn = db::Connection::open(db_file.string(), db::kOpenFlags);
        EXPECT_TRUE(conn) << conn.error().text();
        return conn ? schema::read_user_version(**conn).value_or(-1) : -1;
    };
    for (int round = 0; round < kRounds; ++round) {
        fs::remove_all(data_dir());
        start_together(fmt::format("new folder, round {}", round));
        EXPECT_EQ(user_version(), schema::kSchemaVersion);
        EXPECT_TRUE(premigrate_copies().empty());

        // The same file a version back: migrated once, by whichever process came first.
        {
            auto conn = db::Connection::open(db_file.string(), db::kOpenFlags);
            ASSERT_TRUE(conn) << conn.error().text();
            ASSERT_TRUE((*conn)->exec(
                fmt::format("PRAGMA user_version = {};", schema::kSchemaVersion - 1)));
        }
        start_together(fmt::format("older schema, round {}", round));
        EXPECT_EQ(user_version(), schema::kSchemaVersion);
        EXPECT_EQ(premigrate_copies().size(), 1u) << "round " << round;
        if (HasFailure()) break;
    }
}

// Without a session bus nothing pretends: the keyring commands fail with a clear text (a secret
// kept in memory would be gone at the next run), and start at log-in, a plain file, works.
TEST_F(Cli, WithoutASessionBusNothingPretends) {
    testing::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    testing::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    const std::pair<std::string, std::string> refused[] = {
        {"auth_token_set", R"({"key": "session", "value": "v"})"},
        {"notify_set_secret", R"({"channel": "telegram", "value": "t"})"},
    };
    for (const auto& [name, args] : refused) {
        auto r = run_cli({"call", name, args});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.last_err_line().find("the desktop keyring is not available"), std::string::npos)
            << r.last_err_line();
    }
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "auth_store.v1.json"));

    auto set = run_cli({"call", "reminders_set_autostart", R"({"enabled": true})"});
    ASSERT_EQ(set.status, 0) << set.err;
    const auto entry = home() / ".config/autostart/com.vellumora.player.desktop";
    EXPECT_NE(testing::read_file(entry).find("--hidden"), std::string::npos);
    EXPECT_EQ(run_cli({"call", "reminders_get_autostart", "{}"}).out, "true\n");
}

// Each start of the headless host with a keyring on a private bus answers its desktop-service
// command: none may hang on GLib's type registration racing between threads (about one start in
// a hundred did before the types were registered up front).
TEST_F(Cli, DesktopServiceCommandsAnswerAtEveryStart) {
    VELLUMORA_REQUIRE_KEYRING();
    const std::pair<std::string, std::string> calls[] = {
        {"notify_set_secret", R"({"channel": "telegram", "value": "token"})"},
        {"notify_status", "{}"},
        {"auth_token_get", R"({"key": "session"})"},
        {"notify_clear_secret", R"({"channel": "email"})"},
    };
    ASSERT_EQ(run_cli({"call", "notify_status", "{}"}).status, 0);  // the database, made once
    constexpr int kStarts = 240;
    constexpr int kParallel = 4;
    std::atomic<int> next{0};
    std::atomic<int> hung{0};
    std::mutex failures_lock;
    std::vector<std::string> failures;
    auto worker = [&] {
        for (int i = next++; i < kStarts; i = next++) {
            const auto& [name, args] = calls[i % 4];
            auto child =
                spawn_process(VELLUMORA_CLI_PATH, {"call", name, args},
                              {StreamMode::Pipe, StreamMode::Pipe}, std::chrono::seconds(30));
            if (!child) {
                std::scoped_lock guard(failures_lock);
                failures.push_back(child.error().text());
                continue;
            }
            auto output = child->read_output_all();
            auto status = child->wait();
            if (child->timed_out()) ++hung;
            if (!status || *status != 0) {
                std::scoped_lock guard(failures_lock);
                failures.push_back(name + ": " + output.err);
            }
        }
    };
    std::vector<std::thread> workers;
    for (int k = 0; k < kParallel; ++k) workers.emplace_back(worker);
    for (auto& t : workers) t.join();
    EXPECT_EQ(hung, 0);
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures.front();
}

TEST_F(Cli, ListsCommandsNotBuilt) {
    auto all = run_cli({"commands"});
    ASSERT_EQ(all.status, 0);
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 400);
    auto missing = run_cli({"commands", "--not-built"});
    ASSERT_EQ(missing.status, 0);
    EXPECT_EQ(missing.out.find("log_frontend_error\n"), std::string::npos);
    EXPECT_EQ(missing.out.find("note_get\n"), std::string::npos);
    EXPECT_EQ(missing.out.find("memory_search\n"), std::string::npos);
    EXPECT_EQ(missing.out.find("plugins_"), std::string::npos);
    EXPECT_EQ(missing.out.find("sched_"), std::string::npos);
    for (const char* name :
         {"claw_orchestrate\n", "claw_tool_decision\n", "llm_agent_chat\n", "llm_chat_stream\n"}) {
        EXPECT_EQ(missing.out.find(name), std::string::npos) << name;
    }
}

TEST_F(Cli, ByteAnswersAreWrittenByteForByte) {
    const auto wav = dir->path() / "tone.wav";
    ASSERT_NO_FATAL_FAILURE(make_tone(wav));
    auto r = run_cli(
        {"call", "get_waveform", R"({"videoPath": ")" + wav.string() + R"(", "videoId": 1})"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 500 peaks of level 0, nothing after them: no line feed.
    ASSERT_EQ(r.out.size(), 24u + 8 * 500);
    const auto peak =
        testing::read_file(home() / ".cache/com.vellumora.player/media-cache/1/waveform.pek");
    EXPECT_EQ(r.out.substr(24), peak.substr(36, 8 * 500));
    r = run_cli({"call", "get_waveform", R"({"videoPath": "/none.wav", "videoId": 2})"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.last_err_line(), "ffmpeg produced no PCM (no audio track?)");
}

// A study note saved by one run is the note the next run lists, announced when it was written.
TEST_F(Cli, StudyNotesAreSavedListedAndConverted) {
    const auto wav = dir->path() / "lesson.wav";
    ASSERT_NO_FATAL_FAILURE(make_tone(wav));
    auto opened = run_cli({"call", "open_video", R"({"videoPath": ")" + wav.string() + R"("})"});
    ASSERT_EQ(opened.status, 0) << opened.err;
    ASSERT_EQ(opened.out.substr(0, 2), "[1") << opened.out;

    auto saved = run_cli({"call", "save_study_note",
                          R"({"videoId": 1, "content": "<p>Hello <b>world</b></p>"})", "--events"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_NE(
        saved.out.find(R"({"event":"note-changed","payload":{"note_id":1,"video_id":1,"rev":1}})"),
        std::string::npos)
        << saved.out;
    EXPECT_TRUE(saved.out.ends_with("null\n")) << saved.out;

    auto listed = run_cli({"call", "study_notes_list", "{}"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out,
              R"([{"video_id":1,"video_title":"lesson","preview":"Hello world","char_count":11}])"
              "\n");

    auto markdown =
        run_cli({"call", "study_note_html_to_markdown", R"({"html": "<p><b>x</b></p>"})"});
    ASSERT_EQ(markdown.status, 0) << markdown.err;
    EXPECT_EQ(markdown.out, "\"**x**\"\n");
}

// kill -9 of the program while a child of it runs: the child goes with it, nothing keeps
// writing. An ffmpeg run, and a connector's tool server, which leads a process group of its own
// and gets exactly the environment it is given.
TEST_F(Cli, ChildrenDieWithTheProgram) {
    const auto pid_file = dir->path() / "child.pid";
    const auto fake = dir->path() / "ffmpeg";
    const std::string script = "echo $$ > '" + pid_file.string() + "'; exec /bin/sleep 600";
    testing::write_file(fake, "#!/bin/sh\n" + script + "\n");
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    const auto media = dir->path() / "long.wav";
    testing::write_file(media, "RIFF");
    const nlohmann::json connector = {{"input",
                                       {{"name", "stalled"},
                                        {"transport",
                                         {{"stdio",
                                           {{"command", "/bin/sh"},
                                            {"args", {"-c", script}},
                                            {"envKeys", nlohmann::json::array()}}}}}}}};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"get_waveform", R"({"videoPath": ")" + media.string() + R"(", "videoId": 1})"},
        {"connectors_save", connector.dump()},
    };
    for (const auto& [command, args] : cases) {
        SCOPED_TRACE(command);
        std::filesystem::remove(pid_file);
        SpawnOptions opts{.stdout_mode = StreamMode::Null, .stderr_mode = StreamMode::Null};
        opts.extra_env = {"FFMPEG_BIN=" + fake.string(), "FFPROBE_BIN=" + fake.string()};
        auto cli = spawn_process(VELLUMORA_CLI_PATH, {"call", command, args}, opts);
        ASSERT_TRUE(cli) << cli.error().text();
        pid_t child = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (child <= 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::error_code ec;
            if (std::filesystem::file_size(pid_file, ec) > 0 && !ec) {
                child = static_cast<pid_t>(std::stol(testing::read_file(pid_file)));
            }
        }
        ASSERT_GT(child, 0) << "the stand-in child never ran";
        ::kill(cli->pid(), SIGKILL);
        (void)cli->wait();
        expect_gone({child}, std::chrono::seconds(10));
    }
}

// The assistant's turn in a real program process: the scripted model asks for one bash call
// (the tool at always_allow), then answers "done".
class CliShellTurn : public Cli {
  protected:
    void SetUp() override {
        Cli::SetUp();
        // The shell tool's working folder is the test's own: a command writes only there without
        // being asked about it.
        tmpdir.emplace("TMPDIR", dir->path().string());
        std::filesystem::create_directories(work());
        std::filesystem::permissions(work(), std::filesystem::perms::owner_all);
        ASSERT_EQ(run_cli({"call", "tool_permissions_set",
                           R"({"tool": "bash", "level": "always_allow"})"})
                      .status,
                  0);
        ASSERT_TRUE(llm::write_active_selection(
            llm::ActiveSelection{"local", std::nullopt, provider.base_url()}));
        provider.server().on("GET", "/health", testing::Reply{.body = "{}"});
    }

    // Starts `vellumora-cli call claw_orchestrate` with `env` added, the model's bash call
    // running `command`.
    ChildProcess start_turn(const std::string& command, std::vector<std::string> env) {
        return start_rounds({command}, std::move(env));
    }

    // The same with one bash call per round, each running its command in turn, then the
    // answer; the program started through `runner` (a program and its arguments) when given.
    ChildProcess start_rounds(const std::vector<std::string>& commands,
                              std::vector<std::string> env, std::vector<std::string> runner = {}) {
        std::vector<testing::Reply> replies;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const nlohmann::json call = {
                {"id", "c" + std::to_string(i + 1)},
                {"type", "function"},
                {"function",
                 {{"name", "bash"},
                  {"arguments", nlohmann::json{{"command", commands[i]}}.dump()}}}};
            replies.push_back(
                testing::FakeLlmProvider::chat_tool_calls(nlohmann::json::array({call})));
        }
        replies.push_back(testing::FakeLlmProvider::chat_answer("done"));
        provider.on_chat(std::move(replies));
        const nlohmann::json messages = {{{"role", "user"}, {"content", "run it"}}};
        SpawnOptions opts{.stdout_mode = StreamMode::Pipe, .stderr_mode = StreamMode::Pipe};
        opts.extra_env = std::move(env);
        opts.extra_env.push_back("VELLUMORA_LOCAL_SERVER_PORT=" +
                                 std::to_string(provider.server().port()));
        std::vector<std::string> args = {"call", "claw_orchestrate",
                                         nlohmann::json{{"messages", messages}}.dump()};
        std::string program = VELLUMORA_CLI_PATH;
        if (!runner.empty()) {
            args.insert(args.begin(), program);
            args.insert(args.begin(), runner.begin() + 1, runner.end());
            program = runner.front();
        }
        auto cli = spawn_process(program, args, opts);
        EXPECT_TRUE(cli) << cli.error().text();
        return std::move(cli).value();
    }

    // What the model was sent as the result of its call in `round` (counted from 1).
    std::string tool_result(std::size_t round) const {
        const auto requests = provider.chat_requests();
        if (requests.size() <= round) return {};
        const auto& sent = requests[round].body.at("messages");
        return sent.back().value("content", "");
    }

    // Waits (generously) for the file a command writes; its first line as a pid, 0 if none came.
    static pid_t pid_in(const std::filesystem::path& file) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = testing::read_file(file);
            if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    // Where the shell tool runs the commands.
    std::filesystem::path work() const { return dir->path() / "vellumora_orchestrate"; }

    testing::FakeLlmProvider provider;
    std::optional<testing::ScopedEnv> tmpdir;
};

// Keys in the program's start-up environment are not readable in /proc/<pid>/environ (what a
// command the assistant runs could read) nor handed to the command, while the program itself
// still reads them.
TEST_F(CliShellTurn, StartUpKeysAreNotReadableByOtherProcesses) {
    const auto ready = work() / "ready";
    const auto go = work() / "go";
    auto cli =
        start_turn("env; echo $$ > '" + ready.string() + "'; while [ ! -e '" + go.string() +
                       "' ]; do sleep 0.05; done",
                   {"OPENAI_API_KEY=canary-openai-7f3", "CARTESIA_API_KEY=canary-cartesia-7f3"});
    const pid_t shell = pid_in(ready);
    ASSERT_GT(shell, 0) << "the command never ran";
    for (pid_t pid : {cli.pid(), shell}) {
        const std::string environ_text =
            testing::read_file("/proc/" + std::to_string(pid) + "/environ");
        EXPECT_EQ(environ_text.find("canary"), std::string::npos) << pid << ": " << environ_text;
    }
    // The program's other variables are still its own.
    EXPECT_NE(testing::read_file("/proc/" + std::to_string(shell) + "/environ").find("HOME="),
              std::string::npos);
    testing::write_file(go, "");
    auto output = cli.read_output_all();
    ASSERT_EQ(cli.wait(), 0) << output.err;
    EXPECT_NE(output.out.find(R"("answer":"done")"), std::string::npos) << output.out;
    const auto requests = provider.chat_requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string sent = requests[1].body.dump();
    EXPECT_NE(sent.find("HOME="), std::string::npos) << sent;
    EXPECT_EQ(sent.find("canary"), std::string::npos) << sent;

    // What reads a key from the environment still finds it.
    SpawnOptions opts{.stdout_mode = StreamMode::Pipe, .stderr_mode = StreamMode::Pipe};
    opts.extra_env = {"CARTESIA_API_KEY=canary-cartesia-7f3"};
    auto check = spawn_process(VELLUMORA_CLI_PATH, {"call", "voice_tts_check", "{}"}, opts);
    ASSERT_TRUE(check) << check.error().text();
    auto checked = check->read_output_all();
    ASSERT_EQ(check->wait(), 0) << checked.err;
    EXPECT_NE(checked.out.find(R"("cartesiaHasKey":true)"), std::string::npos) << checked.out;
}

// kill -9 of the program while its shell command runs: the shell, what it left running in the
// background and what left its process group and session with setsid all go with it; also when
// the command killed its keeper (its parent) first and the turn went on to another command.
TEST_F(CliShellTurn, EveryDescendantOfAShellCommandDiesWithTheProgram) {
    const auto d = work();
    auto file = [&](const char* name) { return "'" + (d / name).string() + "'"; };
    const std::string leaves = "setsid sh -c 'echo $$ > " + (d / "setsid.pid").string() +
                               "; exec sleep 300' >/dev/null 2>&1 & sleep 300 & echo $! > " +
                               file("background.pid") + "; echo $$ > " + file("shell.pid") + "; ";
    struct Case {
        const char* name;
        std::vector<std::string> commands;
        std::vector<const char*> pid_files;
        // How many of the first pid files name processes that are gone while the program still
        // runs: what a killed keeper left behind does not wait for the program's end.
        std::size_t gone_before_the_end = 0;
    };
    const Case cases[] = {
        {"waiting", {leaves + "wait"}, {"shell.pid", "background.pid", "setsid.pid"}},
        {"killing its keeper",
         {leaves + "while [ ! -s " + file("setsid.pid") +
              " ]; do sleep 0.05; done; kill -9 $PPID; sleep 300",
          "echo $$ > " + file("second.pid") + "; exec sleep 300"},
         {"shell.pid", "background.pid", "setsid.pid", "second.pid"},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : c.pid_files) std::filesystem::remove(d / name);
        auto cli = start_rounds(c.commands, {});
        std::vector<pid_t> descendants;
        for (const char* name : c.pid_files) {
            const pid_t pid = pid_in(d / name);
            ASSERT_GT(pid, 0) << name << " never came";
            descendants.push_back(pid);
        }
        // The second call runs, so the program is still there.
        expect_gone({descendants.begin(), descendants.begin() + c.gone_before_the_end},
                    std::chrono::seconds(30), "its killed keeper while the program ran");
        ::kill(cli.pid(), SIGKILL);
        EXPECT_EQ(cli.wait(), -SIGKILL);
        expect_gone(descendants, std::chrono::seconds(30));
    }
}

// A level another process sets counts from the running turn's next call: never_allow set by a
// second command-line call while the first bash call runs refuses the second.
TEST_F(CliShellTurn, NeverAllowSetByAnotherProcessStopsTheNextCall) {
    const auto d = work();
    auto file = [&](const char* name) { return "'" + (d / name).string() + "'"; };
    auto cli = start_rounds({"echo $$ > " + file("first.pid") + "; while [ ! -e " + file("go") +
                                 " ]; do sleep 0.05; done",
                             "touch " + file("ran")},
                            {});
    ASSERT_GT(pid_in(d / "first.pid"), 0) << "the first command never ran";
    ASSERT_EQ(
        run_cli({"call", "tool_permissions_set", R"({"tool": "bash", "level": "never_allow"})"})
            .status,
        0);
    testing::write_file(d / "go", "");
    auto output = cli.read_output_all();
    ASSERT_EQ(cli.wait(), 0) << output.err;
    EXPECT_FALSE(std::filesystem::exists(d / "ran"));
    EXPECT_NE(tool_result(2).find("The user has blocked bash in this app's settings."),
              std::string::npos)
        << tool_result(2);
}

// A command run as an ordinary user can read the memory of a process of its own and attach to
// it, but neither read the memory of the program's processes above it (the program, the
// keepers' helper and its keeper) nor attach to them.
TEST_F(CliShellTurn, ACommandCannotReachTheProgramsMemory) {
    if (::geteuid() != 0) GTEST_SKIP() << "starting the program as another user needs root";
    const std::string setpriv = "/usr/bin/setpriv";
    if (!std::filesystem::exists(setpriv)) GTEST_SKIP() << "no " << setpriv << " to change user";
    const std::string scope = testing::read_file("/proc/sys/kernel/yama/ptrace_scope");
    if (!scope.empty() && scope[0] >= '2') {
        GTEST_SKIP() << "this system lets no ordinary user attach to any process";
    }
    // A user id of its own, with no name and no other process.
    const auto user = std::to_string(40000 + ::getpid() % 20000);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir->path())) {
        ASSERT_EQ(::lchown(entry.path().c_str(), std::stoi(user), std::stoi(user)), 0);
    }
    ASSERT_EQ(::chown(dir->path().c_str(), std::stoi(user), std::stoi(user)), 0);
    // The test's session bus admits only its own user, and the shell's working folder in the
    // shared temporary folder may be root's.
    testing::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    testing::ScopedEnv tmp("TMPDIR", dir->path().string());
    auto cli =
        start_rounds({std::string("exec ") + VELLUMORA_MEMORY_PROBE_PATH}, {},
                     {setpriv, "--reuid=" + user, "--regid=" + user, "--clear-groups", "--"});
    auto output = cli.read_output_all();
    ASSERT_EQ(cli.wait(), 0) << output.err;
    const std::string probed = tool_result(1);
    EXPECT_NE(probed.find("control mem=read attach=ok\n"), std::string::npos) << probed;
    std::size_t programs = 0;
    for (const std::string& name : {std::string("vellumora-keep"), std::string("vellumora-cli")}) {
        for (auto at = probed.find(" " + name + " "); at != std::string::npos;
             at = probed.find(" " + name + " ", at + 1)) {
            ++programs;
            const std::string line = probed.substr(at, probed.find("\n", at) - at);
            EXPECT_NE(line.find("mem=denied attach=denied"), std::string::npos) << line;
        }
    }
    // The program, the keepers' helper and the command's keeper.
    EXPECT_EQ(programs, 3u) << probed;
}

// A command-line call reaches no outside service its own command does not: the card analysis,
// which sends waiting cards to the model provider, is left to the windowed program.
TEST_F(Cli, ACallSendsNoCardToTheModelProvider) {
    ASSERT_EQ(run_cli({"call", "setting_get", R"({"key": "x"})"}).status, 0);  // the database
    {
        auto pool = db::DbPool::create(data_dir() / schema::kDatabaseFileName, {});
        ASSERT_TRUE(pool) << pool.error().text();
        std::int64_t video = 0;
        {
            auto conn = db::db_conn(*pool);
            ASSERT_TRUE(conn);
            ASSERT_TRUE(
                (*conn)->execute("INSERT INTO videos (path, title, study_lang) VALUES "
                                 "('/media/1.mp4', 'one', 'en')"));
            video = (*conn)->last_insert_rowid();
        }
        vocabulary::VocabCard c;
        c.card_id = "vc_waiting";
        c.media_id = video;
        c.subtitle_id = 1;
        c.sentence = "A word here.";
        c.target_word = "word";
        c.surface_form = "word";
        c.target_start = 2;
        c.target_end = 6;
        c.created_at = 1;
        c.lang = "en";
        c.lang_source = "user";
        vocabulary::AnalysisWake wake;
        auto inserted = vocabulary::insert_vocab_card(*pool, c, wake);
        ASSERT_TRUE(inserted && *inserted);
    }
    testing::FakeLlmProvider provider;
    provider.on_chat({testing::FakeLlmProvider::chat_answer("{}")});
    ASSERT_TRUE(llm::write_active_selection(
        llm::ActiveSelection{"local", std::nullopt, provider.base_url()}));

    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(run_cli({"call", "setting_get", R"({"key": "x"})"}).status, 0);
    }
    EXPECT_TRUE(provider.chat_requests().empty());
    auto pool = db::DbPool::create(data_dir() / schema::kDatabaseFileName, {});
    ASSERT_TRUE(pool);
    auto card = vocabulary::get_vocab_card(*pool, "vc_waiting");
    ASSERT_TRUE(card) << card.error().text();
    EXPECT_EQ(card->analysis_state, "pending");
}

// The recorder answers at once; its worker's error event still comes out before the program
// ends, since the exit path waits for it.
TEST_F(Cli, PronunciationRecordingWithoutADeviceEndsInAnErrorEvent) {
    testing::ScopedEnv no_device("VELLUMORA_AUDIO_INPUT", "nodevice");
    auto r = run_cli({"call", "pron_record_start", "{}", "--events"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(R"({"event":"pron-record:state","payload":{"state":"error",)"
                         R"("message":"No default input device"}})"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("null\n")) << r.out;
}

// A streaming chat whose provider cannot be resolved sends only its error payload.
TEST_F(Cli, ChatStreamWithAnUnknownProviderEndsInItsErrorEvent) {
    testing::write_file(home() / ".config" / "vellumora" / "active_provider.json",
                        R"({"provider":"nope","model_id":null,"base_url":null})");
    auto r =
        run_cli({"call", "llm_chat_stream",
                 R"({"requestId":"c1","messages":[{"role":"user","content":"hi"}]})", "--events"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.out.find(
            R"({"event":"llm-stream-c1","payload":{"message":"unknown provider: nope","type":"error"}})"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("\"meta\""), std::string::npos);
}

}  // namespace
}  // namespace vellumora
