/*
 * Checks a job draft and encodes it into the flat record that is stored, then decodes parts of
 * such records again for the code that runs them. build_job writes the spec, schedule,
 * capabilities and delivery list as JSON texts; parse_agent_spec, job_action, job_schedule and
 * job_deliver_channels read such texts. The first three readers report bad text as an error, while
 * the delivery list falls back to a default. Nothing here keeps state between calls.
 */
#include "jobs/job.hpp"

#include <algorithm>
#include <ctime>

#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"

namespace vellumora::jobs {

Result<ScheduledJob> build_job(const JobDraft& draft, std::int64_t now) {
    // Only the Every form has a floor: 4 minutes is refused, 5 passes.
    if (const auto* every = std::get_if<Every>(&draft.schedule); every && every->minutes < 5)
        return fail("interval must be at least 5 minutes");
    if (trim_unicode_view(draft.name).empty()) return fail("name is required");
    if (count_code_points(draft.name) > kMaxJobNameChars)
        return fail("name is longer than " + std::to_string(kMaxJobNameChars) + " characters");
    const auto next = next_run_after(draft.schedule, now);
    if (!next)
        return fail("cannot resolve timestamp " + std::to_string(now) + " in the local zone");

    ScheduledJob job;
    if (const auto* agent_spec = std::get_if<AgentSpec>(&draft.kind)) {
        if (count_code_points(agent_spec->prompt) > kMaxPromptChars)
            return fail("prompt is longer than " + std::to_string(kMaxPromptChars) + " characters");
        OrderedJson spec;
        spec["prompt"] = agent_spec->prompt;
        auto text = dump_compact(spec);
        if (!text) return fail(Error::wrap("encode spec", text.error()));
        job.kind = "agent";
        job.spec = std::move(*text);
    } else {
        job.kind = "action";
        job.spec = write_app_action(std::get<AppAction>(draft.kind));
    }
    job.id = random_uuid_v4();
    job.name = draft.name;
    job.schedule = write_schedule(draft.schedule);
    job.capabilities = agent::encode_capabilities(draft.capabilities);
    auto deliver = dump_compact(Json(draft.deliver));
    if (!deliver) return fail(Error::wrap("encode deliver", deliver.error()));
    job.deliver = std::move(*deliver);
    // Out-of-range limits are pulled in rather than refused: 0 is stored as 1 and 50000 as 32000.
    job.max_tokens = std::clamp<std::int64_t>(draft.max_tokens, 1, kMaxJobTokens);
    job.enabled = true;
    job.state = "active";
    job.next_run_at = *next;
    job.created_at = now;
    job.updated_at = now;
    return job;
}

Result<JobKind> parse_agent_spec(std::string_view kind, std::string_view spec) {
    if (kind == "action") {
        auto action = parse_app_action(spec);
        if (!action) return fail(Error::wrap("bad action spec", action.error()));
        return JobKind{std::move(*action)};
    }
    if (kind == "agent") {
        // The lambda gives TRY and the shape checks one place to return to, so that each failure
        // gets the same prefix below.
        auto read = [&]() -> Result<std::string> {
            const Json v = TRY(parse_strict(spec));
            if (!v.is_object()) return fail(mismatch_detail(v, "struct AgentSpec"));
            const auto it = v.find("prompt");
            if (it == v.end()) return fail(missing_field_detail("prompt"));
            return as_string(*it);
        };
        auto prompt = read();
        if (!prompt) return fail(Error::wrap("bad agent spec", prompt.error()));
        // Checked outside the lambda so its message goes out without the prefix.
        if (trim_unicode_view(*prompt).empty()) return fail("prompt is required for an agent job");
        return JobKind{AgentSpec{std::move(*prompt)}};
    }
    return fail("unknown job kind '" + std::string(kind) + "'");
}

Result<AppAction> job_action(const ScheduledJob& job) {
    auto action = parse_app_action(job.spec);
    if (!action) return fail(Error::wrap("job " + job.id + ": bad action spec", action.error()));
    return action;
}

Result<Schedule> job_schedule(const ScheduledJob& job) {
    auto schedule = parse_schedule(job.schedule);
    // The text carries the job id itself, since scheduler_tick logs it with nothing but its own
    // prefix and suffix.
    if (!schedule) return fail(Error::wrap("job " + job.id + ": bad schedule", schedule.error()));
    return schedule;
}

std::vector<std::string> job_deliver_channels(const ScheduledJob& job) {
    auto value = parse_strict(job.deliver);
    // A readable empty array is not a fallback case: it comes back empty, and run_job then sends
    // no notification.
    if (!value || !value->is_array()) return {"local"};
    std::vector<std::string> out;
    for (const auto& item : *value) {
        // One item of another type voids the whole list, so ["a", 3] gives ["local"] and not
        // ["a"].
        if (!item.is_string()) return {"local"};
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::vector<std::string> tools_for_capabilities(std::span<const agent::Capability> capabilities) {
    std::vector<std::string> out;
    for (const auto c : capabilities) {
        for (const auto tool : agent::granted_tools(c)) {
            // Searching the output drops repeats without sorting, so grants of a, b and then b, c
            // come out as a, b, c.
            if (std::find(out.begin(), out.end(), tool) == out.end()) out.emplace_back(tool);
        }
    }
    return out;
}

std::vector<agent::Capability> grantable_of(std::span<const std::string> names) {
    std::vector<agent::Capability> out;
    for (const auto& name : names) {
        if (auto c = agent::grantable_capability(name)) out.push_back(*c);
    }
    return out;
}

}  // namespace vellumora::jobs
