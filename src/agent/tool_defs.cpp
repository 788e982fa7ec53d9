/*
 * Builds the JSON definitions that tell the model which tools it may call and with what arguments.
 * object_schema turns a list of Props into a parameter schema, tool_definition wraps it with a
 * name and description, and the list functions collect the results in a fixed order.
 * agent_tool_definitions gives the full built-in list plus the scheduling tools of a LoopTools,
 * while library_tool_definitions gives a short list for library questions. Each call builds its
 * JSON afresh, with no shared state. The property names must agree with the keys the tools'
 * argument readers look for.
 */
#include "agent/tool_defs.hpp"

#include <initializer_list>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/loop_tools.hpp"

namespace vellumora::agent {
namespace {

// One parameter of a tool, or one key of an object inside an array parameter. The views are copied
// into JSON by object_schema, so the text has to live only until that call returns.
struct Prop {
    std::string_view name;
    std::string_view type;
    std::string_view description;
    // Null means the schema gets no `items` key.
    Json items = nullptr;  // arrays only
};

// Builds an object schema from the properties and the names of the required ones. With both lists
// empty, as for list_videos, the result is {"type":"object","properties":{},"required":[]}. Each
// name in `required` must repeat a Prop name exactly; nothing here compares the two lists. A
// property name given twice keeps the later schema.
Json object_schema(std::initializer_list<Prop> props,
                   std::initializer_list<std::string_view> required) {
    // Started as an explicit object so that a tool without parameters gets {} and not null.
    Json properties = Json::object();
    for (const auto& p : props) {
        Json schema = {{"type", p.type}, {"description", p.description}};
        // Copied, not moved, because the elements of an initializer_list are const.
        if (!p.items.is_null()) schema["items"] = p.items;
        properties[std::string(p.name)] = std::move(schema);
    }
    // Started as an explicit array for the same reason: a default Json would stay null when
    // nothing is required.
    Json req = Json::array();
    for (auto r : required) req.push_back(r);
    return {
        {"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(req)}};
}

// The schema for one element of an array parameter, for use as a Prop's `items`. It has the same
// form as a tool's own parameters, so the nesting needs no other builder.
Json item_object(std::initializer_list<Prop> props,
                 std::initializer_list<std::string_view> required) {
    return object_schema(props, required);
}

// The allowed elements of `source_types`, shared by both search_library definitions. The same
// three values are spelled out in the parameter's description in each list, so a change here has
// to be made in those two texts as well. The schema offers only an array, though the argument
// reader also takes a single string.
Json source_type_items() {
    return {{"type", "string"},
            {"enum", Json::array({"subtitle_memory", "subtitle_note", "study_note"})}};
}

// Used by the tools that take a video_id and can fall back on the open video. They leave video_id
// out of their required names, which this text relies on.
constexpr std::string_view kVideoId =
    "Optional. Defaults to the video currently open in the player.";

constexpr std::string_view kListVideosHead =
    "List every video in the library with its title and subtitle count. Use this for \"what do I "
    "have\" or \"how many\" questions. Do NOT use it to work out which videos are about a topic "
    "\u2014 titles frequently omit what a video actually covers, so answering from them silently "
    "drops matching videos. Use search_library for that, and answer from its hits. ";

}  // namespace

// Wraps a tool in the nested function-calling form: the outer object holds only the type and
// `function`, and the name, description and parameter schema sit one level down. The texts are
// copied into the JSON, so a temporary string may be passed as the description.
Json tool_definition(std::string_view name, std::string_view description, Json parameters) {
    return {
        {"type", "function"},
        {"function",
         {{"name", name}, {"description", description}, {"parameters", std::move(parameters)}}}};
}

// Kept apart because both tool lists offer this tool, and this way its wording stays the same in
// each.
Json use_skill_definition() {
    return tool_definition(
        "use_skill",
        "Load one of the user's saved skills \u2014 a reusable instruction set \u2014 and follow "
        "it. The system prompt lists available skills with descriptions. Call this FIRST when the "
        "request matches a skill, then follow the returned instructions.",
        object_schema({{"name", "string", "The skill's name, exactly as listed"}}, {"name"}));
}

// The 16 built-in tools, in a fixed order. A schema only informs the model; read_tool_args does
// the type checks for the tools that have a record there. Renaming a property here alone would
// break its tool: if web_search offered `text` in place of `query`, a call that followed the
// schema would fail with "missing field `query`".
Json orchestrate_tool_definitions() {
    Json list = Json::array();
    list.push_back(tool_definition(
        "web_search", "Search the web via DuckDuckGo. Returns titles, snippets, and URLs.",
        object_schema({{"query", "string", "Search query"}}, {"query"})));
    list.push_back(tool_definition(
        "web_fetch",
        "Fetch one web page and return its main readable content as plain text. Navigation, "
        "sidebars and footers are removed, so the result is the article rather than everything on "
        "the page \u2014 do not conclude something is absent from a site merely because it is "
        "absent here. When no article can be detected the whole page text is returned instead, "
        "and the result says so on its first line. A long result is cut and the text says so "
        "where it was cut. Link targets are stripped, so this cannot tell you where a page links "
        "to \u2014 to follow links, or to read several pages at once, use web_crawl.",
        object_schema({{"url", "string", "URL to fetch"}}, {"url"})));
    // The ranges 1-20 and 0-3 and the defaults stand only in the descriptions, since Prop has no
    // place for a minimum, maximum or default. The schema alone would let 50 pages through, so the
    // limits have to be applied where the arguments are used.
    list.push_back(tool_definition(
        "web_crawl",
        "Read several linked pages of a site in one call, following links from a starting page. "
        "Use this instead of repeated web_fetch calls whenever you need more than one page: it "
        "costs a single step no matter how many pages it reads. Returns a per-page digest (about "
        "1000 characters each, marked where a page was cut), and always states how many pages it "
        "read and why it stopped, so you can tell a complete result from a partial one. Honours "
        "the site's robots.txt. Cannot run JavaScript, so pages that render their content "
        "client-side come back empty.",
        object_schema(
            {{"start_url", "string", "Page to start from"},
             {"max_pages", "integer",
              "How many pages to read, 1-20 (default 10). Ask for what you need; the crawl "
              "reports if it hit the limit."},
             {"max_depth", "integer",
              "How many links deep to follow from the start page, 0-3 (default 2). 0 reads only "
              "the start page."},
             {"same_host_only", "boolean", "Stay on the start URL's host (default true)"},
             {"url_pattern", "string",
              "Only follow URLs matching this. Plain text is a substring test (\"/blog/\"); * is "
              "a wildcard (\"*/posts/*\"). Omit to follow every link."}},
            {"start_url"})));
    list.push_back(
        tool_definition("bash", "Execute a shell command and return its stdout/stderr.",
                        object_schema({{"command", "string", "Shell command"}}, {"command"})));
    // Only `id` is required; `offset` and `contains` choose between a window of the text and a
    // list of matching lines. This description and the notice put into a cut result have to agree
    // on what the id is called and how it is used.
    list.push_back(tool_definition(
        "read_tool_result",
        "Read the part of an earlier tool result that did not fit. When a result is too long it "
        "is cut, and the cut says so and names a result id. This reads on from there \u2014 pass "
        "`offset` to jump to a character position, or `contains` to list only the lines "
        "mentioning something. Ids are only valid within the current turn. Use this instead of "
        "calling the original tool again: the whole result is already here, and re-running it "
        "costs a round and may return something different.",
        object_schema(
            {{"id", "string", "The result id named in the cut notice, e.g. \"r1\""},
             {"offset", "integer",
              "Character position to read from. Omit to start just after the part already "
              "shown. Each result names the offset to use next."},
             {"contains", "string",
              "Return only the lines containing this text, case-insensitively, instead of a "
              "window."}},
            {"id"})));
    list.push_back(
        tool_definition("read_file", "Read the contents of a local file.",
                        object_schema({{"path", "string", "Absolute file path"}}, {"path"})));
    // Both keys are required, in step with WriteFileArgs.
    list.push_back(tool_definition(
        "write_file", "Write text content to a file.",
        object_schema({{"path", "string", "File path"}, {"content", "string", "Content to write"}},
                      {"path", "content"})));
    // Shorter wording than the search_library entry in library_tool_definitions, with the same
    // name, property names and required key. The two must keep the same parameters if one handler
    // is to read calls from either list.
    list.push_back(tool_definition(
        "search_library",
        "Semantic search over the user's video library: transcripts of what they watched plus "
        "their own notes. Use `source_types` to narrow when intent is specific.",
        object_schema({{"query", "string", "Search query"},
                       {"source_types", "array",
                        "Optional. Restrict to one or more of: 'subtitle_memory' (video "
                        "transcript lines), 'subtitle_note' (user notes on subtitles), "
                        "'study_note' (per-video study notes). Omit to search everything.",
                        source_type_items()}},
                      {"query"})));
    // This ending names find_in_video, get_transcript and play_at, which this list also offers.
    // The joined string is a temporary that lives until the end of the statement, long enough for
    // tool_definition to copy it.
    list.push_back(tool_definition(
        "list_videos",
        std::string(kListVideosHead) +
            "Each row also carries the video's id, which is the video_id that find_in_video, "
            "get_transcript, and play_at take \u2014 call this first when the user names a video "
            "that is not the one open.",
        object_schema({}, {})));
    // The description sets this tool against search_library, because both take a `query` and the
    // model has to choose: exact and complete within one video here, semantic with only the top
    // hits across the library there.
    list.push_back(tool_definition(
        "find_in_video",
        "Find every place a phrase is said inside ONE video, with timestamps to jump to. This is "
        "an exact text search over that video's subtitles: exhaustive, in playback order, and it "
        "works whether or not the video has been indexed. Use it whenever the user asks where "
        "something is said in a video they are watching or naming. Do NOT use search_library for "
        "that \u2014 search_library is a semantic search across the whole library that returns "
        "only the top few hits, so it will miss most occurrences inside a single video and cannot "
        "tell you they are all of them. Omit video_id to search the video currently open.",
        object_schema(
            {{"query", "string", "The phrase to look for"}, {"video_id", "integer", kVideoId}},
            {"query"})));
    // Nothing is required, so an empty object is a valid call: the whole of the open video. Giving
    // only one of the two times is allowed by the schema too.
    list.push_back(tool_definition(
        "get_transcript",
        "Read what is said in a video over a time range, as timestamped subtitle lines with "
        "speaker names. Use it to answer \"what are they saying here\" or to quote a passage "
        "accurately instead of paraphrasing from memory. Omit from_seconds/to_seconds for the "
        "whole video (long transcripts are truncated), and omit video_id for the video currently "
        "open.",
        object_schema({{"video_id", "integer", kVideoId},
                       {"from_seconds", "number", "Optional. Start of the range in seconds."},
                       {"to_seconds", "number", "Optional. End of the range in seconds."}},
                      {})));
    // `seconds` is the one required key, matching the Required rule of its field in PlayAtArgs. It
    // is typed as a number, not an integer, so that a cue time such as 83.4 can be passed on
    // unrounded.
    list.push_back(tool_definition(
        "play_at",
        "Jump the player to a moment and start playing it. Opens the video if it is not already "
        "open and switches to the player view. Pass the seconds value from find_in_video or "
        "get_transcript. Use this whenever the user asks to see, hear, watch, or go to a moment "
        "\u2014 do not just describe where it is. Omit video_id for the video currently open.",
        object_schema({{"seconds", "number",
                        "Position in seconds, as returned by find_in_video or get_transcript"},
                       {"video_id", "integer", kVideoId}},
                      {"seconds"})));
    // `sections` is an array of objects that each need `seconds` and `title`. SetSectionsArgs
    // keeps that array as raw JSON, so reading the record does not check the elements against this
    // shape. The `replace` flag works together with the description: the model is told to show its
    // proposal first and to send true only after the user agrees.
    list.push_back(tool_definition(
        "set_sections",
        "Give a video named chapters (\"sections\") at chosen timestamps. Sections show as ticks "
        "on the seek bar and as the chapter name beside the clock. Use this when the user asks to "
        "chapter, section, segment or break up a video. Work out the boundaries by READING the "
        "video first with get_transcript \u2014 pass the raw `seconds` value of the cue that "
        "opens each topic, never a guess and never a round number you did not see in the "
        "transcript. A section stores only its start: it runs until the next one begins, so there "
        "is no end field and the first should normally start at 0. This writes the whole list at "
        "once and replaces any chapters the media already has, so if it has some, show the user "
        "what you propose and call again with replace=true only once they agree. Omit video_id "
        "for the video currently open.",
        object_schema(
            {{"sections", "array", "The chapters, in playback order.",
              item_object(
                  {{"seconds", "number",
                    "Where the chapter starts, in seconds, as returned by get_transcript"},
                   {"title", "string", "Short chapter name in the language of the subtitles"}},
                  {"seconds", "title"})},
             {"video_id", "integer", kVideoId},
             {"replace", "boolean",
              "Pass true to overwrite chapters the media already has. Required in that case, and "
              "only after the user has agreed."}},
            {"sections"})));
    list.push_back(use_skill_definition());
    // All three texts are required, whereas update_skill requires only the name, as a new skill
    // has no earlier text to fall back on.
    list.push_back(tool_definition(
        "save_skill",
        "Save a reusable instruction set as a NEW skill so this procedure can be recalled in "
        "future conversations. Use it when you have worked out a repeatable procedure the user "
        "will want again \u2014 never for one-off answers or facts. The `description` decides "
        "whether the skill is ever picked again, so write it to trigger: say what the skill does "
        "AND the concrete situations that should invoke it, in the words the user would actually "
        "type, and lean toward firing \u2014 a skill that never triggers is worthless. But never "
        "summarize the procedure's steps there: a description that spells out the workflow gets "
        "followed instead of the instructions themselves. `body` holds the actual instructions, "
        "ideally under 500 words. Names must be new \u2014 this tool cannot overwrite an existing "
        "skill.",
        object_schema({{"name", "string", "Short kebab-case name, e.g. 'weekly-review'"},
                       {"description", "string",
                        "What the skill does plus when to use it, phrased to trigger \u2014 never "
                        "a summary of its steps"},
                       {"body", "string", "The instructions to follow when the skill is invoked"}},
                      {"name", "description", "body"})));
    // The element keys `old` and `new` must stay the ones that the SkillEdit record reads. As
    // `edits` is optional, a call may change the description alone; read_skill_edits then gets
    // null and returns no edits.
    list.push_back(tool_definition(
        "update_skill",
        "Repair or improve an existing skill. Load it with `use_skill` first so you can quote its "
        "text exactly. Each edit replaces one passage: `old` must appear exactly once in the "
        "instructions, or the edit is rejected rather than applied to the wrong place. Group the "
        "changes you have worked out into one call with several edits rather than one call per "
        "fix, because each call costs the user an approval prompt and a turn is allowed only a "
        "few. If there are more edits than fit comfortably, make the most important ones first "
        "and say what is left. Pass `description` to change when the skill triggers. Built-in "
        "skills cannot be changed.",
        object_schema(
            {{"name", "string", "The skill to change"},
             {"description", "string",
              "Optional. A replacement description \u2014 what it does plus when to use it"},
             {"edits", "array", "Optional. Replacements to make in the instructions.",
              item_object({{"old", "string", "Exact existing text, quoted from the skill"},
                           {"new", "string", "What it becomes"}},
                          {"old", "new"})}},
            {"name"})));
    return list;
}

// Built-in tools come first, then the scheduling tools in the order LoopTools gives them. A null
// `loop_tools` leaves just the 16 built-in ones; with two scheduling schemas the list has 18.
// Names are not compared, so a scheduling tool must not reuse a built-in name.
Json agent_tool_definitions(const LoopTools* loop_tools) {
    Json list = Json::array();
    Json built_in = orchestrate_tool_definitions();
    if (built_in.is_array()) {
        // Moves each definition out, which leaves `built_in` holding empty values; it is not used
        // again.
        for (auto& d : built_in) list.push_back(std::move(d));
    }
    if (loop_tools) {
        Json schedule = loop_tools->schedule_tool_schemas();
        // Without this check an object would be walked by its member values, and each of those
        // would land in the list as if it were a tool. Anything but an array adds nothing.
        if (schedule.is_array()) {
            for (auto& d : schedule) list.push_back(std::move(d));
        }
    }
    return list;
}

// The short list: search, listing and skills, with no shell, file, web or player tools. Its
// descriptions therefore must not send the model to a tool that only the full list has.
Json library_tool_definitions() {
    Json list = Json::array();
    list.push_back(tool_definition(
        "search_library",
        "Semantic search over the user's video library: the transcripts of everything they have "
        "watched plus their own notes. Call this FIRST whenever the user asks what a video said, "
        "about expressions/phrases they studied, what they wrote about a video, or any "
        "annotation they made. Do not answer from memory alone \u2014 always search first. Use "
        "the optional `source_types` to narrow the search when the user's intent is specific.",
        object_schema({{"query", "string", "Natural language search query"},
                       {"source_types", "array",
                        "Optional. Restrict results to one or more content types. Omit or leave "
                        "empty to search everything. Allowed values: 'subtitle_memory' "
                        "(transcript lines from the videos themselves), 'subtitle_note' (the "
                        "user's notes on specific subtitle lines), 'study_note' (the user's "
                        "per-video study notes).",
                        source_type_items()}},
                      {"query"})));
    // Same opening as in the full list, but the ending speaks of "any tool taking one", because
    // the tools named there are not offered here.
    list.push_back(tool_definition(
        "list_videos",
        std::string(kListVideosHead) +
            "Each row also carries the video's id, which is the video_id any tool taking one "
            "expects.",
        object_schema({}, {})));
    list.push_back(use_skill_definition());
    return list;
}

}  // namespace vellumora::agent
