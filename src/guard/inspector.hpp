#pragma once
// What an inspector of the tool-call guard is: the call it sees, the verdict it gives, and the
// turn's tool log the call carries. The guard (guard/guard.hpp) runs the inspectors and combines
// their verdicts; each inspector module implements one. Plain types; safe from any thread.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "guard/permission.hpp"

namespace vellumora::guard {

struct CommandReading;

// One tool call of the turn, as the turn's tool log keeps it (and the agent's reply lists it).
struct ToolLogEntry {
    std::string tool;
    std::string input;   // the full argument text
    std::string output;  // the first 300 characters of the result, "Error: {reason}" or
                         // "Denied by user."
    bool ok = false;     // the call ran and succeeded
};

enum class ToolOrigin {
    ConnectorAsk,            // a connector tool its connector does not always allow
    ConnectorAlwaysAllowed,  // a connector tool on its connector's always-allow list
    BuiltIn,                 // one of the program's own tools
};

// What the inspectors see of one call; filled by the caller, read only.
struct GuardedCall {
    std::string tool;   // as the model called it (a connector tool's exposed name)
    std::string input;  // the argument text exactly as the model sent it
    // The one strict parse of `input` (parse_tool_arguments); null when it did not parse.
    const nlohmann::json* arguments = nullptr;
    // Every call of this turn so far, oldest first, refused and failed ones included.
    std::span<const ToolLogEntry> history;
    // Connector tools only: the connector and the tool's own name there (for the approval
    // request; no inspector reads them), and its catalogue hints.
    std::optional<std::string> server_id;
    std::optional<std::string> server_tool_name;
    std::optional<bool> read_only_hint;
    std::optional<bool> destructive_hint;
    ToolOrigin origin = ToolOrigin::BuiltIn;
    // The tool's standing level as the caller computed it (a scheduled run reads always_allow
    // as ask_before).
    PermissionLevel level = PermissionLevel::AskBefore;
    // The one reading of a built-in shell call's command (guard/shell_reading.hpp) that every
    // inspector of a check shares; check_tool_call makes it when the caller has not
    // (read_bash_call), and none is made for a command longer than the guard reads.
    std::shared_ptr<const CommandReading> reading;
};

// An inspector's verdict, and the guard's decision.
struct GuardVerdict {
    enum class Kind { Allow, RequireApproval, Deny };
    Kind kind = Kind::Allow;
    // An inspector's RequireApproval: its one reason or none; Deny: its one reason. A decision's
    // RequireApproval: every reason the inspectors gave, in their order (possibly none).
    std::vector<std::string> reasons;

    [[nodiscard]] static GuardVerdict allow() { return {}; }
    [[nodiscard]] static GuardVerdict deny(std::string reason) {
        return {Kind::Deny, {std::move(reason)}};
    }
    [[nodiscard]] static GuardVerdict require_approval(std::vector<std::string> reasons = {}) {
        return {Kind::RequireApproval, std::move(reasons)};
    }
};

class Inspector {
  public:
    virtual ~Inspector() = default;
    [[nodiscard]] virtual std::string_view name() const = 0;
    [[nodiscard]] virtual GuardVerdict inspect(const GuardedCall& call) const = 0;
};

}  // namespace vellumora::guard
