/*
 * Checks how a job draft becomes a stored record and how the stored text is read back, without a
 * host or a database. build_job is given the present time, so next run times can be compared
 * exactly. Specs, schedules, capabilities and channels are kept as JSON text; the building tests
 * compare that text whole, and the reader tests feed in broken text to see which errors or
 * fallbacks result.
 */
#include "jobs/job.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora::jobs {
namespace {

using agent::Capability;

// Fills in what build_job needs, so that a test spoils one part and sees the error for that part.
JobDraft draft(Schedule schedule, std::string name = "Daily digest") {
    JobDraft d;
    d.name = std::move(name);
    d.kind = AgentSpec{"Summarise my week"};
    d.schedule = schedule;
    d.max_tokens = 4000;
    return d;
}

TEST(BuildJob, RefusalsInOrder) {
    // Both the interval and the name are bad here, and the schedule is reported first.
    EXPECT_EQ(build_job(draft(Every{4}, "  "), 0).error().text(),
              "interval must be at least 5 minutes");
    EXPECT_EQ(build_job(draft(Daily{9, 0}, " \t"), 0).error().text(), "name is required");
    // 201 characters here and 20'001 below are each one past the longest text allowed.
    EXPECT_EQ(build_job(draft(Daily{9, 0}, std::string(201, 'n')), 0).error().text(),
              "name is longer than 200 characters");
    auto long_prompt = draft(Daily{9, 0});
    long_prompt.kind = AgentSpec{std::string(20'001, 'p')};
    EXPECT_EQ(build_job(long_prompt, 0).error().text(), "prompt is longer than 20000 characters");
}

TEST(BuildJob, TheRecordAsBuilt) {
    testing::ScopedTz tz("UTC");
    auto d = draft(Every{5}, " Morning ");
    d.capabilities = {Capability::ReadLearnerData, Capability::WebSearch};
    d.deliver = {"local", "email"};
    const auto job = build_job(d, 1'000'000);
    ASSERT_TRUE(job) << job.error().text();
    // A version 4 UUID as text: 36 characters with the version digit at index 14.
    EXPECT_EQ(job->id.size(), 36u);
    EXPECT_EQ(job->id[14], '4');
    // Surrounding spaces are stored as given, although a name of nothing but blanks is refused.
    EXPECT_EQ(job->name, " Morning ");
    EXPECT_EQ(job->kind, "agent");
    EXPECT_EQ(job->spec, R"({"prompt":"Summarise my week"})");
    EXPECT_EQ(job->schedule, R"({"kind":"every","minutes":5})");
    EXPECT_EQ(job->capabilities, R"(["read_learner_data","web_search"])");
    EXPECT_EQ(job->deliver, R"(["local","email"])");
    EXPECT_EQ(job->max_tokens, 4000);
    EXPECT_TRUE(job->enabled);
    EXPECT_EQ(job->state, "active");
    // 1'000'000 + 5 * 60: seconds, counted from the time passed in.
    EXPECT_EQ(job->next_run_at, 1'000'300);
    EXPECT_EQ(job->last_run_at, std::nullopt);
    EXPECT_EQ(job->created_at, 1'000'000);
    EXPECT_EQ(job->updated_at, 1'000'000);

    auto action = draft(Daily{7, 45});
    action.kind = AppAction{WeeklySummary{7}};
    // Too large a token budget is cut down to the limit, not refused.
    action.max_tokens = 1'000'000;
    const auto built = build_job(action, 1'000'000);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->kind, "action");
    EXPECT_EQ(built->spec, R"({"action":"weekly_summary","range_days":7})");
    EXPECT_EQ(built->capabilities, "[]");
    EXPECT_EQ(built->deliver, "[]");
    EXPECT_EQ(built->max_tokens, kMaxJobTokens);
}

TEST(ParseAgentSpec, KindsAndPrompts) {
    EXPECT_EQ(parse_agent_spec("Agent", "{}").error().text(), "unknown job kind 'Agent'");
    EXPECT_EQ(parse_agent_spec("agent", R"({"prompt":"   "})").error().text(),
              "prompt is required for an agent job");
    EXPECT_EQ(
        parse_agent_spec("agent", R"({"prompt":42})").error().text().rfind("bad agent spec: ", 0),
        0u);
    EXPECT_EQ(parse_agent_spec("action", R"({"action":"weekly_summary"})").error().text(),
              "bad action spec: missing field `range_days`");
    // Unknown fields are ignored, and the prompt keeps its spaces.
    const auto kept = parse_agent_spec("agent", R"({"prompt":" hi ","other":1})");
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::get<AgentSpec>(*kept).prompt, " hi ");
}

TEST(StoredJobReaders, FallbacksAndErrors) {
    ScheduledJob job;
    job.id = "j1";
    job.schedule = R"({"kind":"hourly"})";
    job.spec = "{";
    EXPECT_EQ(job_schedule(job).error().text().rfind("job j1: bad schedule: unknown variant", 0),
              0u);
    EXPECT_EQ(job_action(job).error().text().rfind("job j1: bad action spec: ", 0), 0u);
    // An empty list stays empty, but text that is not a list of strings falls back to "local" as a
    // whole: one number in the list also discards the "a" beside it.
    for (const auto& [text, expected] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{{"[]", {}},
                                                                       {R"(["email"])", {"email"}},
                                                                       {"nope", {"local"}},
                                                                       {R"(["a",1])", {"local"}}}) {
        job.deliver = text;
        EXPECT_EQ(job_deliver_channels(job), expected) << text;
    }
}

TEST(StoredJobReaders, ToolsOfCapabilities) {
    // Tools follow the order in which the capabilities are first named, and the repeated one adds
    // nothing.
    EXPECT_EQ(tools_for_capabilities(std::vector{
                  Capability::WriteStudyData, Capability::ReadLibrary, Capability::WriteStudyData}),
              (std::vector<std::string>{"create_vocab_cards", "create_study_note", "search_library",
                                        "list_videos"}));
    EXPECT_TRUE(tools_for_capabilities(std::vector{Capability::Notify}).empty());
    // Names that are unknown or may not be granted to a job are dropped without an error.
    EXPECT_EQ(grantable_of(std::vector<std::string>{"shell", "web_search", "write_file", "zzz"}),
              std::vector{Capability::WebSearch});
}

}  // namespace
}  // namespace vellumora::jobs
