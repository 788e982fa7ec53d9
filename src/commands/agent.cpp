#include "commands/agent.hpp"

#include <array>

#include "agent/tool_permissions.hpp"
#include "app/frame.hpp"
#include "core/record_reader.hpp"

namespace vellumora {

// A level is one of its three names; anything else is refused before the store is touched.
template <>
struct ArgReader<agent::PermissionLevel> {
    static std::expected<agent::PermissionLevel, std::string> read(const Json& v) {
        static constexpr std::array<std::string_view, 3> kNames = {"ask_before", "always_allow",
                                                                   "never_allow"};
        if (!v.is_string()) return std::unexpected(mismatch_detail(v, "a string"));
        const auto& name = v.get_ref<const std::string&>();
        if (auto level = agent::parse_permission_level(name)) return *level;
        return std::unexpected("unknown variant `" + name + "`, expected " +
                               expected_variants(kNames));
    }
};

}  // namespace vellumora

namespace vellumora::commands {
namespace {

std::vector<agent::ToolPermissionEntry> tool_permissions_list(agent::PermissionStore& store) {
    return store.permission_entries();
}

Result<void> tool_permissions_set(agent::PermissionStore& store, std::string tool,
                                  agent::PermissionLevel level) {
    return store.set_tool_level(tool, level);
}

}  // namespace

void register_agent_commands(CommandRegistry& r) {
    r.add_sync("tool_permissions_list", {"state"}, tool_permissions_list);
    r.add_sync("tool_permissions_set", {"state", "tool", "level"}, tool_permissions_set);
}

}  // namespace vellumora::commands
