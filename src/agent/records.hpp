#pragma once
// The records the agent core sends to the page: the reply of a turn, the request to approve a
// tool call ("orchestrate:approval"), the progress of a tool call ("orchestrate:step") and the
// request to move the player ("agent:play-at"). Written only, never read back; keys in the order
// below, absent values as null unless a key is said to be left out.
//
// Pure apart from AgentRequestIds, whose counters any thread may take from.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/capabilities.hpp"
#include "guard/guard.hpp"

namespace vellumora::agent {

using guard::GuardedCall;
using guard::make_tool_log_entry;
using guard::ToolLogEntry;
using guard::ToolOrigin;

// The result of llm_agent_chat and claw_orchestrate: {"answer", "thinking", "tool_log"}.
struct AgentChatReply {
    std::string answer;
    std::optional<std::string> thinking;  // the provider's reasoning text, if any
    std::vector<ToolLogEntry> tool_log;   // every call of the turn, in call order
};
void to_json(nlohmann::ordered_json& j, const AgentChatReply& r);

// The process-wide numbering of approval and play-at requests, each from 0; registered as
// state by the agent area.
class AgentRequestIds {
  public:
    // "approval-{n}".
    [[nodiscard]] std::string next_approval_id();
    // "play-at-{n}".
    [[nodiscard]] std::string next_play_at_id();

  private:
    std::atomic<std::uint64_t> approvals{0};
    std::atomic<std::uint64_t> play_ats{0};
};

// {"call_id", "tool", "input", "severity", "server_id", "tool_name", "capabilities",
// "reasons", "threats", "target"}.
struct ApprovalRequest {
    std::string call_id;
    std::string tool;
    std::string input;     // cut as approval_input cuts it
    std::string severity;  // risk_label
    std::optional<std::string> server_id;
    std::optional<std::string> tool_name;
    std::vector<Capability> capabilities;  // what a create_schedule call asks for; else empty
    std::vector<std::string> reasons;      // the decision's reasons, in inspector order
    // The description of every threat pattern the guard found in a shell command, most
    // dangerous first: the reasons name only the first, and the user decides on all of them.
    std::vector<std::string> threats;
    // Where a file tool's call opens its file when a link takes it elsewhere than its path says:
    // {"path": the file as a reason shows it, "in_working_folder": whether the path given lies
    // in the shell tool's working folder}; null otherwise.
    std::optional<guard::LinkedTarget> target;
};
void to_json(nlohmann::ordered_json& j, const ApprovalRequest& r);

// The argument text as the approval prompt shows it: whole up to 2,000 characters, else its
// first 2,000 followed by "\n… {n} more characters not shown".
[[nodiscard]] std::string approval_input(std::string_view input);

// The request for a guarded call that needs approval: its severity from risk_label, its
// connector's ids, the capabilities asked for, the decision's reasons, the threats found and the
// file a link leads to. Reads the file system for a file tool's path.
[[nodiscard]] ApprovalRequest make_approval_request(std::string call_id, const GuardedCall& call,
                                                    std::vector<Capability> capabilities,
                                                    std::vector<std::string> reasons);

// {"tool", "input", "output", "done", "ok"}; "output" is left out while there is none.
struct OrchestrateStep {
    std::string tool;
    std::string input;                  // its first 120 characters
    std::optional<std::string> output;  // its first 200 characters
    bool done = false;
    bool ok = true;
};
void to_json(nlohmann::ordered_json& j, const OrchestrateStep& s);

// The step when a call starts (no output, ok) and when it has ended.
[[nodiscard]] OrchestrateStep step_started(std::string_view tool, std::string_view input);
[[nodiscard]] OrchestrateStep step_finished(std::string_view tool, std::string_view input,
                                            std::string_view output, bool ok);

// {"requestId", "videoId", "seconds"}; seconds null when not finite.
struct PlayAtRequest {
    std::string request_id;
    std::int64_t video_id = 0;
    double seconds = 0.0;
};
void to_json(nlohmann::ordered_json& j, const PlayAtRequest& r);

}  // namespace vellumora::agent
