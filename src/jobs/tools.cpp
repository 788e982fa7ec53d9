/*
 * Carries out the tool calls that manage schedules and those that an unattended run does its work
 * with, and describes these tools as JSON schemas. JobsLoopTools picks a helper by tool name; the
 * helper checks the arguments, calls the stores for jobs, cards, notes or progress, and answers
 * with a sentence. Bad arguments and storage failures come back as such sentences too, so a failed
 * Result from the two dispatchers means an unknown tool name. granted_tool_definitions narrows the
 * catalogue to what a job's capabilities permit. Tool names in the schemas and in the dispatchers
 * must stay the same.
 */
#include "jobs/tools.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "agent/tool_defs.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "core/ids.hpp"
#include "core/markdown.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "core/unicode.hpp"
#include "jobs/store.hpp"
#include "media/note_hooks.hpp"
#include "notes/note_events.hpp"
#include "notes/notes.hpp"
#include "progress/dashboard.hpp"
#include "progress/due_counts.hpp"
#include "subtitles/subtitles.hpp"
#include "vocabulary/analysis_wake.hpp"
#include "vocabulary/card_creation.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::jobs {
namespace {

Json prop(std::string_view type, std::string_view description) {
    return Json{{"type", type}, {"description", description}};
}

// The name sits under "function" in a definition. A missing object or a name that is not a string
// gives an empty string instead of an exception, so one odd entry does not stop
// granted_tool_definitions.
std::string name_of(const Json& def) {
    const auto f = def.find("function");
    if (f == def.end() || !f->is_object()) return {};
    const auto n = f->find("name");
    return n != f->end() && n->is_string() ? n->get<std::string>() : std::string();
}

// Whole Unix seconds, the unit used here for job and artifact times. Cards and study notes take
// now_ms() instead, and mixing the two would be off by a factor of 1000.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The string elements of an array argument, in order; anything else gives none.
std::vector<std::string> string_items(const Json& arguments, std::string_view key) {
    std::vector<std::string> out;
    if (!arguments.is_object()) return out;
    const auto it = arguments.find(std::string(key));
    if (it == arguments.end() || !it->is_array()) return out;
    for (const auto& item : *it) {
        // An item of another type is passed over without failing the list: ["local", 3] gives just
        // "local".
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

Result<std::string> read_id(const Json& arguments) {
    std::string id;
    const RecordField fields[] = {text_field("id", id)};
    TRY(read_record_value(arguments, "IdArgs", fields));
    return id;
}

// Builds a job in stages: required strings, schedule, spec, draft, then build_job and the insert.
// The first stage to fail ends the call with its text, so nothing is stored unless the earlier
// ones have passed.
std::string create_schedule(const db::DbPool& pool, const Json& args) {
    // Presence and type are checked before args is indexed below: operator[] on a const Json
    // object must not be given a missing key, and get<std::string> throws on another type. The
    // order of this list decides which missing field is named first.
    for (const char* key : {"name", "kind", "spec", "schedule"}) {
        const auto it = args.is_object() ? args.find(key) : args.end();
        if (!args.is_object() || it == args.end() || !it->is_string())
            return std::string("create_schedule: ") + key + " is required";
    }
    auto schedule = parse_schedule(args["schedule"].get<std::string>());
    if (!schedule) return "create_schedule: bad schedule: " + schedule.error().text();
    auto kind = parse_agent_spec(args["kind"].get<std::string>(), args["spec"].get<std::string>());
    if (!kind) return kind.error().text();
    JobDraft draft;
    draft.name = args["name"].get<std::string>();
    // The draft gets what grantable_of returns, not the names as requested. requested_capabilities
    // makes the same call, so the two must stay in step.
    draft.capabilities = grantable_of(string_items(args, "capabilities"));
    draft.deliver = string_items(args, "deliver");
    if (draft.deliver.empty()) draft.deliver = {"local"};
    draft.kind = std::move(*kind);
    draft.schedule = *schedule;
    draft.max_tokens = 8192;
    auto job = build_job(draft, now_seconds());
    if (!job) return job.error().text();
    if (auto stored = insert_scheduled_job(pool, *job); !stored)
        return "create_schedule: " + stored.error().text();
    return "Created schedule \"" + job->name + "\" (id: " + job->id + ").";
}

// A tool name other than pause_schedule takes the delete branch, so the caller must have narrowed
// the name first, as run_schedule_tool does. Both store calls return a row count, which lets one
// path report a failure, an unknown id (0 rows) and success.
std::string pause_or_delete(const db::DbPool& pool, std::string_view tool, const Json& args) {
    const std::string t(tool);
    auto id = read_id(args);
    if (!id) return t + ": id is required (" + id.error().text() + ")";
    auto changed = tool == "pause_schedule" ? set_scheduled_job_enabled(pool, *id, false)
                                            : delete_scheduled_job(pool, *id);
    if (!changed) return t + ": " + changed.error().text();
    if (*changed == 0) return t + ": no such job: " + *id;
    return (tool == "pause_schedule" ? "Paused schedule " : "Deleted schedule ") + *id + ".";
}

std::string learner_stats(const db::DbPool& pool, const Json& args) {
    // The clamped number is used for both the query and the heading, so a request for 365 days is
    // answered, and labelled, as 90.
    const std::int64_t days = learner_stats_days(args);
    const auto s = progress::daily_activity_series(pool, days);
    if (!s) return "learner_stats: " + s.error().text();
    std::string out = "Study stats for the last " + std::to_string(days) + " days:\n";
    out += "- current streak: " + std::to_string(s->streak_days) + " days\n";
    out += "- best streak: " + std::to_string(s->best_streak) + " days\n";
    out += "- vocabulary reviews: " + std::to_string(s->vocab_review_count) + "\n";
    out += "- shadowing reviews: " + std::to_string(s->shadow_review_count) + "\n";
    out += "- dictation attempts: " + std::to_string(s->dictation_count) + "\n";
    // Without a score the line is left out rather than shown as 0. nearbyint rounds halves to the
    // even number in the default rounding mode, so 82.5 is shown as 82 and 83.5 as 84.
    if (s->avg_pron_score) {
        out += "- average pronunciation score: " +
               std::to_string(static_cast<long long>(std::nearbyint(*s->avg_pron_score))) + "\n";
    }
    return out;
}

std::string save_artifact(const db::DbPool& pool, const Json& args,
                          const agent::ScheduledRunContext& run) {
    RunArtifact a;
    a.title = "Untitled";
    a.kind = "report";
    const RecordField fields[] = {text_field("title", a.title, FieldRule::Defaulted),
                                  text_field("kind", a.kind, FieldRule::Defaulted),
                                  text_field("body_md", a.body_md)};
    if (auto read = read_record_value(args, "SaveArtifactArgs", fields); !read)
        return "save_artifact: body_md is required (" + read.error().text() + ")";
    a.id = random_uuid_v4();
    // The job and run come from the run's context, not from the arguments, so a tool call cannot
    // choose which job its artifact is filed under.
    a.job_id = run.job;
    a.run_id = run.run_id;
    a.created_at = now_seconds();
    if (auto stored = insert_scheduled_artifact(pool, a); !stored)
        return "save_artifact: " + stored.error().text();
    return "Saved artifact \"" + a.title + "\".";
}

// The first occurrence of the lower-cased target in the lower-cased text, as characters of the
// text (simple lower-casing keeps one character for one).
struct Match {
    std::string surface;
    // start and end count characters (code points), not UTF-8 bytes, and end is one past the last.
    std::int64_t start = 0;
    std::int64_t end = 0;
};
// Works on UTF-32 so that a position is a character index. For "Der Hund läuft" and "LÄUFT" the
// match is 9 to 14, while in UTF-8 bytes it would end at 15. A position found in lowered can be
// used on chars because the lowering replaces characters in place and keeps the length; the
// surface therefore keeps the text's own casing.
std::optional<Match> find_lowered(std::string_view text, std::string_view target) {
    std::u32string chars = utf8_to_u32(text);
    std::u32string lowered = chars;
    for (auto& c : lowered) c = lower_char_simple(c);
    std::u32string needle = utf8_to_u32(target);
    for (auto& c : needle) c = lower_char_simple(c);
    const auto at = lowered.find(needle);
    // find reports an empty needle at position 0, so that case has to be ruled out by itself.
    if (needle.empty() || at == std::u32string::npos) return std::nullopt;
    return Match{u32_to_utf8(std::u32string_view(chars).substr(at, needle.size())),
                 static_cast<std::int64_t>(at), static_cast<std::int64_t>(at + needle.size())};
}

// Truncates towards zero, so 1.2345 becomes 1234. NaN and values outside the range are dealt with
// first, because casting them to int64 is undefined; the bounds sit slightly inside the int64
// limits of about 9.22e18, so what remains fits.
std::int64_t seconds_to_ms(double seconds) {
    if (std::isnan(seconds)) return 0;
    const double ms = std::trunc(seconds * 1000.0);
    if (ms >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

// Empty when the card was made; "already" when it was there; else the failure text.
std::string make_card(const db::DbPool& pool, vocabulary::AnalysisWake& wake,
                      const media::Subtitle& cue, const std::string& target_word,
                      const std::string& job_id, std::int64_t now_ms_value) {
    // This lower-cased form is what the card stores as target_word. The search below starts again
    // from the trimmed original, because find_lowered does its own one-for-one lowering to keep
    // the positions right.
    const std::string target = to_lower_unicode(trim_unicode_view(target_word));
    if (target.empty()) return "target_word is empty";
    const auto match = find_lowered(cue.text, trim_unicode_view(target_word));
    if (!match) return "'" + target_word + "' not found in subtitle " + std::to_string(cue.id);
    vocabulary::VocabCard card;
    card.card_id = random_uuid_v4();
    card.media_id = cue.video_id;
    card.subtitle_id = cue.id;
    card.sentence = cue.text;
    card.target_word = target;
    card.surface_form = match->surface;
    card.target_start = match->start;
    card.target_end = match->end;
    card.start_ms = seconds_to_ms(cue.start_time);
    card.end_ms = seconds_to_ms(cue.end_time);
    card.learning_state = "New";
    card.analysis_state = "pending";
    card.created_at = now_ms_value;
    const std::string prefix = "subtitle " + std::to_string(cue.id) + ": ";
    if (auto inserted = vocabulary::insert_vocab_card(pool, card, wake); !inserted)
        return prefix + inserted.error().text();
    // The update addresses the card_id made above for this attempt. A count of 1 means that card
    // was stored; another count, although the insert did not fail, is taken to mean that the word
    // was a card already.
    auto marked = vocabulary::set_card_origin_job(pool, card.card_id, job_id);
    if (!marked) return prefix + marked.error().text();
    return *marked == 1 ? std::string() : std::string("already");
}

std::string create_vocab_cards(const db::DbPool& pool, vocabulary::AnalysisWake& wake,
                               const Json& args, const agent::ScheduledRunContext& run) {
    const auto cards = args.is_object() ? args.find("cards") : args.end();
    if (!args.is_object() || cards == args.end() || !cards->is_array())
        return "create_vocab_cards: cards must be an array";
    // Refused as a whole before the loop, so an oversized call creates no cards instead of some of
    // them.
    if (cards->size() > kMaxCardsPerCall) {
        return "too many cards: " + std::to_string(cards->size()) + " requested, " +
               std::to_string(kMaxCardsPerCall) + " is the per-run maximum";
    }
    const std::int64_t now = now_ms();
    std::size_t created = 0;
    std::vector<std::string> skipped;
    for (const auto& item : *cards) {
        const Json* id_value =
            item.is_object() && item.contains("subtitle_id") ? &item["subtitle_id"] : nullptr;
        // A value such as 12.0 is a float to Json and is refused. Unsigned values above the int64
        // maximum are refused too, since converting them to int64 would not keep their value.
        if (!id_value || !id_value->is_number_integer() ||
            (id_value->is_number_unsigned() &&
             id_value->get<std::uint64_t>() >
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
            skipped.push_back("missing subtitle_id");
            continue;
        }
        const std::int64_t subtitle_id = id_value->get<std::int64_t>();
        const auto word = item.find("target_word");
        // A missing or non-string word becomes empty and is then reported by make_card, so the
        // item still shows up among the skipped ones.
        const std::string target =
            word != item.end() && word->is_string() ? word->get<std::string>() : std::string();
        const std::string sid = "subtitle " + std::to_string(subtitle_id);
        auto cue = subtitles::get_cue(pool, subtitle_id);
        if (!cue) {
            skipped.push_back(sid + ": " + cue.error().text());
            continue;
        }
        const std::string outcome = make_card(pool, wake, *cue, target, run.job, now);
        // The outcome is text: empty for a new card, "already" for a duplicate, otherwise a
        // reason. A bad item does not end the loop, so cards made before it stay and later ones
        // are still tried.
        if (outcome.empty()) {
            ++created;
        } else if (outcome == "already") {
            skipped.push_back(sid + ": '" + target + "' is already a card, not duplicated");
        } else {
            skipped.push_back(outcome);
        }
    }
    // Two cards made and one item without an id give "Created 2 card(s); 1 skipped: missing
    // subtitle_id".
    std::string out = "Created " + std::to_string(created) + " card(s)";
    if (skipped.empty()) return out + ".";
    out += "; " + std::to_string(skipped.size()) + " skipped: ";
    for (std::size_t i = 0; i < skipped.size(); ++i) out += (i ? "; " : "") + skipped[i];
    return out;
}

std::string create_study_note(App& app, const Json& args) {
    std::int64_t video_id = 0;
    std::string content;
    // The lambda has its own Result<void>, so a failed TRY inside it leaves the lambda and hands
    // the fault to read_record_value, not to the caller of create_study_note.
    const RecordField fields[] = {{"video_id", FieldRule::Required,
                                   [&](const JsonIn& v) -> Result<void> {
                                       video_id = TRY(v.i64());
                                       return {};
                                   }},
                                  text_field("content", content)};
    if (auto read = read_record_value(args, "CreateStudyNoteArgs", fields); !read)
        return "create_study_note: video_id is required (" + read.error().text() + ")";
    // The content arrives as markdown, while append_to_video_note is given HTML, so the conversion
    // comes first.
    const std::string html = markdown_to_html(content);
    auto note = notes::append_to_video_note(app.state<AppState>().db, video_id, html,
                                            notes::AiSource::Scheduler, now_ms());
    if (!note) return "create_study_note: " + note.error().text();
    // The append can succeed without handing back a note; then there is nothing to announce or to
    // reindex.
    if (*note) {
        notes::emit_note_changed(app, **note);
        app.state<media::NoteMaintenance>().schedule_note_reindex((*note)->id);
    }
    return "Added to the study note for video " + std::to_string(video_id) + ".";
}

}  // namespace

// Tools for use inside a scheduled run. Each name here has its branch in run_scheduled_run_tool,
// and a new one needs both; granted_tool_definitions offers it when the job's capabilities allow.
Json scheduled_run_tool_definitions() {
    Json defs = Json::array();
    defs.push_back(agent::tool_definition(
        "learner_stats",
        "Read the learner's study statistics for the last N days: streak, review counts, "
        "average pronunciation score.",
        {{"type", "object"},
         {"properties",
          {{"range_days", prop("integer",
                               "How many days to summarise, 1-90 (default 7). Values "
                               "outside the range are clamped, not rejected.")}}},
         {"required", Json::array()}}));
    defs.push_back(agent::tool_definition(
        "due_review_counts", "How many spaced-repetition cards are due for review right now.",
        {{"type", "object"}, {"properties", Json::object()}}));
    // The defaults quoted in these texts are set in save_artifact and must be changed there as
    // well.
    defs.push_back(agent::tool_definition(
        "save_artifact",
        "Save a markdown document (report, plan, lesson, vocabulary list) for the user to read "
        "in the Schedules screen. Call this once with your finished work.",
        {{"type", "object"},
         {"properties",
          {{"title", prop("string", "Short title shown in the list (default \"Untitled\")")},
           {"kind",
            prop("string", "One of: report, plan, lesson, vocab_list (default \"report\")")},
           {"body_md", prop("string", "The document, in markdown")}}},
         {"required", {"body_md"}}}));
    // The number in the description is plain text, while the limit enforced is kMaxCardsPerCall,
    // so a change to one needs the other.
    defs.push_back(agent::tool_definition(
        "create_vocab_cards",
        "Create vocabulary study cards from words in subtitles the user already has in their "
        "library. Each card needs the subtitle the word appears in; use search_library to find "
        "candidate subtitles first. Maximum 50 cards per run.",
        {{"type", "object"},
         {"properties",
          {{"cards",
            {{"type", "array"},
             {"description", "Cards to create"},
             {"items",
              {{"type", "object"},
               {"properties",
                {{"subtitle_id", prop("integer", "Subtitle the word appears in")},
                 {"target_word",
                  prop("string", "The word to study, exactly as it appears in that subtitle")}}},
               {"required", {"subtitle_id", "target_word"}}}}}}}},
         {"required", {"cards"}}}));
    defs.push_back(agent::tool_definition(
        "create_study_note",
        "Add to the study note attached to one video in the user's library, creating the note "
        "if the video has none. Appends; never replaces what is already written.",
        {{"type", "object"},
         {"properties",
          {{"video_id", prop("integer", "Video to attach the note to")},
           {"content", prop("string", "Note body, in markdown")}}},
         {"required", {"video_id", "content"}}}));
    return defs;
}

// The tools handled by run_schedule_tool. spec and schedule are declared as strings holding JSON,
// not as nested objects, because create_schedule insists on strings and has their contents parsed
// itself.
Json schedule_tool_definitions() {
    const Json string_array = {{"type", "array"}, {"items", {{"type", "string"}}}};
    Json capabilities = string_array;
    capabilities["description"] =
        "Optional. Capability names an 'agent' job is granted. Ignored for 'action' jobs. "
        "Elevated names are dropped.";
    Json deliver = string_array;
    deliver["description"] =
        "Optional. Delivery channels for the result, e.g. [\"local\"]. Defaults to [\"local\"].";
    Json defs = Json::array();
    defs.push_back(agent::tool_definition(
        "list_schedules",
        "List the user's scheduled tasks: name, kind, current state, and next run time. Use this "
        "before pausing or deleting a schedule so you can quote its id back to the user.",
        {{"type", "object"}, {"properties", Json::object()}}));
    defs.push_back(agent::tool_definition(
        "create_schedule",
        "Create a new scheduled task that runs unattended on a recurring or one-off schedule. "
        "`kind` is 'action' (a fixed built-in job; `spec` is one of "
        "{\"action\":\"review_due_report\"}, {\"action\":\"weekly_summary\",\"range_days\":N}, "
        "{\"action\":\"db_backup\"}, {\"action\":\"generate_missing_subtitles\",\"max_items\":N}) "
        "or 'agent' (a free-form prompt run by the assistant later; `spec` is "
        "{\"prompt\":\"...\"}). `schedule` is one of {\"kind\":\"every\",\"minutes\":N}, "
        "{\"kind\":\"daily\",\"hour\":H,\"minute\":M}, "
        "{\"kind\":\"weekly\",\"weekday\":0-6,\"hour\":H,\"minute\":M} (0=Sunday). "
        "`capabilities` lists what an 'agent' job may do \xE2\x80\x94 any of web_search, "
        "web_fetch, read_library, read_learner_data, use_skill, write_artifact, write_study_data, "
        "notify; anything else, including elevated capabilities like shell or write_file, is "
        "silently dropped rather than granted. `deliver` names where the result is announced, "
        "e.g. [\"local\"].",
        {{"type", "object"},
         {"properties",
          {{"name", prop("string", "Short name shown in the Schedules screen")},
           {"kind", prop("string", "'action' or 'agent'")},
           {"spec", prop("string",
                         "JSON string describing what the job does; shape depends on kind, see "
                         "above")},
           {"schedule", prop("string", "JSON string describing when the job runs, see above")},
           {"capabilities", capabilities},
           {"deliver", deliver}}},
         {"required", {"name", "kind", "spec", "schedule"}}}));
    defs.push_back(agent::tool_definition(
        "pause_schedule",
        "Pause a scheduled task so it stops running until the user re-enables it from the "
        "Schedules screen. Look up the id with list_schedules first.",
        {{"type", "object"},
         {"properties", {{"id", prop("string", "Id of the schedule to pause")}}},
         {"required", {"id"}}}));
    defs.push_back(agent::tool_definition(
        "delete_schedule",
        "Permanently delete a scheduled task and its run history. This cannot be undone. Look up "
        "the id with list_schedules first.",
        {{"type", "object"},
         {"properties", {{"id", prop("string", "Id of the schedule to delete")}}},
         {"required", {"id"}}}));
    return defs;
}

Json granted_tool_definitions(std::span<const agent::Capability> capabilities) {
    const auto granted = tools_for_capabilities(capabilities);
    Json catalogue = agent::agent_tool_definitions(nullptr);
    // The run tools join the general catalogue before the loop, so one filter covers both sets.
    for (auto& def : scheduled_run_tool_definitions()) catalogue.push_back(def);
    Json out = Json::array();
    Json read_back;
    for (const auto& def : catalogue) {
        const std::string name = name_of(def);
        // Put aside whatever the capabilities say and added after the loop, so even a job without
        // capabilities is offered it when the catalogue has it.
        if (name == "read_tool_result") read_back = def;
        // Comes before the grant check, so play_at and the schedule tools are left out even if a
        // capability maps to them. A scheduled run is thus not offered tools that create or delete
        // schedules.
        if (name == "play_at" || agent::is_schedule_tool(name)) continue;
        if (std::find(granted.begin(), granted.end(), name) != granted.end()) out.push_back(def);
    }
    if (!read_back.is_null()) out.push_back(read_back);
    return out;
}

// A job without a next run shows "-"; otherwise next_run_at is printed as the raw stored number.
// The id is part of each line because pause_schedule and delete_schedule need it.
std::string format_schedule_list(const std::vector<ScheduledJob>& jobs) {
    if (jobs.empty()) return "No scheduled tasks.";
    std::string out = std::to_string(jobs.size()) + " scheduled task(s):\n";
    for (const auto& j : jobs) {
        out += "- \"" + j.name + "\" (id: " + j.id + ") kind=" + j.kind + " state=" + j.state +
               " enabled=" + (j.enabled ? "true" : "false") +
               " next_run_at=" + (j.next_run_at ? std::to_string(*j.next_run_at) : "-") + "\n";
    }
    return out;
}

std::int64_t learner_stats_days(const Json& arguments) {
    // Stands when range_days is missing, is not an integer or does not fit int64.
    std::int64_t days = 7;
    if (arguments.is_object()) {
        const auto it = arguments.find("range_days");
        if (it != arguments.end() && it->is_number_integer() &&
            !(it->is_number_unsigned() &&
              it->get<std::uint64_t>() >
                  static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
            days = it->get<std::int64_t>();
        }
    }
    // Brings 0 and negative numbers to 1, and 365 to 90.
    return std::clamp<std::int64_t>(days, 1, 90);
}

Json JobsLoopTools::schedule_tool_schemas() const { return schedule_tool_definitions(); }

std::vector<agent::Capability> JobsLoopTools::requested_capabilities(std::string_view tool,
                                                                     const Json& arguments) const {
    if (tool != "create_schedule") return {};
    return grantable_of(string_items(arguments, "capabilities"));
}

Result<std::string> JobsLoopTools::run_schedule_tool(std::string_view tool, const Json& arguments) {
    const auto& pool = app->state<AppState>().db;
    if (tool == "list_schedules") {
        auto jobs = scheduled_jobs_all(pool);
        if (!jobs) return "list_schedules: " + jobs.error().text();
        return format_schedule_list(*jobs);
    }
    if (tool == "create_schedule") return create_schedule(pool, arguments);
    // This test keeps the two-way choice in pause_or_delete valid; another name must not be let
    // through here without a branch of its own there.
    if (tool == "pause_schedule" || tool == "delete_schedule")
        return pause_or_delete(pool, tool, arguments);
    return fail("unknown tool: " + std::string(tool));
}

// run supplies the job and run ids for save_artifact and the job id recorded as the origin of new
// cards; the other tools here work without it.
Result<std::string> JobsLoopTools::run_scheduled_run_tool(std::string_view tool,
                                                          const Json& arguments,
                                                          const agent::ScheduledRunContext& run) {
    const auto& pool = app->state<AppState>().db;
    if (tool == "learner_stats") return learner_stats(pool, arguments);
    if (tool == "due_review_counts") {
        auto n = progress::due_counts(pool);
        if (!n) return "due_review_counts: " + n.error().text();
        return std::to_string(*n) + " card(s) are due for review right now.";
    }
    if (tool == "save_artifact") return save_artifact(pool, arguments, run);
    if (tool == "create_vocab_cards")
        return create_vocab_cards(pool, app->state<vocabulary::AnalysisWake>(), arguments, run);
    if (tool == "create_study_note") return create_study_note(*app, arguments);
    return fail("unknown tool: " + std::string(tool));
}

}  // namespace vellumora::jobs
