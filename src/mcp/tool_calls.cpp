/*
 * Filters the connector catalogues held in McpState into the tools on offer, carries single calls
 * to a connector's server, and keeps the user's grants. A call runs from run_connector_tool
 * through call_connector_tool, which gets a client, sends the request and flattens the reply with
 * tool_result_text; is_tool_missing_error then decides from the error text alone whether to
 * refresh the catalogue and call again. Lookups read the shared store under its lock, while grant
 * changes go through change_connector_store. The call functions do not consult the grants.
 */
#include "mcp/tool_calls.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/unicode.hpp"
#include "mcp/catalogue.hpp"
#include "mcp/connection.hpp"

namespace vellumora::mcp {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The text cut at the last character start within the limit.
std::string capped(std::string text) {
    if (text.size() <= kMaxToolResultBytes) return text;
    const std::size_t total = text.size();
    // The text is longer than the limit here, so text[cut] is a valid index. The loop steps back
    // while that byte is a UTF-8 continuation byte: if a two-byte character sits at 1048575 and
    // 1048576, cut drops to 1048575 and the whole character goes. The note is added on top of the
    // limit.
    std::size_t cut = kMaxToolResultBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += fmt::format("\n[truncated: {} bytes in all]", total);
    return text;
}

}  // namespace

std::vector<ExposedTool> exposed_tools(McpState& state) {
    std::vector<ExposedTool> out;
    // The store and the error map have separate locks and the loop reads both; scoped_lock takes
    // the pair with deadlock avoidance, so no lock order has to be kept here.
    std::scoped_lock guard(state.lock, state.errors_lock);
    for (const auto& config : state.store.servers) {
        const ServerState s = server_state(state.store.states, config.id);
        if (!s.enabled || state.errors.contains(config.id)) continue;
        auto catalog = state.store.catalogs.find(config.id);
        if (catalog == state.store.catalogs.end()) continue;
        for (const auto& tool : catalog->second.tools) {
            // The switched-off list is matched against the server's own tool name, not the exposed
            // one.
            if (contains(s.disabled_tools, tool.tool_name)) continue;
            out.push_back(ExposedTool{config.id, tool.exposed_name, tool.tool_name,
                                      tool.description, tool.input_schema, tool.read_only_hint,
                                      tool.destructive_hint});
        }
    }
    return out;
}

std::optional<ExposedTool> find_exposed_tool(McpState& state, std::string_view exposed_name) {
    for (auto& tool : exposed_tools(state)) {
        // Moving out is fine: exposed_tools returned a fresh vector that lives until the loop
        // ends.
        if (tool.exposed_name == exposed_name) return std::move(tool);
    }
    return std::nullopt;
}

Result<std::string> call_connector_tool(McpState& state, std::string_view id,
                                        const std::string& tool_name, const Json& arguments,
                                        const Cancelled& cancelled) {
    auto client = TRY(ensure_connection(state, id));
    auto reply =
        call_tool(*client, tool_name, arguments.is_object() ? &arguments : nullptr, cancelled);
    if (!reply) return fail(Error::wrap("tools/call failed", reply.error()));
    // `content` points either at this empty array or into `reply`, so both must outlive its use
    // below. A reply that is no object or has no "content" ends as the no-content text.
    const Json none = Json::array();
    const Json* content = &none;
    bool is_error = false;
    if (reply->is_object()) {
        if (auto c = reply->find("content"); c != reply->end()) content = &*c;
        // A flag that is missing or not a boolean counts as success.
        if (auto e = reply->find("isError"); e != reply->end() && e->is_boolean()) {
            is_error = e->get<bool>();
        }
    }
    std::string text = capped(tool_result_text(*content));
    // The server's failure text becomes the error, so run_connector_tool can recognise a missing
    // tool here just as in a failed request.
    if (is_error) return fail(std::move(text));
    return text;
}

Result<std::string> run_connector_tool(McpState& state, std::string_view id,
                                       const std::string& tool_name, const Json& arguments,
                                       const Cancelled& cancelled) {
    auto first = call_connector_tool(state, id, tool_name, arguments, cancelled);
    if (first || !is_tool_missing_error(first.error().text())) return first;
    TRY(refresh_connector_tools(state, id));
    // Same name and arguments as before; a second missing-tool error is returned as it is, so this
    // cannot loop.
    return call_connector_tool(state, id, tool_name, arguments, cancelled);
}

std::string tool_result_text(const Json& content) {
    if (!content.is_array() || content.empty()) return "(tool returned no content)";
    std::string out;
    // A flag rather than out.empty() marks the first block: an empty text block followed by "b"
    // must give "\nb".
    bool first = true;
    for (const auto& block : content) {
        if (!first) out += '\n';
        first = false;
        const auto type = block.is_object() ? block.find("type") : block.end();
        const auto text = block.is_object() ? block.find("text") : block.end();
        if (block.is_object() && type != block.end() && *type == "text" && text != block.end() &&
            text->is_string()) {
            out += text->get_ref<const std::string&>();
        } else {
            out += "[non-text content: non-text]";
        }
    }
    return out;
}

bool is_tool_missing_error(std::string_view text) {
    const std::string lower = to_lower_unicode(text);
    return lower.find("unknown tool") != std::string::npos ||
           lower.find("tool not found") != std::string::npos;
}

bool is_always_allowed(McpState& state, std::string_view id, std::string_view tool_name) {
    std::scoped_lock guard(state.lock);
    return contains(server_state(state.store.states, id).always_allow, tool_name);
}

Result<void> add_always_allow(McpState& state, std::string_view id, std::string_view tool_name) {
    return change_connector_store(state, [&](ConnectorStore& store) -> Result<void> {
        ServerState& s = store.states[std::string(id)];
        if (!contains(s.always_allow, tool_name)) s.always_allow.emplace_back(tool_name);
        return {};
    });
}

Result<void> remove_always_allow(McpState& state, std::string_view id, std::string_view tool_name) {
    // Read again under the file lock: another process may have granted it meanwhile.
    return change_connector_store(state, [&](ConnectorStore& store) -> Result<void> {
        auto it = store.states.find(std::string(id));
        // Uses find, not operator[], so taking back a grant from an unknown connector creates no
        // state entry.
        if (it != store.states.end()) std::erase(it->second.always_allow, std::string(tool_name));
        return {};
    });
}

std::optional<CataloguedTool> catalogued_tool(McpState& state, std::string_view exposed_name) {
    std::scoped_lock guard(state.lock);
    for (const auto& config : state.store.servers) {
        // Unlike exposed_tools, this looks at no error, enabled flag or switched-off list, so the
        // state lock alone is enough.
        const auto catalog = state.store.catalogs.find(config.id);
        if (catalog == state.store.catalogs.end()) continue;
        for (const auto& tool : catalog->second.tools) {
            if (tool.exposed_name == exposed_name) return CataloguedTool{config.id, tool.tool_name};
        }
    }
    return std::nullopt;
}

}  // namespace vellumora::mcp
