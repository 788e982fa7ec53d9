// The local model server: its command line, display names and log, its port, and, with a
// stand-in server program on a free port of the test's own (8081 may be a learner's), starting,
// waiting, checking, stopping, switching and the chat with it.

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "core/process.hpp"
#include "fixture.hpp"
#include "llm/llm.hpp"
#include "llm/local_server.hpp"
#include "support/ports.hpp"
#include "support/wait.hpp"

#ifndef VELLUMORA_FAKE_LLAMA_PATH
#define VELLUMORA_FAKE_LLAMA_PATH ""
#endif

namespace vellumora::testing {
namespace {

using namespace std::chrono_literals;

TEST(LocalServer, DisplayNamesOfModelFiles) {
    // The 9B Qwen file gets a tidy name, while the 4B one has its hyphens and underscores turned
    // into spaces. A name with both Hermes and Llama counts as Hermes. The ending is matched by
    // case, so mistral.GGUF keeps it, and .gguf alone leaves an empty name.
    const struct {
        std::string file;
        std::string name;
    } cases[] = {
        {"Qwen_Qwen3.5-9B-Q4_K_M.gguf", "Qwen 3.5-9B"},
        {"Meta-Llama-3.1-8B-Instruct-Q4_K_M.gguf", "Llama 3.1 8B Instruct"},
        {"Hermes-3-Llama-3.1-8B.Q4.gguf", "Hermes-3 Llama 3.1 8B"},
        {"llama-3.1-70b.gguf", "Llama 3.1 70B Instruct"},
        {"Llama-3-8B.gguf", "Llama 3 8B Instruct"},
        {"Qwen_Qwen3.5-4B-Q4_K_M.gguf", "Qwen Qwen3.5 4B Q4 K M"},
        {"mistral.GGUF", "mistral.GGUF"},
        {".gguf", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(llm::model_display_name(c.file), c.name) << c.file;
}

TEST(LocalServer, CommandLine) {
    // Clears a port set in the outer environment, which could change the 8081 expected below.
    ScopedEnv program_port("VELLUMORA_LOCAL_SERVER_PORT", std::nullopt);
    EXPECT_EQ(llm::server_arguments("/m/q.gguf", 8192),
              (std::vector<std::string>{"-m",
                                        "/m/q.gguf",
                                        "--port",
                                        "8081",
                                        "--host",
                                        "127.0.0.1",
                                        "--ctx-size",
                                        "8192",
                                        "--n-gpu-layers",
                                        "999",
                                        "--cache-type-k",
                                        "q8_0",
                                        "--cache-type-v",
                                        "q8_0",
                                        "--flash-attn",
                                        "on",
                                        "--cont-batching",
                                        "--cache-reuse",
                                        "256",
                                        "--reasoning-format",
                                        "none",
                                        "--reasoning",
                                        "off"}));
    // The folder name alone, in capitals, is enough to count as Hermes: two arguments follow the
    // usual 23, so they stand at indexes 23 and 24.
    const auto hermes = llm::server_arguments("/HERMES/x.gguf", 4096);
    ASSERT_EQ(hermes.size(), 25u);
    EXPECT_EQ(hermes[23], "--chat-template");
    EXPECT_EQ(hermes[24], "chatml");
}

#ifdef VELLUMORA_DEVELOPMENT
TEST(LocalServer, ThePortIsTheProgramsUnlessATestBuildIsToldAnother) {
    // 65535 is the highest port taken; 0 and 65536 are out of range. Trailing letters, a leading
    // space or an empty value also fall back to 8081, so no part of a malformed value is used.
    const struct {
        std::optional<std::string> value;
        int port;
    } cases[] = {
        {std::nullopt, 8081}, {"18081", 18081}, {"65535", 65535}, {"0", 8081},
        {"65536", 8081},      {"80x", 8081},    {"", 8081},       {" 90", 8081},
    };
    for (const auto& c : cases) {
        ScopedEnv port("VELLUMORA_LOCAL_SERVER_PORT", c.value);
        EXPECT_EQ(llm::local_server_port(), c.port) << c.value.value_or("(unset)");
    }
    ScopedEnv port("VELLUMORA_LOCAL_SERVER_PORT", "18081");
    EXPECT_EQ(llm::local_server_url(), "http://127.0.0.1:18081");
    EXPECT_EQ(llm::server_arguments("/m/q.gguf", 8192)[3], "18081");
}
#endif

class LocalServerFiles : public LlmTest {};

TEST_F(LocalServerFiles, LogTailAndModelSettings) {
    EXPECT_EQ(llm::server_log_tail(), "");
    // Carriage returns and the last line end are dropped from the tail.
    write_file(llm::server_log_path(), "one\r\ntwo\nthree\n");
    EXPECT_EQ(llm::server_log_tail(), "one\ntwo\nthree");
    std::string many;
    // Ten lines go in and the last eight come out, l3 to l10.
    for (int i = 1; i <= 10; ++i) many += "l" + std::to_string(i) + "\n";
    write_file(llm::server_log_path(), many);
    EXPECT_EQ(llm::server_log_tail(), "l3\nl4\nl5\nl6\nl7\nl8\nl9\nl10");

    llm::LlmState state;
    const auto none = llm::llm_pro_mode_config(state, folder());
    EXPECT_EQ(none.coach_temperature, 0.7f);
    EXPECT_EQ(none.coach_max_tokens, 400u);
    EXPECT_EQ(none.convert_temperature, 0.5f);
    EXPECT_EQ(none.convert_max_tokens, 1500u);
    write_file(models() / "Qwen_Qwen3.5-9B-Q4_K_M.gguf", "m");
    const auto qwen = llm::llm_pro_mode_config(state, folder());
    EXPECT_EQ(qwen.coach_temperature, 0.6f);
    EXPECT_EQ(qwen.coach_max_tokens, 1024u);
    // EXPECT_EQ on floats is exact, so the expected value repeats the float subtraction; rounding
    // means it need not equal the literal 0.4f.
    EXPECT_EQ(qwen.convert_temperature, 0.6f - 0.2f);
    EXPECT_EQ(qwen.convert_max_tokens, 2048u);
}

TEST_F(LocalServerFiles, SwitchingModelSavesTheChoice) {
    llm::LlmState state;
    // A missing file must leave no saved choice, since a new state would read that path back.
    EXPECT_EQ(llm::llm_switch_model(state, "/no/such.gguf").error().text(),
              "Model file not found: /no/such.gguf");
    EXPECT_FALSE(std::filesystem::exists(config() / "selected_model.txt"));
    const auto file = models() / "Meta-Llama-3.1-8B-Instruct-Q4_K_M.gguf";
    write_file(file, "m");
    auto s = llm::llm_switch_model(state, file.string());
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_FALSE(s->server_running);
    EXPECT_EQ(s->model_name, "Llama 3.1 8B Instruct");
    EXPECT_EQ(read_file(config() / "selected_model.txt"), file.string());
    EXPECT_EQ(llm::current_model_path(state, folder()), file.string());
    // A new state picks up the saved choice, so it outlives the state that made it.
    EXPECT_EQ(llm::new_llm_state()->selected_model, file.string());
}

// The stand-in server is started through LLAMA_SERVER_BIN and scripted by its environment.
class LocalServerProcess : public LlmTest {
  protected:
    void SetUp() override {
        LlmTest::SetUp();
        ASSERT_TRUE(std::filesystem::exists(VELLUMORA_FAKE_LLAMA_PATH))
            << VELLUMORA_FAKE_LLAMA_PATH;
        env("LLAMA_SERVER_BIN", VELLUMORA_FAKE_LLAMA_PATH);
        env("FAKE_LLAMA_ARGV", argv_file().string());
        port = free_tcp_port();
        ASSERT_NE(port, 0);
        env("VELLUMORA_LOCAL_SERVER_PORT", std::to_string(port));
    }
    void env(const std::string& name, const std::string& value) {
        // The ScopedEnv is stored because a local one would put the old value back as soon as this
        // function returned.
        envs.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    std::filesystem::path argv_file() const { return dir->path() / "argv.txt"; }
    std::filesystem::path model(const std::string& name) {
        write_file(models() / name, "weights");
        return models() / name;
    }
    // A server that this test runs itself, as someone else's would be.
    ChildProcess foreign_server() {
        // Started without an LlmState, so no state holds this process as its child.
        auto child = spawn_process(VELLUMORA_FAKE_LLAMA_PATH, {"--port", std::to_string(port)},
                                   SpawnOptions{});
        EXPECT_TRUE(child);
        EXPECT_TRUE(wait_until([] { return llm::health_probe(500ms); }));
        // The start above may have written argv.txt; once it is removed, the file can only come
        // from a later start.
        std::filesystem::remove(argv_file());
        return std::move(*child);
    }
    int port = 0;
};

TEST_F(LocalServerProcess, StartsTheServerAndWaitsForItToAnswer) {
    const auto file = model("Hermes-Qwen.gguf");
    // The server is not healthy at the first probe, so the start has to probe again.
    env("FAKE_LLAMA_HEALTHY", "2");
    env("FAKE_LLAMA_STDERR", "3");
    llm::LlmState state;
    auto s = llm::llm_start_server(state, folder());
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_TRUE(s->server_running);
    EXPECT_EQ(s->model_path, file.string());
    auto expected = llm::server_arguments(file.string(), 8192);
    std::string lines;
    for (const auto& a : expected) lines += a + "\n";
    EXPECT_EQ(read_file(argv_file()), lines);
    EXPECT_EQ(llm::server_log_tail(), "log line 1\nlog line 2\nlog line 3");
    EXPECT_TRUE(llm::server_is_running(state));

    // A second start finds it answering and starts nothing.
    std::filesystem::remove(argv_file());
    ASSERT_TRUE(llm::llm_start_server(state, folder()));
    EXPECT_FALSE(std::filesystem::exists(argv_file()));

    llm::llm_stop_server(state);
    // Both sides are checked: the state no longer counts a server as running, and nothing answers
    // on the port.
    EXPECT_FALSE(llm::server_is_running(state));
    EXPECT_FALSE(llm::health_probe(500ms));
}

TEST_F(LocalServerProcess, AServerThatNeverAnswersIsEndedAtTheDeadline) {
    model("m.gguf");
    env("FAKE_LLAMA_HEALTHY", "never");
    env("FAKE_LLAMA_STDERR", "12");
    // The clock is shared by pointer because the timing hooks stay set until TearDown, when this
    // body's locals are gone.
    auto clock =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    llm::set_local_server_timing({.now = [clock] { return *clock; },
                                  .sleep =
                                      [clock](std::chrono::milliseconds d) {
                                          // Each wait moves the clock by its full length but
                                          // really takes about 10 ms, so the 60 seconds pass
                                          // quickly while the child still gets time to write its
                                          // log.
                                          std::this_thread::sleep_for(10ms);
                                          *clock += d;
                                      }});
    llm::LlmState state;
    auto s = llm::llm_start_server(state, folder());
    ASSERT_FALSE(s);
    // Of the twelve log lines, the last eight, 5 to 12, are attached to the error.
    EXPECT_EQ(
        s.error().text(),
        "llama-server failed to start within 60 seconds.\nlog line 5\nlog line 6\nlog line 7\n"
        "log line 8\nlog line 9\nlog line 10\nlog line 11\nlog line 12");
    EXPECT_FALSE(llm::server_is_running(state));
    std::lock_guard guard(state.server_lock);
    EXPECT_FALSE(state.server) << "the child was ended and released";
}

TEST_F(LocalServerProcess, StartNeedsAModelEvenWhenAServerAnswers) {
    // An answering server does not make up for a missing model file.
    auto other = foreign_server();
    llm::LlmState state;
    EXPECT_EQ(llm::llm_start_server(state, folder()).error().text(), llm::kNoModelError);
    other.kill();
}

TEST_F(LocalServerProcess, OnlyServersThisProgramStartedAreSwept) {
    auto other = foreign_server();
    {
        llm::LlmState state;
        model("m.gguf");
        auto s = llm::llm_start_server(state, folder());
        ASSERT_TRUE(s) << s.error().text();  // someone else's server answers: nothing is started
        EXPECT_FALSE(std::filesystem::exists(argv_file()));
        // This state started nothing, so stopping it must leave the foreign server alone.
        llm::llm_stop_server(state);
        EXPECT_TRUE(llm::health_probe(2s)) << "a server of someone else survives";
    }
    // A server left by an earlier run of this program is recorded, so it is swept.
    write_file(
        std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "vellumora_llama_server.pids",
        std::to_string(other.pid()) + "\n");
    // A new state holds no child, so only the pid file can lead the sweep to this process.
    llm::LlmState later;
    llm::stop_server(later);
    auto status = other.wait();
    ASSERT_TRUE(status);
    // A death by signal is reported as the negative signal number, here -9.
    EXPECT_EQ(*status, -SIGKILL);
}

TEST_F(LocalServerProcess, AnEndedServerDoesNotBlockANewStart) {
    model("m.gguf");
    // The child ends by itself after 100 ms, so the state is left holding a server that has
    // exited.
    env("FAKE_LLAMA_EXIT_MS", "100");
    env("FAKE_LLAMA_HEALTHY", "never");
    llm::LlmState state;
    ASSERT_TRUE(llm::spawn_server(state, (models() / "m.gguf").string(), 8192));
    // The pid is copied in a block of its own, so that server_lock is released before the next
    // calls that use the state.
    pid_t first = 0;
    {
        std::lock_guard guard(state.server_lock);
        first = state.server->pid();
    }
    ASSERT_TRUE(wait_until([&] { return !llm::server_is_running(state); }));
    ASSERT_TRUE(llm::spawn_server(state, (models() / "m.gguf").string(), 8192));
    std::lock_guard guard(state.server_lock);
    ASSERT_TRUE(state.server);
    EXPECT_NE(state.server->pid(), first);
}

TEST_F(LocalServerProcess, CheckStatusEndsAHeldServerThatDoesNotAnswerUnlessAStartWaitsForIt) {
    model("m.gguf");
    env("FAKE_LLAMA_HEALTHY", "never");
    llm::LlmState state;
    // spawn_server returns without waiting for health; llm_start_server would wait here until its
    // deadline.
    ASSERT_TRUE(llm::spawn_server(state, (models() / "m.gguf").string(), 8192));
    ASSERT_TRUE(wait_until([&] { return llm::server_is_running(state); }));
    const auto s = llm::llm_check_status(state, folder());
    EXPECT_FALSE(s.server_running);
    EXPECT_EQ(s.model_name, "m");
    EXPECT_FALSE(llm::server_is_running(state));

    // While a start waits (its server answers on the fourth probe), a status check leaves it.
    ::setenv("FAKE_LLAMA_HEALTHY", "4", 1);  // the fixture's ScopedEnv puts the old value back
    Result<llm::LlmServerStatus> started = fail("not yet");
    // The start blocks until the server answers, so it runs on a second thread while this one
    // checks the status.
    std::thread starter([&] { started = llm::llm_start_server(state, folder()); });
    // Waits until the child is held; an earlier check would find nothing to end and prove nothing.
    ASSERT_TRUE(wait_until([&] { return llm::server_is_running(state); }));
    EXPECT_FALSE(llm::llm_check_status(state, folder()).server_running);
    EXPECT_TRUE(llm::server_is_running(state));
    // started may be read only after the join, or the read would race with the thread's
    // assignment.
    starter.join();
    ASSERT_TRUE(started) << started.error().text();
    EXPECT_TRUE(llm::llm_check_status(state, folder()).server_running);
}

TEST_F(LocalServerProcess, ARequestWithNoServerAndNoProviderFailsAtOnce) {
    platform::MemoryCredentialStore store;
    auto none = llm::resolve_ready_provider(store, folder());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), llm::kNoModelSetUp);

    // A local server of the learner's own at another address is not probed here.
    select("local", std::nullopt, "http://127.0.0.1:9/v1");
    auto own = llm::resolve_ready_provider(store, folder());
    ASSERT_TRUE(own) << own.error().text();
    EXPECT_EQ(own->base_url, "http://127.0.0.1:9/v1");

    // With no base_url the server on the test's port is meant, and an answer from it is enough: no
    // model file exists here.
    select("local", std::nullopt, std::nullopt);
    auto server = foreign_server();
    auto up = llm::resolve_ready_provider(store, folder());
    EXPECT_TRUE(up) << up.error().text();
    server.kill();
}

TEST_F(LocalServerProcess, ChatWithTheLocalServer) {
    platform::MemoryCredentialStore store;
    llm::LlmState state;
    const std::vector<llm::ChatMessage> hi = {{"user", "hi"}};
    // With no model file the error asks for set-up; with a file but no server, it says the server
    // cannot be reached.
    EXPECT_EQ(llm::llm_chat(store, folder(), hi, std::nullopt, std::nullopt).error().text(),
              llm::kNoModelSetUp);
    model("Qwen_Qwen3.5-9B-Q4_K_M.gguf");
    EXPECT_EQ(llm::llm_chat(store, folder(), hi, std::nullopt, std::nullopt).error().text(),
              "LLM server is not reachable. Try reopening the chat to restart it.");
    // Must be set before the start, since the child gets its environment when it is spawned.
    env("FAKE_LLAMA_CHAT_LOG", (dir->path() / "chat.log").string());
    ASSERT_TRUE(llm::llm_start_server(state, folder()));
    auto reply = llm::llm_chat(store, folder(), hi, std::nullopt, std::nullopt);
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(reply->answer, "Hello");
    EXPECT_EQ(reply->thinking, "plan");
    const auto sent = nlohmann::json::parse(read_file(dir->path() / "chat.log"));
    EXPECT_EQ(sent["model"], "local");
    EXPECT_EQ(sent["max_tokens"], 512);
    // A 0.6 that passed through float differs from the double by about 2e-8, so a small gap is
    // allowed.
    EXPECT_NEAR(sent["temperature"].get<double>(), 0.6, 1e-6);
}

}  // namespace
}  // namespace vellumora::testing
