#include "mcp/lifecycle.hpp"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <utility>
#include <vector>

#include "core/logging.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace vellumora::mcp {
namespace {

constexpr std::string_view kLog = "mcp::state";

// The parent that ps names for `pid`, when it names one.
std::optional<std::uint32_t> parent_of(std::uint32_t pid) {
    SpawnOptions options;
    options.stdout_mode = StreamMode::Pipe;
    options.stderr_mode = StreamMode::Null;
    auto ps = spawn_process("ps", {"-p", std::to_string(pid), "-o", "ppid="}, options,
                            std::chrono::milliseconds(kExitCheckLimit));
    if (!ps) return std::nullopt;
    const std::string out = ps->read_stdout_all();
    auto status = ps->wait();
    if (!status || *status != 0) return std::nullopt;
    std::string_view text = trim_ascii(out);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::uint32_t parent = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parent);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return parent;
}

}  // namespace

void evict_idle_connections(McpState& state) {
    std::vector<std::shared_ptr<McpClient>> released;
    {
        std::scoped_lock guard(state.connections_lock);
        const auto now = state.now();
        for (auto it = state.connections.begin(); it != state.connections.end();) {
            const auto idle =
                std::chrono::duration_cast<std::chrono::seconds>(now - it->second.last_used);
            if (idle >= kIdleLimit) {
                released.push_back(std::move(it->second.protocol_client));
                it = state.connections.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void close_connection(McpState& state, std::string_view id) {
    std::shared_ptr<McpClient> released;
    {
        std::scoped_lock guard(state.connections_lock);
        auto it = state.connections.find(std::string(id));
        if (it == state.connections.end()) return;
        released = std::move(it->second.protocol_client);
        state.connections.erase(it);
    }
}

void shutdown_connections(McpState& state) {
    std::vector<std::shared_ptr<McpClient>> released;
    std::unique_lock guard(state.connections_lock);
    state.shut_down = true;
    std::vector<std::pair<std::string, std::uint32_t>> children;
    for (auto& [id, connection] : state.connections) {
        if (connection.pid) children.emplace_back(id, *connection.pid);
        released.push_back(std::move(connection.protocol_client));
    }
    state.connections.clear();
    for (const auto& [id, pid] : children) {
        if (kill_if_child(pid)) {
            logging::info(kLog, "shutdown: terminated connector {} (pid {})", id, pid);
        } else {
            logging::info(kLog, "shutdown: connector {} (pid {}) was not ours to kill", id, pid);
        }
    }
    guard.unlock();
    // Each connection reaps its child as it goes.
    released.clear();
}

bool kill_if_child(std::uint32_t pid) {
    const auto parent = parent_of(pid);
    if (!parent || *parent != static_cast<std::uint32_t>(::getpid())) return false;
    // Our child, not yet reaped (its connection does that), so the id cannot have been reused;
    // it leads its own group, which takes down whatever it started.
    ::kill(-static_cast<pid_t>(pid), SIGKILL);
    return true;
}

void ConnectorUpkeep::start(std::shared_ptr<McpState> state) {
    std::scoped_lock guard(lock);
    if (loop.joinable()) return;
    loop = std::jthread([this, state = std::move(state)](std::stop_token stop) {
        for (;;) {
            evict_idle_connections(*state);
            std::unique_lock wait_guard(lock);
            wake.wait_for(wait_guard, stop, kUpkeepPeriod, [] { return false; });
            if (stop.stop_requested()) break;
        }
    });
}

void ConnectorUpkeep::stop() {
    std::jthread ending;
    {
        std::scoped_lock guard(lock);
        ending = std::move(loop);
    }
    if (ending.joinable()) {
        ending.request_stop();
        ending.join();
    }
}

}  // namespace vellumora::mcp
