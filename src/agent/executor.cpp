#include "agent/executor.hpp"

#include <array>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "agent/tool_args.hpp"
#include "agent/web_crawl.hpp"
#include "agent/web_fetch.hpp"
#include "agent/web_search.hpp"
#include "app/app.hpp"
#include "mcp/tool_calls.hpp"
#include "shell/media_session.hpp"
#include "skills/skill_tools.hpp"

namespace vellumora::agent {
namespace {

using Handler = Result<std::string> (*)(const Json& arguments, const ToolContext& context);

// A tool whose handler this build does not carry yet: it is still dispatched by name, so the
// model learns plainly that it cannot use it instead of an unknown-tool error.
template <const char* Name>
Result<std::string> not_available(const Json&, const ToolContext&) {
    return fail(fmt::format("{} is not available in this version of the program.", Name));
}

Result<std::string> run_use_skill(const Json& arguments, const ToolContext& context) {
    const Json* name = nullptr;
    if (arguments.is_object()) {
        auto it = arguments.find("name");
        if (it != arguments.end() && it->is_string()) name = &*it;
    }
    if (!name) return fail("missing name");
    if (!context.skills) return fail("skills are not available");
    return skills::use_skill(*context.skills, name->get_ref<const std::string&>());
}

constexpr char kBash[] = "bash";
constexpr char kReadFile[] = "read_file";
constexpr char kWriteFile[] = "write_file";
constexpr char kWebSearch[] = "web_search";
constexpr char kWebFetch[] = "web_fetch";
constexpr char kWebCrawl[] = "web_crawl";
constexpr char kSearchLibrary[] = "search_library";
constexpr char kListVideos[] = "list_videos";
constexpr char kFindInVideo[] = "find_in_video";
constexpr char kGetTranscript[] = "get_transcript";
constexpr char kPlayAt[] = "play_at";
constexpr char kSetSections[] = "set_sections";
constexpr char kSaveSkill[] = "save_skill";
constexpr char kUpdateSkill[] = "update_skill";

struct Entry {
    std::string_view name;
    Handler handler;
};

constexpr std::array<Entry, 15> kTools = {{
    {kBash, not_available<kBash>},
    {kReadFile, not_available<kReadFile>},
    {kWriteFile, not_available<kWriteFile>},
    {kWebSearch, web_search_tool},
    {kWebFetch, web_fetch_tool},
    {kWebCrawl, web_crawl_tool},
    {kSearchLibrary, not_available<kSearchLibrary>},
    {kListVideos, not_available<kListVideos>},
    {kFindInVideo, not_available<kFindInVideo>},
    {kGetTranscript, not_available<kGetTranscript>},
    {kPlayAt, not_available<kPlayAt>},
    {kSetSections, not_available<kSetSections>},
    {"use_skill", run_use_skill},
    {kSaveSkill, not_available<kSaveSkill>},
    {kUpdateSkill, not_available<kUpdateSkill>},
}};

bool event_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
}

}  // namespace

bool is_builtin_tool(std::string_view name) {
    for (const auto& e : kTools) {
        if (e.name == name) return true;
    }
    return false;
}

Result<std::string> execute_tool(std::string_view name, const Json& arguments,
                                 const ToolContext& context) {
    for (const auto& e : kTools) {
        if (e.name == name) return e.handler(arguments, context);
    }
    const std::string unknown = fmt::format("unknown tool: {}", name);
    if (!context.mcp) return fail(unknown);
    auto tool = mcp::find_exposed_tool(*context.mcp, name);
    if (!tool) return fail(unknown);
    mcp::Cancelled cancelled;
    if (context.cancelled) cancelled = context.cancelled;
    return mcp::run_connector_tool(*context.mcp, tool->server_id, tool->tool_name, arguments,
                                   cancelled);
}

std::optional<OpenVideo> now_playing_video(const shell::MediaSessionState& media) {
    auto open = media.now_open();
    if (!open) return std::nullopt;
    return OpenVideo{std::move(open->first), open->second};
}

Result<void> emit_agent_event(App& app, std::string_view event, const Json& payload) {
    if (event.empty() || !std::all_of(event.begin(), event.end(), event_name_char)) {
        return fail(fmt::format("invalid event name: {}", event));
    }
    app.emit(event, payload);
    return {};
}

}  // namespace vellumora::agent
