#pragma once
// The argument records of the agent's built-in tools and the one way a call's arguments become
// one: strict about types (no number from a string, no flag from a string; a missing required
// key or a known key of the wrong type fails the whole call), lenient about extra keys.
//
// The agent core parses a call's argument text once, with parse_tool_arguments, and hands that
// one value to the guard and to the tool's reader, so both see the same arguments.
//
// An object's keys are visited in byte order, the first value that fails deciding the error; an
// array stands for the keys in declared order. The error is "{context} ({detail})", the detail
// in the strict reader's words: "missing field `query`", "invalid type: integer `5`, expected a
// string", "invalid length 0, expected struct QueryArgs with 1 element", "invalid length 2,
// expected fewer elements in array", "invalid type: string \"x\", expected struct QueryArgs".
//
// Pure; safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "skills/skill_tools.hpp"

namespace vellumora::agent {

// search_library's source_types: a string, an array (its elements as they are), or anything
// else, which carries nothing.
struct SourceTypesArg {
    enum class Kind { One, Many, Other };
    Kind kind = Kind::Other;
    std::string one;
    std::vector<Json> many;
};

struct SearchLibraryArgs {  // search_library, context "missing query"
    std::string query;
    std::optional<SourceTypesArg> source_types;
};
struct QueryArgs {  // web_search, "missing query"
    std::string query;
};
struct UrlArgs {  // web_fetch, "missing url"
    std::string url;
};
struct CommandArgs {  // bash, "missing command"
    std::string command;
};
struct PathArgs {  // read_file, "missing path"
    std::string path;
};
struct WriteFileArgs {  // write_file, "missing path"
    std::string path;
    std::string content;
};
struct SaveSkillArgs {  // save_skill, "missing name"
    std::string name;
    std::string description;
    std::string body;
};
struct UpdateSkillArgs {  // update_skill, "missing name"
    std::string name;
    std::optional<std::string> description;
    Json edits;  // read by read_skill_edits
};
struct FindInVideoArgs {  // find_in_video, "missing query"
    std::string query;
    Json video_id;  // null: the video that is open
};
struct GetTranscriptArgs {  // get_transcript, "invalid get_transcript arguments"
    Json video_id;
    std::optional<double> from_seconds;
    std::optional<double> to_seconds;
};
struct PlayAtArgs {  // play_at, "missing seconds"; seconds first, then video_id
    double seconds = 0.0;
    Json video_id;
};
struct SetSectionsArgs {  // set_sections, "invalid set_sections arguments"
    Json video_id;
    Json sections;
    std::optional<bool> replace;
};

// Arguments texts longer than this are refused unread.
inline constexpr std::size_t kMaxToolArgumentBytes = 1u << 20;

// The call's argument text as one value, by the strict reader (a key given twice, nesting past
// its depth limit and text after the value are refused); more than 1 MiB fails with
// "arguments larger than 1048576 bytes".
[[nodiscard]] Result<Json> parse_tool_arguments(std::string_view text);

// One of the records above from the parsed arguments; see the top of this file. A text that
// did not parse fails as "{context} ({parse error})".
template <class Args>
[[nodiscard]] Result<Args> read_tool_args(const Json& arguments, std::string_view context);
template <class Args>
[[nodiscard]] Result<Args> read_tool_args(const Result<Json>& parsed, std::string_view context);

// update_skill's edits: null gives none, an array one edit per element ({"old","new"} or
// ["old","new"], as the records above), anything else fails. The error is the detail alone.
[[nodiscard]] Result<std::vector<skills::SkillEdit>> read_skill_edits(const Json& edits);

}  // namespace vellumora::agent
