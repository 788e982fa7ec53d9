#pragma once
// The orchestrate turn as the program starts it, prepared in one place for its two callers: the
// learner's turn of the chat panel and a scheduled agent job's unattended run. Both take their
// tool context, permission store and the scheduled jobs' tools from the registered states (every
// one a seam the areas table requires) and resolve the active provider first.
//
// Threads: start_learner_turn returns at once; its preparation waits (the provider, the local
// server check, skills, attached files) and runs on the blocking pool with the turn.
// run_scheduled_turn runs the whole turn on the calling thread and spawns nothing, so the
// scheduler may call it from the blocking pool without waiting on that pool; a scheduled run
// offers no tool that waits for the page (play_at), so nothing of it is left to run later.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/loop_tools.hpp"
#include "agent/records.hpp"
#include "agent/turn_loop.hpp"
#include "app/cancel.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "llm/chat_records.hpp"

namespace vellumora {
class App;
}
namespace vellumora::skills {
struct SkillsState;
}

namespace vellumora::agent {

// The skills section of a chat's system text: the enabled skills, or nothing.
[[nodiscard]] std::string skills_section(const skills::SkillsState& skills);

struct LearnerTurn {
    std::vector<llm::ChatMessage> messages;
    std::optional<std::uint32_t> max_tokens;  // 8192 when absent
    CancelToken cancel;
};

// The learner's turn: the temperature of the local model file, the provider (its error when none
// resolves), the local server check, the newest user message's skill invocation, the orchestrate
// paragraph and skills section, attached files, the built-in and connector tools with their
// notices, approvals asked on the page. `done` runs once.
void start_learner_turn(App& app, LearnerTurn turn, TurnDone done);

struct ScheduledTurn {
    std::string system_text;
    std::string prompt;
    ScheduledRunContext run;
    std::optional<Json> tools;  // the definitions its grant offers
    std::uint32_t max_tokens = 8192;
    CancelToken cancel;
};

// A scheduled run's turn at temperature 0.6, its steps printed to standard error. Fails with
// `no_provider` when no provider resolves, else as the turn does.
[[nodiscard]] Result<AgentChatReply> run_scheduled_turn(App& app, ScheduledTurn turn,
                                                        std::string_view no_provider);

}  // namespace vellumora::agent
