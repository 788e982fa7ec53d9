#pragma once
// How connections end: the upkeep evicts every connection not handed out for kIdleLimit, a
// connector's connection is closed on request (deleting it, rolling a save back, before every
// catalogue refresh, a plug-in update), and the exit ends them all and stops the children that
// are still the program's own.
//
// Removing an entry releases the map's reference; a tool call that holds its own keeps working
// until it returns, and the connection ends when the last reference goes (a child's whole
// tree with it). Every function here takes the live-connection lock only for its own steps and
// lets the connections go after releasing it. Safe from any thread.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "mcp/state.hpp"

namespace vellumora::mcp {

inline constexpr std::chrono::seconds kUpkeepPeriod{60};
inline constexpr std::chrono::seconds kIdleLimit{600};

// One eviction pass: every connection whose last hand-out lies kIdleLimit or more in the past
// (whole seconds on the state's clock) is removed. Logs nothing.
void evict_idle_connections(McpState& state);

// Removes the connector's connection, if any. Never fails.
void close_connection(McpState& state, std::string_view id);

// Once, at exit: empties the map for good (ensure_connection refuses from then on), and for each
// connection with a child runs kill_if_child, logging "shutdown: terminated connector {id} (pid
// {pid})" or "shutdown: connector {id} (pid {pid}) was not ours to kill". Holds the
// live-connection lock throughout.
void shutdown_connections(McpState& state);

// True when `pid` is a child this program started and still runs, after it was told to end with
// every process it started (also those that left its process group); false, touching nothing,
// for any other process. The child is reaped when its connection is released.
[[nodiscard]] bool kill_if_child(std::uint32_t pid);

// The upkeep loop: an eviction pass at once and then every kUpkeepPeriod, on a thread of its
// own, until stop(). Registered as a state object by the connectors' install.
class ConnectorUpkeep {
  public:
    ConnectorUpkeep() = default;
    ~ConnectorUpkeep() { stop(); }
    ConnectorUpkeep(const ConnectorUpkeep&) = delete;
    ConnectorUpkeep& operator=(const ConnectorUpkeep&) = delete;

    // Starts the loop once; later calls do nothing.
    void start(std::shared_ptr<McpState> state);
    // Ends the loop (a pass that runs finishes first). Idempotent.
    void stop();

  private:
    std::mutex lock;
    std::condition_variable_any wake;
    std::jthread loop;
};

}  // namespace vellumora::mcp
