#pragma once
// The agent turn: the model works in rounds (at most 16), each sending the whole conversation
// with the tools; every call it asks for passes the guard, may wait for the learner's approval,
// is carried out and goes back as a tool message. Ends with a final answer, at the round limit
// or on a provider failure. Interactive turns report their steps on "orchestrate:step" and ask
// on "orchestrate:approval"; a scheduled run prints its steps to standard error, can never be
// approved and may use only the tools it was offered.
//
// Threads: the turn's work runs on `spawn` (the runtime's blocking pool: provider requests and
// tools block); while it waits for an approval no thread is held, the continuation sits in
// PendingApprovals. A turn's calls run one after another; turns run side by side.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/executor.hpp"
#include "agent/loop_tools.hpp"
#include "agent/records.hpp"
#include "app/cancel.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "llm/chat_records.hpp"
#include "llm/llm_provider.hpp"

namespace vellumora::agent {

class PendingApprovals;
class PermissionStore;

inline constexpr std::size_t kTurnRounds = 16;
inline constexpr std::size_t kLocalCompactionBudget = 2'500;
inline constexpr std::size_t kCloudCompactionBudget = 40'000;
inline constexpr std::size_t kKeptToolMessages = 3;
inline constexpr std::size_t kLogInputPrefixChars = 1'000;

struct TurnRequest {
    std::vector<llm::WireMessage> messages;
    std::optional<ScheduledRunContext> run;  // none: an interactive turn
    std::optional<Json> tools;               // the definitions offered
    llm::ActiveProvider provider;
    float temperature = 0.6f;
    std::uint32_t max_tokens = 8192;
};

struct TurnEnvironment {
    explicit TurnEnvironment(ToolContext context) : tools(std::move(context)) {}

    App* app = nullptr;  // events; required for interactive turns
    ToolContext tools;   // what the executor's handlers reach
    std::shared_ptr<PermissionStore> permissions;
    std::shared_ptr<PendingApprovals> approvals;
    std::shared_ptr<AgentRequestIds> ids;
    // The program's always has one (the areas table requires it); a test may leave it out, and
    // then the schedule tools answer that they have no implementation.
    std::shared_ptr<LoopTools> loop_tools;
    CancelToken cancel;
    // Runs a piece of the turn; the program's runs it on the blocking pool.
    std::function<void(std::move_only_function<void()>)> spawn;
    // A scheduled run's line for standard error; the program's writes it there.
    std::function<void(std::string_view)> scheduler_line;
};

using TurnDone = std::move_only_function<void(Result<AgentChatReply>)>;

// Starts the turn; `done` runs once, from the turn's last piece of work.
void run_orchestrate_turn(TurnRequest request, TurnEnvironment environment, TurnDone done);

inline constexpr std::string_view kNotInGrantSuffix =
    " is not in this run's grant. Do not call it again; finish with the tools you were given, or "
    "say what you could not do.";

}  // namespace vellumora::agent
