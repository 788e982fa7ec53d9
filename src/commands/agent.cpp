#include "commands/agent.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "agent/approvals.hpp"
#include "agent/chats.hpp"
#include "agent/orchestrate.hpp"
#include "agent/player_tools.hpp"
#include "agent/shell_tool.hpp"
#include "agent/tool_context.hpp"
#include "agent/tool_defs.hpp"
#include "agent/tool_permissions.hpp"
#include "app/frame.hpp"
#include "core/record_reader.hpp"
#include "llm/chat_records.hpp"
#include "llm/llm_state.hpp"
#include "llm/reasoning.hpp"
#include "mcp/state.hpp"
#include "mcp/tool_calls.hpp"
#include "platform/credential_store.hpp"
#include "skills/skill_tools.hpp"
#include "skills/skills.hpp"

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

// A connector tool's "Always allow this tool" lives in its connector's allow-list, not in the
// store, and lets the tool run unasked while the store says ask_before: the list reports that
// grant as the tool's level, so the settings show what the agent will do. For the same reason
// the row of bash says when its commands ask every time for want of a sandbox.
std::vector<agent::ToolPermissionEntry> tool_permissions_list(agent::PermissionStore& store,
                                                              mcp::McpState& mcp,
                                                              agent::ShellSandbox& sandbox) {
    auto entries = store.permission_entries();
    for (auto& e : entries) {
        if (e.tool == "bash") {
            if (const auto why = sandbox.unavailable())
                e.no_sandbox = std::string(agent::sandbox_fault(*why));
        }
        if (e.level != agent::PermissionLevel::AskBefore) continue;
        const auto tool = mcp::catalogued_tool(mcp, e.tool);
        if (tool && mcp::is_always_allowed(mcp, tool->server_id, tool->tool_name)) {
            e.level = agent::PermissionLevel::AlwaysAllow;
        }
    }
    return entries;
}

// "Ask" or "Block" for a connector tool also takes back its connector's grant, which would
// otherwise keep running it unasked.
Result<void> tool_permissions_set(agent::PermissionStore& store, mcp::McpState& mcp,
                                  std::string tool, agent::PermissionLevel level) {
    TRY(store.set_tool_level(tool, level));
    if (level == agent::PermissionLevel::AlwaysAllow) return {};
    const auto connector_tool = mcp::catalogued_tool(mcp, tool);
    if (!connector_tool) return {};
    return mcp::remove_always_allow(mcp, connector_tool->server_id, connector_tool->tool_name);
}

using agent::AgentChatReply;

// The system text of a chat: the paragraph, then the skills section, after the first "system"
// message's content.
void append_to_first_system(std::vector<llm::WireMessage>& messages, std::string_view text) {
    for (auto& m : messages) {
        if (m.role != "system") continue;
        if (m.content) *m.content += text;
        return;
    }
}

// The preparation waits (the server check, skills, attachments), so it runs on the blocking pool
// with the turn; the command's worker is free at once.
void claw_orchestrate(App& app, CancelToken cancel, Reply<AgentChatReply> reply,
                      std::vector<llm::ChatMessage> messages,
                      std::optional<std::uint32_t> max_tokens) {
    agent::start_learner_turn(app, {std::move(messages), max_tokens, std::move(cancel)},
                              std::move(reply));
}

void claw_tool_decision(agent::ChatServices& services, std::string call_id, bool approved,
                        std::optional<bool> remember) {
    (void)services.approvals->decide(call_id, {approved, approved && remember.value_or(false)});
}

// The player's answer to a play_at request; an id nobody waits for changes nothing.
void agent_player_ack(agent::PendingPlayRequests& requests, std::string request_id, bool ok,
                      std::optional<double> landed_secs, std::optional<std::string> reason) {
    (void)requests.answer(request_id, {ok, landed_secs, std::move(reason)});
}

void llm_agent_chat(App& app, llm::LlmState& llm_state, std::shared_ptr<skills::SkillsState> skills,
                    std::shared_ptr<platform::CredentialStore> secrets,
                    std::shared_ptr<agent::ChatServices> services, Reply<AgentChatReply> reply,
                    std::vector<llm::ChatMessage> messages, std::optional<std::uint32_t> max_tokens,
                    std::optional<float> temperature) {
    const float chosen = temperature
                             ? *temperature
                             : agent::chat_temperature(llm_state, app.state<llm::ModelsFolder>());
    app.runtime().spawn_blocking([&app, chosen, skills, secrets, services, reply = std::move(reply),
                                  messages = std::move(messages), max_tokens]() mutable {
        auto provider = llm::resolve_active_provider(*secrets, app.state<llm::ModelsFolder>());
        if (!provider) return reply(std::unexpected(provider.error()));
        if (auto up = agent::check_local_server(*provider, *services, agent::kServerUnreachable);
            !up) {
            return reply(std::unexpected(up.error()));
        }
        auto conversation = llm::chat_messages_from_pairs(std::move(messages));
        std::optional<Json> tools;
        if (llm::supports_tool_calling(*provider)) tools = agent::library_tool_definitions();
        append_to_first_system(conversation, std::string(agent::library_search_guidance()) +
                                                 agent::skills_section(*skills));
        const auto context = agent::tool_context(app);
        reply(agent::run_library_chat(*provider, std::move(conversation), std::move(tools),
                                      max_tokens.value_or(1024), chosen, context));
    });
}

void llm_chat_stream(App& app, std::shared_ptr<skills::SkillsState> skills,
                     std::shared_ptr<platform::CredentialStore> secrets,
                     std::shared_ptr<llm::StreamCancelRegistry> streams,
                     std::shared_ptr<agent::ChatServices> services, Reply<void> reply,
                     std::string request_id, std::vector<llm::ChatMessage> messages,
                     std::optional<std::uint32_t> max_tokens, std::optional<float> temperature,
                     std::optional<bool> library_tools) {
    app.runtime().spawn_blocking([&app, skills, secrets, streams, services,
                                  reply = std::move(reply), request_id = std::move(request_id),
                                  messages = std::move(messages), max_tokens, temperature,
                                  library_tools]() mutable {
        const auto context = agent::tool_context(app);
        reply(agent::run_chat_stream(&app, *secrets, app.state<llm::ModelsFolder>(), *streams,
                                     *services, skills.get(), context,
                                     {std::move(request_id), std::move(messages), max_tokens,
                                      temperature, library_tools.value_or(false)}));
    });
}

}  // namespace

void register_agent_commands(CommandRegistry& r) {
    r.add_async("claw_orchestrate", {"app", "orchestrate", "reply", "messages", "maxTokens"},
                claw_orchestrate);
    r.add_sync("agent_player_ack", {"playerState", "requestId", "ok", "landedSecs", "reason"},
               agent_player_ack);
    r.add_sync("claw_tool_decision", {"agentState", "callId", "approved", "remember"},
               claw_tool_decision);
    r.add_async("llm_agent_chat",
                {"app", "state", "skillsState", "secrets", "agentState", "reply", "messages",
                 "maxTokens", "temperature"},
                llm_agent_chat);
    r.add_async("llm_chat_stream",
                {"app", "skillsState", "secrets", "streams", "agentState", "reply", "requestId",
                 "messages", "maxTokens", "temperature", "libraryTools"},
                llm_chat_stream);
    r.add_sync("tool_permissions_list", {"state", "mcpState", "shellSandbox"},
               tool_permissions_list);
    r.add_sync("tool_permissions_set", {"state", "mcpState", "tool", "level"},
               tool_permissions_set);
}

}  // namespace vellumora::commands
