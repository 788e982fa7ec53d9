#pragma once
// The connectors' shared state object. The program's exit and the connector upkeep look it up,
// so it is registered from the start; the configured connectors and their live connections come
// with the connectors themselves.

#include <filesystem>
#include <memory>

namespace vellumora::mcp {

struct McpState {};

// The state of the connectors configured in `connectors_folder`; never fails.
[[nodiscard]] inline std::shared_ptr<McpState> load_mcp_state(
    const std::filesystem::path& /*connectors_folder*/) {
    return std::make_shared<McpState>();
}

}  // namespace vellumora::mcp
