/*
 * Runs one conversation turn between the model and its tools, for a chat with a learner or for an
 * unattended scheduled run. A loop asks the provider, queues the tool calls of its reply and takes
 * them one by one through refusal checks, permission level, guard, approval and execution; their
 * results become tool messages that later requests carry. A call that must wait leaves the loop,
 * and its callback later completes the call, steps past it and re-enters the loop through spawn. A
 * final answer, a failure, cancellation and the round limit leave by one exit that reports the
 * outcome.
 */
#include "agent/turn_loop.hpp"

#include <cstdio>
#include <set>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "agent/approvals.hpp"
#include "agent/parking.hpp"
#include "agent/round_budget.hpp"
#include "agent/shell_tool.hpp"
#include "agent/tool_args.hpp"
#include "agent/tool_permissions.hpp"
#include "app/app.hpp"
#include "core/known_secrets.hpp"
#include "core/logging.hpp"
#include "core/sandbox.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "guard/guard.hpp"
#include "llm/chat.hpp"
#include "llm/model_catalog.hpp"
#include "mcp/tool_calls.hpp"

namespace vellumora::agent {

bool is_schedule_tool(std::string_view name) {
    return name == "list_schedules" || name == "create_schedule" || name == "pause_schedule" ||
           name == "delete_schedule";
}

// Each of these needs a run whose capabilities grant it: dispatch refuses them in an interactive
// turn, where there is no run.
bool is_scheduled_run_tool(std::string_view name) {
    return name == "learner_stats" || name == "due_review_counts" || name == "save_artifact" ||
           name == "create_vocab_cards" || name == "create_study_note";
}

namespace {

constexpr std::string_view kPageNote =
    "\n\n[This answer did not come from reading that page \u2014 no fetch was made, so anything "
    "above about its contents is recollection rather than the page itself. Ask again to have it "
    "actually fetched.]";
constexpr std::string_view kNoCallableNote =
    "\n\n[The model asked for a tool but the provider returned no callable tool call, so nothing "
    "ran. Ask again, or switch model/provider if it keeps happening.]";
constexpr std::string_view kRefusal = "Denied by user.";

std::string not_in_grant(std::string_view name) {
    return std::string(name) + std::string(kNotInGrantSuffix);
}

// One call of the round, from its start to its tool message.
struct CallState {
    std::string name;
    std::string id;
    std::string input;  // the argument text as the model sent it
    Json arguments;     // its one parse; null when it did not parse
    std::optional<mcp::ExposedTool> connector;
    bool always_allowed_connector = false;
    // The level in force for this call, which a scheduled run's grant or a missing sandbox can
    // move away from the stored one.
    PermissionLevel level = PermissionLevel::AskBefore;
    // A standing permission for bash that asks, the sandbox it would run in being unavailable:
    // the note that says so and what failed.
    std::optional<std::string> no_sandbox;
};

// Callbacks of waiting calls hold the turn through shared_from_this, so it must be created by
// make_shared and lives as long as a callback or queued work holds it. `next_call` and `current`
// keep their place during a wait.
class Turn : public std::enable_shared_from_this<Turn> {
  public:
    Turn(TurnRequest request, TurnEnvironment environment, TurnDone done)
        : req(std::move(request)), env(std::move(environment)), on_done(std::move(done)) {}

    void start() {
        // Taken from the messages as they came, before run_round applies its first budget notice
        // to them; each round is given this same text.
        base = base_system_prompt(req.messages);
        for (auto it = req.messages.rbegin(); it != req.messages.rend(); ++it) {
            if (it->role == "user") {
                request_text = it->content.value_or("");
                break;
            }
        }
        inspectors = guard::default_inspectors();
        if (llm::check_model_capability(req.provider.kind, req.provider.model,
                                        llm::RequiredCapability::ToolCalling)) {
            turn_tools = req.tools;
        }
        // Names come from the request's list even when turn_tools stays empty. A definition
        // without a "function" object or a string "name" is skipped, so a scheduled run cannot
        // call that tool.
        if (req.tools && req.tools->is_array()) {
            for (const auto& def : *req.tools) {
                const auto f = def.find("function");
                if (f == def.end() || !f->is_object()) continue;
                const auto n = f->find("name");
                if (n != f->end() && n->is_string()) offered.insert(n->get<std::string>());
            }
        }
        // Captures a copy of the token, so tools can poll for cancellation without holding the
        // turn; a check the caller supplied is kept.
        if (!env.tools.cancelled) {
            env.tools.cancelled = [token = env.cancel] { return token.cancelled(); };
        }
        drive();
    }

  private:
    bool interactive() const { return !req.run.has_value(); }

    // Works until the turn ends or a call waits for approval.
    void drive() {
        for (;;) {
            // With two calls, next_call goes 0, 1, then 2, which equals the size and clears the
            // list for the next request. A waiting call leaves next_call on itself, so its
            // continuation must raise it before driving on, or the call would be handled twice.
            if (next_call < calls.size()) {
                if (!handle_call(calls[next_call])) return;  // waiting
                ++next_call;
                continue;
            }
            if (!calls.empty()) {
                calls.clear();
                next_call = 0;
                // Checked once the calls are done, so tools asked for in the last permitted round
                // still run.
                if (round >= kTurnRounds) return round_limit();
            }
            if (env.cancel.cancelled()) return finish(fail("The turn was cancelled."));
            if (!run_round()) return;
        }
    }

    // One provider request; false when the turn ended with it.
    bool run_round() {
        const std::size_t r = round++;
        apply_round_budget_notice(req.messages, base, r, kTurnRounds);
        const std::size_t budget = req.provider.kind == llm::ProviderKind::Local
                                       ? kLocalCompactionBudget
                                       : kCloudCompactionBudget;
        const std::size_t compacted =
            compact_tool_results(req.messages, parked, budget, kKeptToolMessages);
        if (compacted > 0) {
            logging::debug("agent", fmt::format("orchestrate round {}: compacted {} tool results",
                                                r, compacted));
        }
        llm::ChatRequestOptions options;
        options.tools = tools_for_round(turn_tools, r, kTurnRounds);
        // A tool choice goes only with tools: chat APIs commonly reject one sent without a tool
        // list.
        if (options.tools) options.tool_choice = "auto";
        options.max_tokens = req.max_tokens;
        options.temperature = req.temperature;
        options.message_texts = &message_texts;
        auto reply = llm::chat_completion(req.provider, req.messages, options);
        if (!reply) {
            finish(provider_failure_outcome(redact(reply.error().text()), r, interim,
                                            std::move(log), interactive()));
            return false;
        }
        // Any other finish reason makes this the final answer. Thinking is split off first, so the
        // notes are appended to the visible answer only.
        if (reply->finish_reason != "tool_calls") {
            auto split = llm::strip_think_blocks(req.provider, reply->content.value_or(""));
            std::string answer = append_length_cutoff_note(split.answer, reply->finish_reason);
            if (needs_page_note()) answer = append_note(answer, kPageNote);
            finish(AgentChatReply{std::move(answer), std::move(split.thinking), std::move(log)});
            return false;
        }
        // The reply announced calls but holds none, so another round would have nothing to answer.
        // A scheduled run fails, as nobody is there to read a note; a chat gets the text with the
        // note.
        if (reply->tool_calls.empty()) {
            if (!interactive()) {
                finish(
                    fail("Provider reported a tool call but returned none, so nothing ran. "
                         "Tools run before that: " +
                         tool_run_summary(log)));
                return false;
            }
            auto split = llm::strip_think_blocks(req.provider, reply->content.value_or(""));
            finish(AgentChatReply{append_note(split.answer, kNoCallableNote),
                                  std::move(split.thinking), std::move(log)});
            return false;
        }
        if (reply->content) {
            auto split = llm::strip_think_blocks(req.provider, *reply->content);
            // The last visible text said beside tool calls, kept for the round limit and for a
            // provider failure. Blank text does not replace an earlier one.
            if (!trim_unicode(split.answer).empty()) interim = split.answer;
        }
        // The assistant message must precede the tool messages that answer its ids. It copies the
        // calls here, before the next line moves them out of the reply.
        req.messages.push_back({"assistant", reply->content, reply->tool_calls, std::nullopt});
        calls = std::move(reply->tool_calls);
        next_call = 0;
        seen_ids.clear();
        return true;
    }

    bool needs_page_note() const {
        if (request_text.find("http://") == std::string::npos &&
            request_text.find("https://") == std::string::npos) {
            return false;
        }
        for (const auto& e : log) {
            // A failed fetch does not count, so an answer given after a fetch error still gets the
            // note.
            if ((e.tool == "web_fetch" || e.tool == "web_crawl") && e.ok) return false;
        }
        return true;
    }

    // Handles one call up to its tool message; false when it waits for the learner.
    bool handle_call(const llm::ToolCallEntry& entry) {
        // Starts afresh so that the connector, level and sandbox note of the previous call cannot
        // carry over. Every path that returns true has added one tool message for this id, which
        // the provider expects for each call.
        current = CallState{};
        current.name = entry.function.name;
        current.id = entry.id;
        current.input = entry.function.arguments;
        if (current.input.size() > kMaxToolArgumentBytes) {
            // Refused unread: the log and the step keep only a prefix of the text.
            current.input = first_code_points(current.input, kLogInputPrefixChars);
            emit_step(step_started(current.name, current.input));
            record(fail(
                fmt::format("arguments too large ({} bytes)", entry.function.arguments.size())));
            return true;
        }
        auto parsed = parse_tool_arguments(current.input);
        current.arguments = parsed ? std::move(*parsed) : Json(nullptr);
        emit_step(step_started(current.name, current.input));

        // insert gives false in `second` for an id already seen: of two calls with id "a", the
        // second is not run. Empty ids are exempt, or a provider that sends none would have every
        // call but the first refused.
        if (!current.id.empty() && !seen_ids.insert(current.id).second) {
            record(fail(fmt::format(
                "duplicate tool call id {} in this round; this call was not run.", current.id)));
            return true;
        }
        // A scheduled run may call only what it was offered: checked before the guard, so no
        // standing grant or connector allow-list lets an unattended run reach anything else.
        if (!interactive() && current.name != "read_tool_result" &&
            !offered.contains(current.name)) {
            // read_tool_result is exempt from this check because dispatch answers it from this
            // turn's own parked results.
            record(fail(not_in_grant(current.name)));
            return true;
        }
        current.connector = mcp::find_exposed_tool(env.tools.mcp, current.name);
        if (current.connector) {
            current.always_allowed_connector = mcp::is_always_allowed(
                env.tools.mcp, current.connector->server_id, current.connector->tool_name);
        }
        current.level = env.permissions ? env.permissions->tool_level(current.name)
                                        : PermissionLevel::AskBefore;
        // A stored always_allow does not count in an unattended run. With that level, a granted
        // tool goes to AskBefore and back to AlwaysAllow just below; an ungranted one stays at
        // AskBefore, and if the guard then wants approval, it is declined.
        if (!interactive() && current.level == PermissionLevel::AlwaysAllow) {
            current.level = PermissionLevel::AskBefore;
        }
        // What a run's capabilities grant counts as allowed there (a granted web_fetch would
        // otherwise always be asked about, and so always refused); never_allow still refuses.
        if (!interactive() && current.level != PermissionLevel::NeverAllow &&
            grants_tool(req.run->capabilities, current.name)) {
            current.level = PermissionLevel::AlwaysAllow;
        }
        // A shell command that runs without asking runs contained; where the sandbox cannot be
        // made, it asks.
        if (current.name == "bash" && !current.connector &&
            current.level == PermissionLevel::AlwaysAllow) {
            // A connector tool that happens to be called bash is not the shell, so it keeps its
            // level.
            if (const auto why = env.tools.sandbox.unavailable()) ask_for_want_of_sandbox(*why);
        }
        return judge();
    }

    // A standing permission for the shell asks from now on, for the sandbox of `why` cannot be
    // made.
    void ask_for_want_of_sandbox(std::string_view why) {
        current.level = PermissionLevel::AskBefore;
        current.no_sandbox = no_sandbox_note(why);
    }

    // The guard's check of the current call, then its run or its approval step; false when it
    // waits.
    bool judge() {
        // `guarded` points into `current` and takes the level as it stands now, so it must be
        // built after the level is settled. dispatch comes back to judge with a lowered level when
        // the sandbox fails.
        GuardedCall guarded = guarded_call();
        // One reading of a shell command for the check and the approval request's label.
        guarded.reading = guard::read_bash_call(guarded);
        const guard::GuardResult result = check_tool_call(inspectors, guarded);
        switch (result.decision.kind) {
            case guard::GuardVerdict::Kind::Deny: {
                logging::debug("agent",
                               fmt::format("orchestrate: refused {} \u2014 {}", current.name,
                                           describe_findings(result.findings)));
                const std::string reason =
                    result.decision.reasons.empty() ? "refused" : result.decision.reasons.front();
                record(fail(reason));
                return true;
            }
            case guard::GuardVerdict::Kind::RequireApproval: {
                // The card says why a standing permission asks, beside what else it asks for.
                std::vector<std::string> reasons = result.decision.reasons;
                if (current.no_sandbox) reasons.push_back(*current.no_sandbox);
                return ask(guarded, std::move(reasons));
            }
            case guard::GuardVerdict::Kind::Allow:
                break;
        }
        // Counts calls that run on the learner's standing grant or a connector's allow-list. A
        // call the guard lets through at AskBefore is not counted, nor one that runs on a
        // scheduled run's capabilities alone.
        if ((interactive() && current.level == PermissionLevel::AlwaysAllow) ||
            current.always_allowed_connector) {
            if (env.permissions) env.permissions->record_auto_allow(current.name);
        }
        return dispatch(false);
    }

    GuardedCall guarded_call() const {
        GuardedCall g;
        g.tool = current.name;
        g.input = current.input;
        g.arguments = &current.arguments;
        g.history = log;
        if (current.connector) {
            g.server_id = current.connector->server_id;
            g.server_tool_name = current.connector->tool_name;
            g.read_only_hint = current.connector->read_only_hint;
            g.destructive_hint = current.connector->destructive_hint;
            g.origin = current.always_allowed_connector ? ToolOrigin::ConnectorAlwaysAllowed
                                                        : ToolOrigin::ConnectorAsk;
        }
        g.level = current.level;
        return g;
    }

    // The approval step; false when the call now waits.
    bool ask(const GuardedCall& guarded, std::vector<std::string> reasons) {
        if (!interactive()) {
            // A granted shell command asks only for want of a sandbox: the log says so.
            line(
                fmt::format("[scheduler] job {}: denied '{}' \u2014 no human can approve an "
                            "unattended run; {}",
                            req.run->job, current.name,
                            current.no_sandbox ? std::string_view(*current.no_sandbox)
                                               : "this tool should not have been in its grant"));
            if (current.always_allowed_connector && env.permissions) {
                env.permissions->record_auto_allow(current.name);
            }
            decline();
            return true;
        }
        // Without the registry, the ids or the app no card could be shown or answered, so the call
        // is declined instead of waiting for ever.
        if (!env.approvals || !env.ids || !env.app) {
            decline();
            return true;
        }
        std::vector<Capability> capabilities;
        if (env.loop_tools && current.name == "create_schedule") {
            capabilities = env.loop_tools->requested_capabilities(current.name, current.arguments);
        }
        const std::string call_id = env.ids->next_approval_id();
        OrderedJson payload =
            make_approval_request(call_id, guarded, std::move(capabilities), std::move(reasons));
        // Registered before the card is sent out, so an answer that comes at once finds its
        // waiter. The closure keeps the turn alive, and the turn goes on through spawn, not
        // necessarily on the answering thread.
        env.approvals->wait(
            call_id, [self = shared_from_this()](std::optional<ApprovalDecision> decision) mutable {
                auto& spawn = self->env.spawn;
                spawn([self = std::move(self), decision]() mutable {
                    if (!self->approval_answered(decision)) return;  // the tool waits
                    ++self->next_call;
                    self->drive();
                });
            });
        if (auto text = dump_compact(payload)) env.app->emit_raw("orchestrate:approval", *text);
        return false;
    }

    // False when the approved call now waits.
    bool approval_answered(std::optional<ApprovalDecision> decision) {
        // An empty decision counts as dismissed, apart from an explicit no, yet both decline the
        // call.
        const PromptOutcome outcome = !decision            ? PromptOutcome::Dismissed
                                      : decision->approved ? PromptOutcome::Allowed
                                                           : PromptOutcome::Denied;
        if (env.permissions) env.permissions->record_prompt(current.name, outcome);
        if (!decision || !decision->approved) {
            decline();
            return true;
        }
        // Reached only on approval: a connector tool goes on its server's allow-list, another tool
        // gets AlwaysAllow for later calls. A failed save does not stop the approved call.
        if (decision->remember) {
            if (current.connector) {
                (void)mcp::add_always_allow(env.tools.mcp, current.connector->server_id,
                                            current.connector->tool_name);
            } else if (env.permissions) {
                auto saved =
                    env.permissions->set_tool_level(current.name, PermissionLevel::AlwaysAllow);
                if (!saved) {
                    logging::warn("agent", "could not persist an always-allow grant: " +
                                               saved.error().text());
                }
            }
        }
        return dispatch(true);
    }

    void decline() {
        // The log and the step keep the short refusal; the model's message also tells it not to
        // retry, so that it does not spend further rounds on the same request.
        log.push_back({current.name, current.input, std::string(kRefusal), false});
        emit_step(step_finished(current.name, current.input, kRefusal, false));
        req.messages.push_back(
            {"tool",
             with_sandbox_note(fmt::format(
                 "Error: {} The user declined to run this tool. Do not retry it; continue "
                 "without it or ask the user how to proceed.",
                 kRefusal)),
             std::nullopt, current.id});
    }

    // What the model reads of a call that asked only because the sandbox cannot be made ends
    // with the sentence that says so.
    std::string with_sandbox_note(std::string message) const {
        if (!current.no_sandbox) return message;
        // The note gets a line of its own: "done" becomes "done", a line feed and the note; text
        // that already ends in a line feed gets no second one.
        if (!message.empty() && message.back() != '\n') message += '\n';
        message += *current.no_sandbox;
        return message;
    }

    // Runs the call; false when it waits for an answer (play_at), whose continuation records
    // it and drives the turn on. `approved`: the learner allowed this very call on its card.
    bool dispatch(bool approved) {
        const std::string& name = current.name;
        if (name == "read_tool_result") {
            // Answered here and not through record: the parked text was capped and redacted when
            // it was parked, and the excerpt is not to be parked again.
            auto answer = read_tool_result(parked, current.arguments);
            const bool ok = answer.has_value();
            std::string message = ok ? std::move(*answer) : "Error: " + answer.error().text();
            log.push_back(make_tool_log_entry(name, current.input, message, ok));
            emit_step(step_finished(name, current.input, message, ok));
            req.messages.push_back({"tool", std::move(message), std::nullopt, current.id});
            return true;
        }
        if (name == "play_at" && env.spawn) {
            // start_play_at either gives a value now, or nothing and calls back later. In the
            // second case the callback must record the result, step past the call and drive, since
            // drive has returned.
            auto at_once = start_play_at(
                current.arguments, env.tools,
                [self = shared_from_this()](Result<std::string> outcome) mutable {
                    auto& spawn = self->env.spawn;
                    spawn([self = std::move(self), outcome = std::move(outcome)]() mutable {
                        self->record(std::move(outcome));
                        ++self->next_call;
                        self->drive();
                    });
                });
            if (!at_once) return false;
            record(std::move(*at_once));
            return true;
        }
        Result<std::string> outcome = fail("");
        if (is_scheduled_run_tool(name)) {
            if (!req.run || !grants_tool(req.run->capabilities, name)) {
                outcome = fail(not_in_grant(name));
            } else if (!env.loop_tools) {
                outcome = fail(fmt::format("scheduler tool '{}' has no implementation", name));
            } else {
                outcome = env.loop_tools->run_scheduled_run_tool(name, current.arguments, *req.run);
            }
        } else if (interactive() && is_schedule_tool(name)) {
            outcome = env.loop_tools
                          ? env.loop_tools->run_schedule_tool(name, current.arguments)
                          : fail(fmt::format("scheduler tool '{}' has no implementation", name));
        } else {
            // A copy, so that `approved` holds for this call and does not leak into the next.
            ToolContext context = env.tools;
            context.approved = approved;
            outcome = execute_tool(name, current.arguments, context);
            // The sandbox failed this contained call after all: it is asked like the next ones.
            if (!approved && !current.no_sandbox && !outcome &&
                outcome.error().code() == kSandboxFailedCode) {
                // Nothing has been recorded for the failed attempt, so asking now still leaves one
                // tool message. The no_sandbox set here bars a second pass, and a call approved on
                // its card is not asked twice.
                ask_for_want_of_sandbox(
                    env.tools.sandbox.unavailable().value_or(outcome.error().text()));
                return judge();
            }
        }
        record(std::move(outcome));
        return true;
    }

    // record_tool_result: what the model sees of the call, its log entry and its done step.
    void record(Result<std::string> outcome) {
        const bool ok = outcome.has_value();
        std::string message;
        if (ok) {
            // The order matters: the text is capped, then redacted, then parked, so what
            // read_tool_result later returns has already been through the masking.
            message = parked.park_tool_result(current.name, current.id,
                                              redact(cap_result_text(std::move(*outcome))),
                                              preview_limit_for(current.name));
        } else {
            message = "Error: " + redact(outcome.error().text());
        }
        // Added after parking, so the preview limit cannot cut the note off.
        message = with_sandbox_note(std::move(message));
        log.push_back(make_tool_log_entry(current.name, current.input, message, ok));
        emit_step(step_finished(current.name, current.input, message, ok));
        req.messages.push_back({"tool", std::move(message), std::nullopt, current.id});
    }

    void round_limit() {
        // A chat still gets the last interim text, which may be empty, with the limit notice; a
        // scheduled run fails and names the tools that ran.
        if (interactive()) {
            finish(AgentChatReply{append_note(interim, round_limit_notice(kTurnRounds)),
                                  std::nullopt, std::move(log)});
        } else {
            finish(
                fail(fmt::format("Orchestrate loop hit its {}-round tool limit without a final "
                                 "answer. Tools run: {}",
                                 kTurnRounds, tool_run_summary(log))));
        }
    }

    void emit_step(const OrchestrateStep& step) {
        // A chat receives both the started and the finished step as events; a scheduled run logs
        // finished ones only.
        if (interactive()) {
            if (!env.app) return;
            OrderedJson j = step;
            if (auto text = dump_compact(j)) env.app->emit_raw("orchestrate:step", *text);
            return;
        }
        if (!step.done) return;
        line(fmt::format("[scheduler] job {} run {}: {} ok={}", req.run->job, req.run->run_id,
                         step.tool, step.ok ? "true" : "false"));
    }

    void line(const std::string& text) {
        if (env.scheduler_line) {
            env.scheduler_line(text);
        } else {
            std::fprintf(stderr, "%s\n", text.c_str());
        }
    }

    // No secret the program holds (core/known_secrets), nor the provider's key however it was
    // found, leaves in a tool result, a step or the log.
    std::string redact(std::string text) const {
        text = mask_known_secrets(std::move(text));
        const auto& key = req.provider.api_key;
        // A key under 4 characters is left, since masking it would mangle ordinary text. With key
        // "abcd", "x abcd y" becomes "x *** y", and the search goes on behind the three stars.
        if (!key || key->size() < 4) return text;
        for (std::size_t at = text.find(*key); at != std::string::npos;
             at = text.find(*key, at + 3)) {
            text.replace(at, key->size(), "***");
        }
        return text;
    }

    void finish(Result<AgentChatReply> outcome) {
        parked.clear();
        if (on_done) {
            // The callback is moved out and cleared before it runs, so it is called at most once
            // even if it leads back here.
            auto done = std::move(on_done);
            on_done = nullptr;
            done(std::move(outcome));
        }
    }

    TurnRequest req;
    TurnEnvironment env;
    TurnDone on_done;
    std::string base;
    std::string request_text;
    std::string interim;
    std::optional<Json> turn_tools;
    std::set<std::string, std::less<>> offered;
    std::vector<ToolLogEntry> log;
    ParkedResults parked;
    guard::InspectorList inspectors;
    std::size_t round = 0;
    llm::MessageTextCache message_texts;  // the conversation as the last round sent it
    std::vector<llm::ToolCallEntry> calls;
    std::size_t next_call = 0;
    std::set<std::string, std::less<>> seen_ids;
    // Must stay untouched while a call waits: its continuation reads the name, id and input from
    // here.
    CallState current;
};

}  // namespace

void run_orchestrate_turn(TurnRequest request, TurnEnvironment environment, TurnDone done) {
    if (!environment.spawn) {
        // Without a spawner, work runs on the caller's stack: the turn then goes on to its end or
        // its first wait before this function returns.
        environment.spawn = [](std::move_only_function<void()> work) { work(); };
    }
    auto spawn = environment.spawn;
    auto turn = std::make_shared<Turn>(std::move(request), std::move(environment), std::move(done));
    spawn([turn = std::move(turn)] { turn->start(); });
}

}  // namespace vellumora::agent
