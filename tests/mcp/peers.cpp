/*
 * Provides the servers that tests connect to and the state they connect from. The stdio transports
 * only describe a command to run, whereas HttpFake starts its process in the constructor, because
 * its URL needs the port that the process prints. States from make_state share the fixture's
 * secrets and clock offset, so a change to either also reaches a state already made.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "core/logging.hpp"
#include "mcp/fixture.hpp"

namespace vellumora::mcp::testing {

std::string fake_server() { return VELLUMORA_TOOL_SERVER_FAKE; }
std::string reference_peer() { return VELLUMORA_TOOL_SERVER_PEER; }

Transport fake_stdio(std::vector<std::string> options) {
    options.insert(options.begin(), "stdio");
    return StdioTransport{fake_server(), std::move(options), {}};
}

nlohmann::json fake_stdio_input(const std::string& name) {
    nlohmann::json stdio = {
        {"command", fake_server()}, {"args", {"stdio"}}, {"envKeys", nlohmann::json::array()}};
    return {{"input", {{"name", name}, {"transport", {{"stdio", std::move(stdio)}}}}}};
}

Transport peer_stdio(std::vector<std::string> env_keys) {
    return StdioTransport{"node", {reference_peer(), "stdio"}, std::move(env_keys)};
}

HttpFake::HttpFake(std::vector<std::string> options) {
    options.insert(options.begin(), "http");
    SpawnOptions spawn;
    spawn.stdin_pipe = true;
    spawn.stdout_mode = StreamMode::Pipe;
    spawn.stderr_mode = StreamMode::Null;
    auto started = spawn_process(fake_server(), options, spawn);
    if (!started) {
        ADD_FAILURE() << "the fake did not start: " << started.error().text();
        return;
    }
    child.emplace(std::move(*started));
    // Held as a member so that the fake's standard input stays open for as long as the object
    // lives.
    input = child->take_stdin();
    // Read byte by byte up to the newline, which blocks until the fake has printed it or closed
    // its output; "port 4321" gives 4321.
    std::string line;
    char c = 0;
    while (::read(child->stdout_fd(), &c, 1) == 1 && c != '\n') line += c;
    if (line.starts_with("port ")) port = std::stoi(line.substr(5));
    if (port == 0) ADD_FAILURE() << "the fake named no port: " << line;
}

void McpTest::SetUp() {
    TempHomeTest::SetUp();
    logging::init_logging({.to_stdout = false, .to_stderr = false, .dir = dir->path() / "logs"});
}

void McpTest::TearDown() {
    logging::init_logging({.to_stdout = false, .to_stderr = true, .dir = {}});
    TempHomeTest::TearDown();
}

ClientLimits McpTest::with_test_clock(ClientLimits limits) {
    // The clock refers to the fixture, so a state must not read it after the test object is gone.
    limits.clock = [this] {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(offset_ms.load());
    };
    limits.stop_grace = std::chrono::milliseconds(300);
    return limits;
}

std::shared_ptr<McpState> McpTest::make_state(ClientLimits limits) {
    McpOptions options;
    options.secrets = secrets;
    options.limits = with_test_clock(std::move(limits));
    return load_mcp_state(folder(), std::move(options));
}

void McpTest::add(McpState& state, const std::string& id, Transport transport, bool enabled) {
    std::scoped_lock guard(state.lock);
    state.store.servers.push_back(ConnectorConfig{id, id, std::move(transport), std::nullopt});
    state.store.states[id].enabled = enabled;
}

std::string McpTest::log_text() const {
    return vellumora::testing::read_file(dir->path() / "logs" / "vellumora.log");
}

// Signal 0 only probes. A zombie still answers, and a refusal for lack of permission means that
// the process exists, so ESRCH alone counts as gone.
bool process_gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace vellumora::mcp::testing
