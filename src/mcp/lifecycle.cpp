/*
 * Ends live connections in three ways: the upkeep thread drops those idle too long, a caller
 * closes one by id, and shutdown ends them all. Each takes entries out of the shared map under
 * connections_lock but lets the clients go after unlocking, since destroying one may wait for its
 * child. A caller still holding a client keeps it alive past its removal.
 */
#include "mcp/lifecycle.hpp"

#include <utility>
#include <vector>

#include "core/logging.hpp"
#include "core/process.hpp"

namespace vellumora::mcp {
namespace {

constexpr std::string_view kLog = "mcp::state";

}  // namespace

void evict_idle_connections(McpState& state) {
    std::vector<std::shared_ptr<McpClient>> released;
    {
        std::scoped_lock guard(state.connections_lock);
        const auto now = state.now();
        for (auto it = state.connections.begin(); it != state.connections.end();) {
            // The cast drops fractions, so 59.9 s idle counts as 59 and would not yet reach a
            // limit of 60.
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
    // Set under the lock, so an ensure_connection still in its handshake sees it before
    // registering and drops its new client.
    state.shut_down = true;
    std::vector<std::pair<std::string, std::uint32_t>> children;
    for (auto& [id, connection] : state.connections) {
        if (connection.pid) children.emplace_back(id, *connection.pid);
        released.push_back(std::move(connection.protocol_client));
    }
    state.connections.clear();
    // Killing before the release spares each child's grace: three that ignore closed input could
    // otherwise take 6 s in turn at the default 2 s.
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
    // Only a child this program started and has not seen end: the process module knows them
    // exactly, so an id that was given to another process is never hit.
    return kill_child_tree(static_cast<pid_t>(pid));
}

void ConnectorUpkeep::start(std::shared_ptr<McpState> state) {
    std::scoped_lock guard(lock);
    if (loop.joinable()) return;
    loop = std::jthread([this, state = std::move(state)](std::stop_token stop) {
        for (;;) {
            evict_idle_connections(*state);
            std::unique_lock wait_guard(lock);
            // The constant false predicate makes spurious wakes wait on; only the period's end or
            // a stop request returns.
            wake.wait_for(wait_guard, stop, kUpkeepPeriod, [] { return false; });
            if (stop.stop_requested()) break;
        }
    });
}

void ConnectorUpkeep::stop() {
    std::jthread ending;
    {
        std::scoped_lock guard(lock);
        // Moved out so the join runs unlocked: the loop needs this lock to finish its wait, and
        // joining under it would deadlock.
        ending = std::move(loop);
    }
    if (ending.joinable()) {
        ending.request_stop();
        ending.join();
    }
}

}  // namespace vellumora::mcp
