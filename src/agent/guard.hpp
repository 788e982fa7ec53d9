#pragma once
// The shape of the agent's tool-call guard: what an inspector is shown of a proposed tool call,
// what it answers, how the answers of all inspectors combine, and the interface every inspector
// implements. The guard asks its inspectors in the order "repetition", "skill_write",
// "permission", "sensitive_path", "egress", "threat_pattern". Pure; safe from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace vellumora::agent {

// One tool call: its tool name and its arguments as the JSON text the model sent.
struct ToolCall {
    std::string tool;
    std::string arguments;
};

// A proposed call and the calls already made in the current turn, in order.
struct GuardContext {
    ToolCall proposed;
    std::vector<ToolCall> earlier;
};

struct GuardVerdict {
    enum class Kind { Allow, RequireApproval, Deny };
    Kind kind = Kind::Allow;
    // RequireApproval: every reason; Deny: its one reason.
    std::vector<std::string> reasons;

    [[nodiscard]] static GuardVerdict allow() { return {}; }
    [[nodiscard]] static GuardVerdict deny(std::string reason) {
        return {Kind::Deny, {std::move(reason)}};
    }
    [[nodiscard]] static GuardVerdict require_approval(std::vector<std::string> reasons) {
        return {Kind::RequireApproval, std::move(reasons)};
    }
};

// The first Deny wins with its reason; otherwise RequireApproval with the reasons of every
// inspector that asked for it; otherwise Allow.
[[nodiscard]] GuardVerdict combine_findings(const std::vector<GuardVerdict>& verdicts);

class Inspector {
  public:
    virtual ~Inspector() = default;
    [[nodiscard]] virtual std::string_view name() const = 0;
    [[nodiscard]] virtual GuardVerdict inspect(const GuardContext& ctx) const = 0;
};

}  // namespace vellumora::agent
