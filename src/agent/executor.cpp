#include "agent/executor.hpp"

#include <array>
#include <future>
#include <memory>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "agent/file_tools.hpp"
#include "agent/library_tools.hpp"
#include "agent/player_tools.hpp"
#include "agent/shell_tool.hpp"
#include "agent/tool_args.hpp"
#include "agent/video_tools.hpp"
#include "agent/web_crawl.hpp"
#include "agent/web_fetch.hpp"
#include "agent/web_search.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "llm/config.hpp"
#include "mcp/tool_calls.hpp"
#include "memory/search.hpp"
#include "platform/credential_store.hpp"
#include "search/memory.hpp"
#include "search/text_embed.hpp"
#include "shell/media_session.hpp"
#include "skills/skill_tools.hpp"

namespace vellumora::agent {
namespace {

using Handler = Result<std::string> (*)(const Json& arguments, const ToolContext& context);

Result<std::string> run_use_skill(const Json& arguments, const ToolContext& context) {
    const Json* name = nullptr;
    if (arguments.is_object()) {
        auto it = arguments.find("name");
        if (it != arguments.end() && it->is_string()) name = &*it;
    }
    if (!name) return fail("missing name");
    return skills::use_skill(context.skills, name->get_ref<const std::string&>());
}

Result<std::string> run_bash(const Json& arguments, const ToolContext& context) {
    auto args = TRY(read_tool_args<CommandArgs>(arguments, "missing command"));
    return run_bash_tool(args, default_shell_options(),
                         ShellCall{context.approved, &context.sandbox, context.cancelled});
}

Result<std::string> run_read_file(const Json& arguments, const ToolContext&) {
    return read_file_tool(TRY(read_tool_args<PathArgs>(arguments, "missing path")));
}

Result<std::string> run_write_file(const Json& arguments, const ToolContext&) {
    return write_file_tool(TRY(read_tool_args<WriteFileArgs>(arguments, "missing path")));
}

std::optional<OpenVideo> open_video_of(const ToolContext& context) {
    return now_playing_video(context.media);
}

Result<std::string> run_search_library(const Json& arguments, const ToolContext& context) {
    App& app = context.app;
    auto& embedding = app.state<search::TextEmbedding>();
    auto& secrets = app.state<platform::CredentialStore>();
    auto& models = app.state<llm::ModelsFolder>();
    const search::vector_db::StoreFolder folder = context.memory.folder;
    return search_library_tool(arguments, [&](const std::string& query, std::size_t limit,
                                              const std::vector<std::string>& types) {
        const memory::SearchInputs in{folder, app.runtime(), embedding.embedder, secrets, models};
        return memory::search_memory(in, query, limit, types);
    });
}

Result<std::string> run_list_videos(const Json&, const ToolContext& context) {
    return list_videos_tool(context.app_state.db);
}

Result<std::string> run_find_in_video(const Json& arguments, const ToolContext& context) {
    return find_in_video_tool(arguments, context.app_state.db, open_video_of(context));
}

Result<std::string> run_get_transcript(const Json& arguments, const ToolContext& context) {
    return get_transcript_tool(arguments, context.app_state.db, open_video_of(context));
}

// The waiting form, for a caller that cannot leave a continuation (the turn loop can:
// start_play_at).
Result<std::string> run_play_at(const Json& arguments, const ToolContext& context) {
    auto outcome = std::make_shared<std::promise<Result<std::string>>>();
    auto answered = outcome->get_future();
    auto at_once = start_play_at(
        arguments, context, [outcome](Result<std::string> r) { outcome->set_value(std::move(r)); });
    if (at_once) return std::move(*at_once);
    return answered.get();
}

Result<std::string> run_set_sections(const Json& arguments, const ToolContext& context) {
    return set_sections_tool(arguments, context.app_state.db, open_video_of(context));
}

template <auto Tool>
Result<std::string> run_skill_change(const Json& arguments, const ToolContext& context) {
    return Tool(arguments, context.skills, context.app.state<platform::CredentialStore>(),
                context.app.state<llm::ModelsFolder>());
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
    {kBash, run_bash},
    {kReadFile, run_read_file},
    {kWriteFile, run_write_file},
    {kWebSearch, web_search_tool},
    {kWebFetch, web_fetch_tool},
    {kWebCrawl, web_crawl_tool},
    {kSearchLibrary, run_search_library},
    {kListVideos, run_list_videos},
    {kFindInVideo, run_find_in_video},
    {kGetTranscript, run_get_transcript},
    {kPlayAt, run_play_at},
    {kSetSections, run_set_sections},
    {"use_skill", run_use_skill},
    {kSaveSkill, run_skill_change<save_skill_tool>},
    {kUpdateSkill, run_skill_change<update_skill_tool>},
}};

bool event_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
}

}  // namespace

std::optional<Result<std::string>> start_play_at(
    const Json& arguments, const ToolContext& context,
    std::move_only_function<void(Result<std::string>)> done) {
    App& app = context.app;
    auto& requests = app.state<PendingPlayRequests>();
    return play_at_tool(
        arguments, context.app_state.db, open_video_of(context),
        [&app](std::string_view event, const OrderedJson& payload) {
            // A page that cannot be reached simply never answers: the wait says so.
            if (auto text = dump_compact(payload)) app.emit_raw(event, *text);
        },
        requests, std::move(done));
}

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
    auto tool = mcp::find_exposed_tool(context.mcp, name);
    if (!tool) return fail(fmt::format("unknown tool: {}", name));
    mcp::Cancelled cancelled;
    if (context.cancelled) cancelled = context.cancelled;
    return mcp::run_connector_tool(context.mcp, tool->server_id, tool->tool_name, arguments,
                                   cancelled);
}

Result<void> emit_agent_event(App& app, std::string_view event, const Json& payload) {
    if (event.empty() || !std::all_of(event.begin(), event.end(), event_name_char)) {
        return fail(fmt::format("invalid event name: {}", event));
    }
    app.emit(event, payload);
    return {};
}

}  // namespace vellumora::agent
