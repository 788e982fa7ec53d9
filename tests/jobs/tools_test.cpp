// The tools of scheduled jobs: the agent's schedule tools, the run tools and the tool list a run
// is offered, and agent runs end to end against the loopback model.

#include "jobs/tools.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/loop_tools.hpp"
#include "app/app_state.hpp"
#include "fakes/fake_llm_provider.hpp"
#include "jobs/agent_run.hpp"
#include "jobs/run.hpp"
#include "jobs/store.hpp"
#include "llm/fixture.hpp"
#include "support/pool_sql.hpp"

namespace vellumora::testing {
namespace {

using agent::Capability;
using nlohmann::json;

// Pulls the function names out of a list of tool definitions, keeping their order so that tests
// can compare it.
std::vector<std::string> names(const Json& defs) {
    std::vector<std::string> out;
    for (const auto& d : defs) out.push_back(d["function"]["name"]);
    return out;
}

TEST(RunToolList, WhatCapabilitiesOffer) {
    // Notify brings no tool of its own, yet read_tool_result is still offered.
    EXPECT_EQ(names(jobs::granted_tool_definitions(std::vector{Capability::Notify})),
              std::vector<std::string>{"read_tool_result"});
    const auto offered = names(jobs::granted_tool_definitions(
        std::vector{Capability::WriteArtifact, Capability::ReadLibrary, Capability::WebSearch}));
    // In the catalogue's order, not the capabilities'.
    EXPECT_EQ(offered, (std::vector<std::string>{"web_search", "search_library", "list_videos",
                                                 "save_artifact", "read_tool_result"}));
    EXPECT_EQ(names(jobs::scheduled_run_tool_definitions()),
              (std::vector<std::string>{"learner_stats", "due_review_counts", "save_artifact",
                                        "create_vocab_cards", "create_study_note"}));
    EXPECT_EQ(names(jobs::schedule_tool_definitions()),
              (std::vector<std::string>{"list_schedules", "create_schedule", "pause_schedule",
                                        "delete_schedule"}));
}

TEST(RunToolList, LearnerStatsDays) {
    // Whole numbers are clamped to 1 through 90, so 0 and -5 give 1 and 365 gives 90. A string, a
    // fraction or a missing value falls back to 7. So does 18446744073709551615, which does not
    // fit a signed 64-bit integer and is therefore not clamped to 90.
    const struct {
        json args;
        std::int64_t days;
    } cases[] = {{{{"range_days", "30"}}, 7}, {{{"range_days", 0}}, 1},
                 {{{"range_days", -5}}, 1},   {{{"range_days", 365}}, 90},
                 {{{"range_days", 2.5}}, 7},  {json::object(), 7},
                 {{{"range_days", 30}}, 30},  {{{"range_days", 18446744073709551615ull}}, 7}};
    for (const auto& c : cases) EXPECT_EQ(jobs::learner_stats_days(c.args), c.days) << c.args;
}

// Runs the tools and whole agent runs inside a test host, with a fake model provider in place of a
// real one. Tools are reached through the app's shared state, and their effects are checked by
// reading the same database pool.
class JobTools : public LlmHostTest {
  protected:
    void before_setup() override {
        auto hooks = jobs::default_run_hooks();
        // A fixed clock keeps times that come from this hook from depending on when the test runs.
        hooks.now = [] { return std::int64_t{1'750'000'000}; };
        hooks.actions.log = [this](std::string_view line) { logged.emplace_back(line); };
        host->app().states().manage(std::make_shared<jobs::JobsState>(std::move(hooks)));
    }
    agent::LoopTools& tools() { return host->app().states().state<agent::LoopTools>(); }
    const db::DbPool& pool() { return host->app().states().state<AppState>().db; }
    // A refused request still comes back as a successful result whose text tells the model what
    // was wrong. That is why the success check here also holds in the tests of bad arguments.
    std::string schedule_tool(std::string_view name, const json& args) {
        auto r = tools().run_schedule_tool(name, args);
        EXPECT_TRUE(r) << r.error().text();
        return r.value_or("");
    }
    std::string run_tool(std::string_view name, const json& args) {
        // The tool acts on behalf of the job named in `run`, which is how cards and artifacts come
        // to carry that job's id.
        auto r = tools().run_scheduled_run_tool(name, args, run);
        EXPECT_TRUE(r) << r.error().text();
        return r.value_or("");
    }
    std::string add_job(const std::string& spec, const std::string& capabilities,
                        std::int64_t max_tokens = 4000, const std::string& kind = "agent") {
        jobs::ScheduledJob job;
        // The id is fixed to match the one in `run`, so what a tool writes can be looked up under
        // this job.
        job.id = "job-1";
        job.name = "Digest";
        job.kind = kind;
        job.spec = spec;
        job.schedule = R"({"kind":"every","minutes":30})";
        job.capabilities = capabilities;
        job.deliver = "[]";
        job.max_tokens = max_tokens;
        EXPECT_TRUE(jobs::insert_scheduled_job(pool(), job));
        return job.id;
    }
    // Points the chosen provider at the fake server and stores a key for it. Both halves are
    // needed: with the selection alone a run is skipped, as the last test shows.
    void use_cloud() {
        select("openai", "gpt-4o", fake.base_url());
        store_key("provider_key_openai", "sk-test");
    }

    agent::ScheduledRunContext run{"job-1", {Capability::WriteArtifact}, 0};
    FakeLlmProvider fake;
    std::vector<std::string> logged;
};

TEST_F(JobTools, ScheduleTools) {
    EXPECT_EQ(schedule_tool("list_schedules", json::object()), "No scheduled tasks.");
    // Leaves out deliver and the token limit on purpose, so that the stored job shows their
    // defaults.
    const std::string created = schedule_tool(
        "create_schedule", {{"name", "Words"},
                            {"kind", "action"},
                            {"spec", R"({"action":"review_due_report"})"},
                            {"schedule", R"({"kind":"every","minutes":30})"},
                            {"capabilities", {"web_search", "shell", "notify", "web_search"}}});
    // The id is made during the call, so just the text before it can be compared; the id itself is
    // then read from the store.
    ASSERT_TRUE(created.starts_with("Created schedule \"Words\" (id: ")) << created;
    // Taken as a copy, because the list it comes from is a temporary that is gone after this line.
    const auto job = jobs::scheduled_jobs_all(pool())->at(0);
    EXPECT_EQ(job.deliver, R"(["local"])");
    // The unknown name shell is dropped silently, while the order and the repeated web_search are
    // kept as given.
    EXPECT_EQ(job.capabilities, R"(["web_search","notify","web_search"])");
    EXPECT_EQ(job.max_tokens, 8192);
    EXPECT_EQ(schedule_tool("list_schedules", json::object()),
              "1 scheduled task(s):\n- \"Words\" (id: " + job.id +
                  ") kind=action state=active enabled=true next_run_at=" +
                  std::to_string(*job.next_run_at) + "\n");

    // A value of the wrong type counts as missing. The schedule is missing too, but the spec is
    // reported first.
    EXPECT_EQ(schedule_tool("create_schedule", {{"name", "x"}, {"kind", "agent"}, {"spec", 5}}),
              "create_schedule: spec is required");
    // An empty name is a string and so passes the argument check. It is refused by a later rule,
    // whose message carries no tool name in front.
    EXPECT_EQ(schedule_tool("create_schedule", {{"name", ""},
                                                {"kind", "action"},
                                                {"spec", R"({"action":"db_backup"})"},
                                                {"schedule", R"({"kind":"every","minutes":30})"}}),
              "name is required");
    // Compared by its beginning, as the rest of the message is the JSON reader's own wording.
    EXPECT_TRUE(schedule_tool("pause_schedule", {{"id", 7}})
                    .starts_with("pause_schedule: id is required (invalid type: integer `7`"));
    EXPECT_EQ(schedule_tool("pause_schedule", {{"id", "nobody"}}),
              "pause_schedule: no such job: nobody");
    EXPECT_EQ(schedule_tool("delete_schedule", {{"id", "nobody"}}),
              "delete_schedule: no such job: nobody");
    EXPECT_EQ(schedule_tool("pause_schedule", {{"id", job.id}}), "Paused schedule " + job.id + ".");
    // Pausing keeps the job and changes its state; the row goes away with the delete that follows.
    EXPECT_EQ(jobs::scheduled_jobs_all(pool())->at(0).state, "paused");
    EXPECT_EQ(schedule_tool("delete_schedule", {{"id", job.id}}),
              "Deleted schedule " + job.id + ".");
    EXPECT_EQ(schedule_tool("list_schedules", json::object()), "No scheduled tasks.");
}

TEST_F(JobTools, ArtifactsCardsAndNotes) {
    // The job row has to be there first, since the artifacts and cards below are saved under its
    // id.
    add_job(R"({"prompt":"x"})", "[]");
    // A missing title becomes Untitled, whereas a missing body is an error, as the call further
    // down shows.
    EXPECT_EQ(run_tool("save_artifact", {{"body_md", "Plan"}}), "Saved artifact \"Untitled\".");
    const auto art = jobs::scheduled_artifacts_for_job(pool(), "job-1", 5)->at(0);
    EXPECT_EQ(art.kind, "report");
    EXPECT_EQ(art.body_md, "Plan");
    EXPECT_TRUE(run_tool("save_artifact", {{"title", "T"}})
                    .starts_with("save_artifact: body_md is required (missing field `body_md`"));

    pool_exec(pool(), "INSERT INTO videos (path, title) VALUES ('/m/a.mp4', 'A')");
    const auto video = *pool_scalar<std::int64_t>(pool(), "SELECT MAX(id) FROM videos");
    pool_exec(pool(),
              "INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (?1, 1.5, 2.25, "
              "'Hello world')",
              video);
    // The cue runs from 1.5 to 2.25 seconds; a card made from it stores milliseconds, 1500 to
    // 2250.
    const auto cue = *pool_scalar<std::int64_t>(pool(), "SELECT MAX(id) FROM subtitles");
    // One good card with spaces around its word, one without a subtitle, and one whose word is not
    // in the cue.
    json cards = json::array({{{"subtitle_id", cue}, {"target_word", " Hello "}},
                              {{"target_word", "world"}},
                              {{"subtitle_id", cue}, {"target_word", "cat"}}});
    // Cards are judged one by one, so two bad ones do not stop the good one. The reasons follow in
    // input order, separated by semicolons.
    EXPECT_EQ(run_tool("create_vocab_cards", {{"cards", cards}}),
              "Created 1 card(s); 2 skipped: missing subtitle_id; 'cat' not found in subtitle " +
                  std::to_string(cue));
    // The target word is trimmed and lowercased to hello, while the surface form keeps the cue's
    // own spelling, Hello. The offsets 0 to 5 mark that word within Hello world.
    EXPECT_EQ(pool_scalar<std::string>(
                  pool(),
                  "SELECT target_word || '|' || surface_form || '|' || target_start || '-' "
                  "|| target_end || '|' || start_ms || '-' || end_ms || '|' || "
                  "origin_job_id FROM vocab_cards"),
              "hello|Hello|0-5|1500-2250|job-1");
    // Sending the same card again creates nothing, so a repeated run does not pile up copies. The
    // message quotes the word as it was sent, spaces included.
    EXPECT_EQ(run_tool("create_vocab_cards", {{"cards", {cards[0]}}}),
              "Created 0 card(s); 1 skipped: subtitle " + std::to_string(cue) +
                  ": ' Hello ' is already a card, not duplicated");
    EXPECT_EQ(run_tool("create_vocab_cards", {{"cards", json::array()}}), "Created 0 card(s).");
    // The limit is applied to the request as a whole, before the cards are looked at: 51 copies of
    // an existing card give this message and not 51 skips.
    EXPECT_EQ(run_tool("create_vocab_cards", {{"cards", std::vector<json>(51, cards[0])}}),
              "too many cards: 51 requested, 50 is the per-run maximum");
    EXPECT_EQ(run_tool("create_vocab_cards", {{"cards", "x"}}),
              "create_vocab_cards: cards must be an array");

    EXPECT_EQ(run_tool("create_study_note",
                       {{"video_id", video},
                        {"content", "| a | b |\n|---|---|\n| 1 | ~~2~~ |\n\n<script>x</script>"}}),
              "Added to the study note for video " + std::to_string(video) + ".");
    const auto body = pool_scalar<std::string>(pool(), "SELECT body FROM notes").value_or("");
    // The Markdown is stored as HTML, with tables and strikethrough supported, and the raw script
    // element in the input does not reach the stored body.
    EXPECT_NE(body.find("<table>"), std::string::npos) << body;
    EXPECT_NE(body.find("<del>2</del>"), std::string::npos) << body;
    EXPECT_EQ(body.find("<script>"), std::string::npos) << body;
    EXPECT_TRUE(run_tool("create_study_note", {{"content", "x"}})
                    .starts_with("create_study_note: video_id is required ("));
}

// Builds one call as a chat model would send it. The arguments are JSON text inside a string, not
// a nested object.
json tool_call(const std::string& id, const std::string& name, const std::string& arguments) {
    return {
        {"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}};
}

TEST_F(JobTools, AgentRunsAgainstTheModel) {
    // Pins the length of the system text, so an edit that changes its size has to be made here as
    // well.
    EXPECT_EQ(jobs::scheduled_run_system_text().size(), 1493u);
    // The token limit of 0 is deliberate: the request checked below must still ask for at least 1.
    add_job(R"({"prompt":"Write my digest"})", R"(["read_learner_data"])", 0);
    use_cloud();
    fake.on_chat({FakeLlmProvider::chat_answer("## Weekly digest\nAll good.")});
    // The run is complete when this returns, so its row and artifact can be read straight away.
    ASSERT_TRUE(jobs::trigger_now(host->app(), host->app().state<jobs::JobsState>(), "job-1"));
    const auto row = jobs::scheduled_runs_for_job(pool(), "job-1", 5)->at(0);
    EXPECT_EQ(row.status, "ok") << row.error.value_or("");
    // The summary is the heading of the answer without its Markdown marks.
    EXPECT_EQ(row.summary, "Weekly digest");
    auto arts = *jobs::scheduled_artifacts_for_job(pool(), "job-1", 5);
    // The model called no tool here, so its final answer was itself saved as a report, text
    // unchanged.
    ASSERT_EQ(arts.size(), 1u);
    EXPECT_EQ(arts[0].kind, "report");
    EXPECT_EQ(arts[0].body_md, "## Weekly digest\nAll good.");
    const auto body = fake.chat_requests().at(0).body;
    EXPECT_EQ(body["max_tokens"], 1);
    EXPECT_EQ(body["messages"][0]["content"], jobs::scheduled_run_system_text());
    EXPECT_EQ(body["messages"][1]["content"], "Write my digest");
    // read_learner_data brings the first two tools; read_tool_result comes on top of what was
    // granted.
    EXPECT_EQ(names(body["tools"]),
              (std::vector<std::string>{"learner_stats", "due_review_counts", "read_tool_result"}));

    // A run that saved its own artifact gets no second one.
    pool_exec(pool(), "UPDATE scheduled_jobs SET capabilities = '[\"write_artifact\"]'");
    // Two replies are queued for the two rounds of the run: the first asks for the tool, the
    // second ends the run once the tool's result has gone back.
    fake.on_chat({FakeLlmProvider::chat_tool_calls(json::array({tool_call(
                      "c1", "save_artifact", R"({"title":"Mine","body_md":"# Mine"})")})),
                  FakeLlmProvider::chat_answer("## Weekly digest\nSaved.")});
    ASSERT_TRUE(jobs::trigger_now(host->app(), host->app().state<jobs::JobsState>(), "job-1"));
    EXPECT_EQ(jobs::scheduled_runs_for_job(pool(), "job-1", 1)->at(0).summary, "Weekly digest");
    arts = *jobs::scheduled_artifacts_for_job(pool(), "job-1", 5);
    // One artifact from the first run and one from this run. Had the closing answer been saved as
    // well, there would be three.
    EXPECT_EQ(arts.size(), 2u);
    // Either position is accepted, so the test does not depend on the order of the two.
    EXPECT_EQ(arts[0].title == "Mine" || arts[1].title == "Mine", true);
}

TEST_F(JobTools, AgentRunWithoutAProvider) {
    add_job(R"({"prompt":"x"})", "[]");
    select("openai", "gpt-4o", fake.base_url());  // no key stored
    // Triggering succeeds although the model cannot be reached: the outcome is recorded on the run
    // as skipped, with the reason in its error and no summary.
    ASSERT_TRUE(jobs::trigger_now(host->app(), host->app().state<jobs::JobsState>(), "job-1"));
    const auto row = jobs::scheduled_runs_for_job(pool(), "job-1", 5)->at(0);
    EXPECT_EQ(row.status, "skipped");
    EXPECT_EQ(row.error, "scheduler: no LLM provider configured");
    EXPECT_EQ(row.summary, std::nullopt);
}

}  // namespace
}  // namespace vellumora::testing
