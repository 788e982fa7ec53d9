/*
 * Builds the records the page receives and turns them into ordered JSON. Long texts are shortened
 * while a record is built, by approval_input or the step functions, and not while it is written,
 * so a record filled in by hand is sent at full length. make_approval_request draws on the guard
 * for the severity, the threats and the link target, and takes the capabilities and reasons from
 * its caller.
 */
#include "agent/records.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/json_fields.hpp"
#include "core/unicode.hpp"
#include "guard/threat_patterns.hpp"

namespace vellumora::agent {
namespace {

// Limits in code points rather than bytes, so that a cut does not split a UTF-8 sequence.
constexpr std::size_t kApprovalInputChars = 2000;
constexpr std::size_t kStepInputChars = 120;
constexpr std::size_t kStepOutputChars = 200;

}  // namespace

void to_json(nlohmann::ordered_json& j, const AgentChatReply& r) {
    j = OrderedJson::object();
    j["answer"] = r.answer;
    j["thinking"] = or_null(r.thinking);
    OrderedJson log = OrderedJson::array();
    for (const auto& e : r.tool_log) log.push_back(e);
    j["tool_log"] = std::move(log);
}

// Approvals and play-at requests have separate counters, so the same number can occur in both; the
// prefix keeps the ids apart.
std::string AgentRequestIds::next_approval_id() {
    return fmt::format("approval-{}", approvals.fetch_add(1));
}

std::string AgentRequestIds::next_play_at_id() {
    return fmt::format("play-at-{}", play_ats.fetch_add(1));
}

void to_json(nlohmann::ordered_json& j, const ApprovalRequest& r) {
    j = OrderedJson::object();
    j["call_id"] = r.call_id;
    j["tool"] = r.tool;
    j["input"] = r.input;
    j["severity"] = r.severity;
    j["server_id"] = or_null(r.server_id);
    j["tool_name"] = or_null(r.tool_name);
    OrderedJson caps = OrderedJson::array();
    for (const auto c : r.capabilities) caps.push_back(capability_name(c));
    j["capabilities"] = std::move(caps);
    j["reasons"] = r.reasons;
    j["threats"] = r.threats;
    if (r.target) {
        j["target"] = {{"path", r.target->shown},
                       {"in_working_folder", r.target->in_working_folder}};
    } else {
        j["target"] = nullptr;
    }
}

// An input of 2,500 characters gives its first 2,000 and a line saying that 500 more are not
// shown; one of exactly 2,000 stays whole. The user is thus told when the decision rests on a part
// of the input.
std::string approval_input(std::string_view input) {
    const std::size_t total = count_code_points(input);
    if (total <= kApprovalInputChars) return std::string(input);
    return fmt::format("{}\n\u2026 {} more characters not shown",
                       first_code_points(input, kApprovalInputChars), total - kApprovalInputChars);
}

ApprovalRequest make_approval_request(std::string call_id, const GuardedCall& call,
                                      std::vector<Capability> capabilities,
                                      std::vector<std::string> reasons) {
    ApprovalRequest r;
    r.call_id = std::move(call_id);
    r.tool = call.tool;
    r.input = approval_input(call.input);
    r.severity = std::string(risk_label(call));
    r.server_id = call.server_id;
    r.tool_name = call.server_tool_name;
    r.capabilities = std::move(capabilities);
    r.reasons = std::move(reasons);
    // The reading the guard's check made, when the caller kept it.
    if (const auto reading = call.reading ? call.reading : guard::read_bash_call(call)) {
        // Reached only with a reading, kept or newly made; a call that has none leaves `threats`
        // empty. The order of the matches is kept.
        for (const guard::ThreatPattern* t : guard::scan_threats(*reading).matches) {
            r.threats.emplace_back(t->description);
        }
    }
    r.target = guard::file_tool_target(call);
    return r;
}

void to_json(nlohmann::ordered_json& j, const OrchestrateStep& s) {
    j = OrderedJson::object();
    j["tool"] = s.tool;
    j["input"] = s.input;
    if (s.output) j["output"] = *s.output;
    j["done"] = s.done;
    j["ok"] = s.ok;
}

// `ok` starts as true so that a running step does not look failed; it is an outcome only once
// `done` is true.
OrchestrateStep step_started(std::string_view tool, std::string_view input) {
    return {std::string(tool), first_code_points(input, kStepInputChars), std::nullopt, false,
            true};
}

// An empty output is still present as an empty string, which sets a finished step without output
// apart from one that has only started.
OrchestrateStep step_finished(std::string_view tool, std::string_view input,
                              std::string_view output, bool ok) {
    return {std::string(tool), first_code_points(input, kStepInputChars),
            first_code_points(output, kStepOutputChars), true, ok};
}

void to_json(nlohmann::ordered_json& j, const PlayAtRequest& r) {
    j = OrderedJson::object();
    j["requestId"] = r.request_id;
    j["videoId"] = r.video_id;
    // JSON has no NaN or infinity, so such a value is sent as null.
    j["seconds"] = std::isfinite(r.seconds) ? OrderedJson(r.seconds) : OrderedJson(nullptr);
}

}  // namespace vellumora::agent
