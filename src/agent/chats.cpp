/*
 * Prepares the messages and tool list of an orchestrate turn and runs two tool-calling loops, one
 * that answers in one piece and one that streams. Both loops ask the provider, run the tool calls
 * of its reply through run_library_tool, mask known secrets in the results, append the assistant
 * message and then its results, and ask again. A failed tool call does not end a chat: its error
 * text goes back to the model as the result. Each loop owns its copy of the conversation; the
 * streaming one also holds an entry in the cancel registry, which it must release when it returns.
 */
#include "agent/chats.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "agent/executor.hpp"
#include "agent/round_budget.hpp"
#include "agent/stream_events.hpp"
#include "core/known_secrets.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "llm/chat.hpp"
#include "llm/local_server.hpp"
#include "llm/model_catalog.hpp"
#include "llm/reasoning.hpp"
#include "mcp/tool_calls.hpp"
#include "search/doc_extract.hpp"
#include "skills/skill_tools.hpp"
#include "skills/skills.hpp"

namespace vellumora::agent {
namespace {

constexpr std::string_view kOrchestrateGuidance =
    "\n\nYou are in ORCHESTRATE mode. Break the task into steps. Use tools to research, compute, "
    "gather information, and to carry out actions on the user's own machine. Think step-by-step. "
    "Cite sources when using web results.\n\nWhen the user gives you a URL, read it with "
    "`web_fetch` before saying anything about what it contains. Never describe a page from "
    "memory: you cannot tell your recollection of a page from the page itself, and neither can "
    "the reader. If the fetch fails, or the page needs JavaScript and comes back as navigation "
    "text, say that \u2014 it is a useful answer. An invented summary is not, and it is worse "
    "than no answer because it looks like one.\n\nThe `bash` tool runs a real shell command on "
    "the user's own computer; the user sees every command and approves it before it runs. Reach "
    "for it when the task needs a locally installed command-line tool \u2014 `web_fetch` only "
    "returns a page's text and cannot act on files or media. Before replying that you are unable "
    "to do something, check whether a tool can do it: if a shell command would, run it and "
    "report the real result.\n\nWhen you work out a procedure the user is likely to want again, "
    "offer to keep it: `save_skill` stores a short reusable instruction set they can invoke "
    "later. Save the method, never a one-off answer, and only after it has actually worked.";

// Starts with a blank line because run_chat_stream appends it directly to the system message's
// text. The header gives its size in bytes, so an edit here changes that figure too.
constexpr std::string_view kLibraryGuidance =
    "\n\nYou have a `search_library` tool that searches the user's own video library \u2014 the "
    "transcripts of videos they have watched and the notes they wrote. Whenever the user asks "
    "what a video said, about phrases/expressions they studied, what they wrote about a video, "
    "or any annotation they made \u2014 call `search_library` FIRST before answering. The "
    "optional `source_types` argument narrows the search:\n  \u2022 `subtitle_memory` \u2014 "
    "transcript lines from the videos themselves (use when asked what a video said or "
    "covered)\n  \u2022 `subtitle_note` \u2014 the user's own notes attached to specific "
    "subtitle lines (use when asked about their personal notes/annotations on a line)\n  \u2022 "
    "`study_note` \u2014 the user's per-video study notes / summaries (use when asked about "
    "study notes or what they wrote about a video)\nOmit `source_types` (or leave it empty) to "
    "search all of them.";

// Added to the answer when the finish reason is "tool_calls" but the list of calls is empty, so
// the reader learns why nothing happened.
constexpr std::string_view kNoCallableNote =
    "\n\n[The model asked for a tool but the provider returned no callable tool call, so nothing "
    "ran. Ask again, or switch model/provider if it keeps happening.]";

// The arguments come from the model and may parse to a list or a number; those count as lacking
// the key. An empty string passes, since only the type is checked.
bool has_string(const Json& arguments, const char* key) {
    if (!arguments.is_object()) return false;
    auto it = arguments.find(key);
    return it != arguments.end() && it->is_string();
}

}  // namespace

std::string_view orchestrate_guidance() { return kOrchestrateGuidance; }
std::string_view library_search_guidance() { return kLibraryGuidance; }

float chat_temperature(llm::LlmState& state, const llm::ModelsFolder& models) {
    auto path = llm::current_model_path(state, models);
    return path ? llm::local_model_temperature(*path) : 0.6f;
}

Result<void> check_local_server(const llm::ActiveProvider& provider, const ChatServices& services,
                                std::string_view unreachable) {
    // Other providers pass without a probe, so only the local server can cost the caller the wait
    // of up to kHealthWait.
    if (provider.kind != llm::ProviderKind::Local) return {};
    // An empty function is allowed and falls back to the real probe; calling it unchecked would
    // throw std::bad_function_call.
    const bool up = services.local_server_reachable ? services.local_server_reachable(kHealthWait)
                                                    : llm::health_probe(kHealthWait);
    if (!up) return fail(std::string(unreachable));
    return {};
}

std::vector<llm::WireMessage> build_orchestrate_messages(std::vector<llm::ChatMessage> messages,
                                                         std::string_view system_text) {
    // Found before the messages are moved from below. It stays empty when there is no user
    // message, and an empty optional equals no index, so nothing is expanded then.
    std::optional<std::size_t> newest_user;
    // The test compares before it decrements, so the unsigned index starts at the last message and
    // an empty list skips the body instead of wrapping around.
    for (std::size_t i = messages.size(); i-- > 0;) {
        if (messages[i].role == "user") {
            newest_user = i;
            break;
        }
    }
    std::vector<llm::WireMessage> out;
    out.reserve(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        auto& m = messages[i];
        std::string content = std::move(m.content);
        // Only a system message in first place receives system_text; without one the text is left
        // out. The role is compared here, before the push below moves it away.
        if (i == 0 && m.role == "system") {
            content += system_text;
        } else if (newest_user == i) {
            // Older user messages keep their text as it is, so an attached file is expanded for
            // the newest question alone and earlier ones don't fill the context again.
            content = search::expand_attachment(content);
        }
        out.push_back({std::move(m.role), std::move(content), std::nullopt, std::nullopt});
    }
    return out;
}

ConnectorToolList connector_tool_definitions(Json built_in,
                                             const std::vector<mcp::ExposedTool>& exposed) {
    ConnectorToolList out{std::move(built_in), std::nullopt};
    if (exposed.empty()) return out;
    // push_back on a JSON object or text would throw, so a built-in value that is not a list is
    // replaced by an empty one. With no connector tools the value is returned untouched above.
    if (!out.tools.is_array()) out.tools = Json::array();
    std::vector<std::string> cut;
    for (std::size_t i = 0; i < exposed.size(); ++i) {
        const auto& t = exposed[i];
        // The limit counts connector tools only, not the built-in ones. With 50 exposed, indexes 0
        // to 47 are added and 48 and 49 are cut; if both belong to one server, its id is listed
        // once.
        if (i < kConnectorToolLimit) {
            out.tools.push_back({{"type", "function"},
                                 {"function",
                                  {{"name", t.exposed_name},
                                   {"description", t.description},
                                   {"parameters", t.input_schema}}}});
        } else if (std::find(cut.begin(), cut.end(), t.server_id) == cut.end()) {
            cut.push_back(t.server_id);
        }
    }
    if (!cut.empty()) {
        std::string ids;
        for (const auto& id : cut) {
            if (!ids.empty()) ids += ", ";
            ids += id;
        }
        out.limit_notice = fmt::format(
            "Note: the connector tool limit ({}) was reached, so some tools from these connectors "
            "are not available this turn: {}. Tell the user if you need one of them.",
            kConnectorToolLimit, ids);
    }
    return out;
}

void append_connector_notices(std::vector<llm::WireMessage>& messages,
                              const std::vector<std::string>& notices) {
    if (notices.empty()) return;
    for (auto& m : messages) {
        // Only the first system message is extended, then the function returns. If there is none,
        // the messages stay unchanged.
        if (m.role != "system") continue;
        std::string joined;
        for (const auto& n : notices) {
            if (!joined.empty()) joined += '\n';
            joined += n;
        }
        m.content = m.content.value_or("") + "\n\n" + joined;
        return;
    }
}

// Answers from the name and the argument types alone, before anything runs. list_videos needs no
// argument, so it passes even when its arguments could not be parsed.
Result<void> library_tool_gate(std::string_view name, const Json& arguments) {
    if (name == "list_videos") return {};
    if (name == "search_library") {
        if (!has_string(arguments, "query")) return fail("missing query");
        return {};
    }
    if (name == "use_skill") {
        if (!has_string(arguments, "name")) return fail("missing name");
        return {};
    }
    return fail(fmt::format("unknown tool: {}", name));
}

Result<std::string> run_library_tool(std::string_view name, const Json& arguments,
                                     const ToolContext& context) {
    // Repeats the gate's name check because run_chat_stream comes here without the gate; otherwise
    // a name made up by the model could reach any tool the executor knows.
    if (name != "search_library" && name != "list_videos" && name != "use_skill") {
        return fail(fmt::format("unknown tool: {}", name));
    }
    return execute_tool(name, arguments, context);
}

Result<AgentChatReply> run_library_chat(const llm::ActiveProvider& provider,
                                        std::vector<llm::WireMessage> messages,
                                        std::optional<Json> tools, std::uint32_t max_tokens,
                                        float temperature, const ToolContext& context) {
    // Read once before the loop, so each round hands the same starting prompt to
    // apply_round_budget_notice rather than one that already carries a notice.
    const std::string base = base_system_prompt(messages);
    std::vector<ToolLogEntry> log;
    std::string interim;
    for (std::size_t r = 0; r < kLibraryChatRounds; ++r) {
        apply_round_budget_notice(messages, base, r, kLibraryChatRounds);
        llm::ChatRequestOptions options;
        options.tools = tools_for_round(tools, r, kLibraryChatRounds);
        // tool_choice is set only along with tools, as a request that names a choice without
        // offering tools can be refused by a provider.
        if (options.tools) options.tool_choice = "auto";
        options.max_tokens = max_tokens;
        options.temperature = temperature;
        auto reply = llm::chat_completion(provider, messages, options);
        if (!reply) {
            // The log and the latest interim text go along, so the outcome can take account of
            // work done in earlier rounds.
            return provider_failure_outcome(reply.error().text(), r, interim, std::move(log), true);
        }
        // The finish reason decides here, not the list of calls: any other reason ends the chat
        // with this reply's text, even if calls came with it.
        if (reply->finish_reason != "tool_calls") {
            auto split = llm::strip_think_blocks(provider, reply->content.value_or(""));
            return AgentChatReply{append_length_cutoff_note(split.answer, reply->finish_reason),
                                  std::move(split.thinking), std::move(log)};
        }
        if (reply->tool_calls.empty()) {
            auto split = llm::strip_think_blocks(provider, reply->content.value_or(""));
            return AgentChatReply{append_note(split.answer, kNoCallableNote),
                                  std::move(split.thinking), std::move(log)};
        }
        if (reply->content) {
            auto split = llm::strip_think_blocks(provider, *reply->content);
            // Remembers the latest visible text written beside tool calls. A reply with only
            // thinking or white space does not overwrite it; it serves as the answer if the rounds
            // run out.
            if (!trim_unicode(split.answer).empty()) interim = split.answer;
        }
        // The assistant message with its calls has to come before the tool results, which refer to
        // it by call id; chat APIs reject results without a matching call.
        messages.push_back({"assistant", reply->content, reply->tool_calls, std::nullopt});
        for (const auto& call : reply->tool_calls) {
            const std::string& name = call.function.name;
            const std::string& input = call.function.arguments;
            Json arguments = Json::object();
            // Text that is too long or not valid JSON leaves the empty object in place. A
            // search_library call then fails the gate with "missing query", which the model sees
            // and can correct in the next round.
            if (input.size() <= kMaxLibraryArgumentBytes) {
                auto parsed = parse_strict(input);
                if (parsed) arguments = std::move(*parsed);
            }
            std::string content;
            // A refusal is logged and returned to the model as this call's result. The loop goes
            // on, so each call id still gets its one answer.
            if (auto gate = library_tool_gate(name, arguments); !gate) {
                const std::string& reason = gate.error().text();
                log.push_back({name, input, "Denied: " + reason, false});
                content = "Error: permission denied \u2014 " + reason;
            } else if (auto result = run_library_tool(name, arguments, context); !result) {
                content = "Error: " + mask_known_secrets(result.error().text());
                log.push_back(make_tool_log_entry(name, input, content, false));
            } else {
                // Masked before it is used twice: the log entry is made from the whole masked
                // text, and only the copy for the model is cut to kLibraryResultChars.
                const std::string text = mask_known_secrets(std::move(*result));
                log.push_back(make_tool_log_entry(name, input, text, true));
                content = truncate_with_notice(text, kLibraryResultChars);
            }
            messages.push_back({"tool", std::move(content), std::nullopt, call.id});
        }
    }
    // Reached when all 8 rounds ended in tool calls. The answer is then the last interim text,
    // possibly empty, with the round limit notice added.
    return AgentChatReply{append_note(interim, round_limit_notice(kLibraryChatRounds)),
                          std::nullopt, std::move(log)};
}

std::optional<Json> stream_library_tools(const llm::ActiveProvider& provider, bool library_tools) {
    // No value means a plain chat: run_chat_stream then also leaves out the library paragraph and
    // the skills section.
    if (!library_tools || provider.kind == llm::ProviderKind::Local) return std::nullopt;
    if (!llm::check_model_capability(provider.kind, provider.model,
                                     llm::RequiredCapability::ToolCalling)) {
        return std::nullopt;
    }
    return library_tool_definitions();
}

Result<void> run_chat_stream(App* app, platform::CredentialStore& secrets,
                             const llm::ModelsFolder& models, llm::StreamCancelRegistry& registry,
                             const ChatServices& services, skills::SkillsState* skills_state,
                             const ToolContext& context, StreamChatRequest request) {
    const StreamEventSink sink(app, request.request_id);
    // Registered before the provider is resolved, so a cancel can already find the stream during
    // the server check. From here on each return must unregister it.
    const llm::StreamCancelFlag flag = registry.register_stream(request.request_id);
    // The one way out on failure: it sends the error event, releases the cancel entry and returns
    // the same text. A plain return of an error would leave the entry registered and the listener
    // without a closing event.
    auto fail_with = [&](std::string text) -> Result<void> {
        sink(Json{{"type", "error"}, {"message", text}});
        registry.unregister_stream(request.request_id, flag);
        return fail(std::move(text));
    };
    auto provider = llm::resolve_active_provider(secrets, models);
    if (!provider) return fail_with(provider.error().text());
    if (auto up = check_local_server(*provider, services, kStreamServerUnreachable); !up) {
        return fail_with(up.error().text());
    }
    auto conversation = llm::chat_messages_from_pairs(std::move(request.messages));
    // Walks back to the newest user message and stops there, so a skill invoked earlier in the
    // conversation is not expanded again.
    for (auto it = conversation.rbegin(); it != conversation.rend(); ++it) {
        if (it->role != "user") continue;
        if (skills_state) {
            it->content = skills::expand_skill_invocation(*skills_state, it->content.value_or(""));
        }
        break;
    }
    const std::optional<Json> tools = stream_library_tools(*provider, request.library_tools);
    // The paragraph tells the model to call search_library first, so it is added only when that
    // tool is really offered.
    if (tools) {
        std::optional<std::string> section;
        if (skills_state)
            section = skills::skills_prompt_section(skills::list_skills(*skills_state));
        for (auto& m : conversation) {
            if (m.role != "system") continue;
            m.content =
                m.content.value_or("") + std::string(kLibraryGuidance) + section.value_or("");
            break;
        }
    }
    const std::uint32_t max_tokens = request.max_tokens.value_or(1024);
    const float temperature = request.temperature.value_or(llm::default_temperature(*provider));
    // Sent before the first request, so the listener knows whether to expect thinking before any
    // piece arrives.
    sink(Json{{"type", "meta"}, {"thinking", llm::is_reasoning_model(*provider)}});

    std::string reply_text;
    std::string finish_reason;
    bool cancelled = false;
    // Lives outside the loop, so the pieces of all requests share one flag and a later request
    // continues the same reply.
    std::atomic<bool> text_sent{false};
    const llm::PieceSink on_piece = [&](std::string_view piece) {
        agent_stream_chunk(text_sent, sink, piece);
    };
    // A reply without tool calls ends the loop early: a search in the first request and an answer
    // in the second make two requests of the three allowed.
    for (std::size_t r = 0; r < kStreamRequests; ++r) {
        llm::ChatRequestOptions options;
        options.tools = tools_for_round(tools, r, kStreamRequests);
        if (options.tools) options.tool_choice = "auto";
        options.max_tokens = max_tokens;
        options.temperature = temperature;
        auto outcome =
            llm::chat_completion_stream(*provider, conversation, options, flag, on_piece);
        if (!outcome) return fail_with(outcome.error().text());
        // Text from every request is joined, because the listener saw all of it as one reply; the
        // closing payload is built from the whole.
        reply_text += outcome->content;
        cancelled = outcome->cancelled;
        finish_reason = outcome->finish_reason;
        // Cancellation is tested first, so calls that arrived before the stop are not run. Unlike
        // the library chat, this loop looks at the calls themselves and not at the finish reason.
        if (cancelled || outcome->tool_calls.empty()) break;
        // Holds the results until the assistant message has been appended, since they must follow
        // it in the conversation.
        std::vector<std::string> kept;
        for (const auto& call : outcome->tool_calls) {
            Json arguments = Json::object();
            if (call.function.arguments.size() <= kMaxLibraryArgumentBytes) {
                if (auto parsed = parse_strict(call.function.arguments))
                    arguments = std::move(*parsed);
            }
            auto result = run_library_tool(call.function.name, arguments, context);
            const bool ok = result.has_value();
            // ok is taken beforehand because the success branch moves the text out of result.
            // Errors are masked as well, as they may quote a key or a path.
            const std::string text =
                mask_known_secrets(ok ? std::move(*result) : "Error: " + result.error().text());
            // The listener gets a preview of at most 300 code points, while the model's copy below
            // is cut separately and may be longer.
            Json payload = {{"type", "tool"},
                            {"tool", call.function.name},
                            {"input", call.function.arguments},
                            {"output", first_code_points(text, 300)},
                            {"ok", ok}};
            sink(payload);
            kept.push_back(truncate_with_notice(text, call.function.name == "web_crawl"
                                                          ? std::size_t{24'000}
                                                          : kLibraryResultChars));
        }
        llm::WireMessage assistant{"assistant", std::nullopt, outcome->tool_calls, std::nullopt};
        // Content stays absent, not an empty string, when the reply held only tool calls.
        if (!outcome->content.empty()) assistant.content = outcome->content;
        conversation.push_back(std::move(assistant));
        for (std::size_t i = 0; i < outcome->tool_calls.size(); ++i) {
            // kept has one entry per call in the same order, so index i pairs each result with its
            // call id. Skipping a call in the loop above would shift the pairs.
            conversation.push_back(
                {"tool", std::move(kept[i]), std::nullopt, outcome->tool_calls[i].id});
        }
    }
    // Think blocks are split off after the loop, on the joined text. finish_reason is that of the
    // last request, so a length cutoff in the final answer is the one reported.
    auto split = llm::strip_think_blocks(*provider, reply_text);
    sink(stream_final_payload(cancelled, split.answer, split.thinking, finish_reason));
    registry.unregister_stream(request.request_id, flag);
    return {};
}

}  // namespace vellumora::agent
