/*
 * Turns a server's tool listing into the snapshots that get stored. A refresh drops the old
 * connection, opens a new one, fetches the raw entries through list_all_tools, checks them with
 * read_listed_tool, pairs them with exposed names and saves the result under two locks. Names are
 * worked out for the whole listing at once, since a clash shows only against the names already
 * given. A bad entry or a failed call ends the refresh before anything is saved.
 */
#include "mcp/catalogue.hpp"

#include <time.h>

#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "mcp/connection.hpp"
#include "mcp/lifecycle.hpp"

namespace vellumora::mcp {
namespace {

// The ranges are spelled out because isalnum depends on the locale.
bool kept_as_is(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Each character that is not an ASCII letter, digit, "-" or "_" becomes one "_", whatever its
// length in bytes (an ill-formed byte counts as a character of its own).
std::string sanitized(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (kept_as_is(c)) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t maximal = 1;
        const std::size_t length = utf8_sequence_length(name, i, maximal);
        out += '_';
        // A length of 0 marks an ill-formed sequence, which is passed over by `maximal` bytes
        // instead. So "naïve" gives "na_ve", though its "ï" takes two bytes.
        i += length > 0 ? length : maximal;
    }
    return out;
}

// An absent hint and one that is not a boolean both give nullopt, which stays distinct from an
// explicit false.
std::optional<bool> hint(const Json& annotations, const char* key) {
    auto it = annotations.find(key);
    if (it == annotations.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

}  // namespace

Result<std::size_t> refresh_connector_tools(McpState& state, std::string_view id) {
    close_connection(state, id);
    auto client = TRY(ensure_connection(state, id));
    auto tools = TRY(list_connector_tools(*client, id));
    // Counted here because `tools` is moved into the catalogue next.
    const std::size_t count = tools.size();
    Catalog catalog{std::string(id), rfc3339_utc(std::chrono::system_clock::now()),
                    std::move(tools)};
    // Both locks are taken after the server has answered, so a slow listing holds up nobody else.
    // The writer lock comes first; other code taking both must keep that order.
    auto writer = connector_writer_lock(state);
    std::scoped_lock guard(state.lock);
    TRY(save_catalog(state.store, state.dir, catalog));
    return count;
}

Result<std::vector<ToolSnapshot>> list_connector_tools(McpClient& client,
                                                       std::string_view server_part) {
    auto listed = list_all_tools(client);
    if (!listed) return fail(Error::wrap("tools/list failed", listed.error()));
    std::vector<ListedTool> tools;
    tools.reserve(listed->size());
    // One malformed entry fails the whole listing, so a partial catalogue is never returned.
    for (const auto& json : *listed) {
        auto tool = read_listed_tool(json);
        if (!tool) return fail(Error::wrap("tools/list failed", tool.error()));
        tools.push_back(std::move(*tool));
    }
    return build_tool_snapshots(server_part, tools);
}

Result<ListedTool> read_listed_tool(const Json& tool) {
    if (!tool.is_object()) return fail("a listed tool is not an object");
    auto name = tool.find("name");
    if (name == tool.end() || !name->is_string()) return fail("a listed tool has no name");
    ListedTool out;
    out.name = name->get<std::string>();
    if (auto d = tool.find("description"); d != tool.end() && d->is_string()) {
        out.description = d->get<std::string>();
    }
    // A null schema counts as absent and leaves the default {}. One of another wrong type is an
    // error, unlike a description of the wrong type, which is just dropped.
    if (auto schema = tool.find("inputSchema"); schema != tool.end() && !schema->is_null()) {
        if (!schema->is_object()) {
            return fail(fmt::format("the input schema of tool {} is not an object",
                                    debug_quoted(out.name)));
        }
        out.input_schema = *schema;
    }
    if (auto a = tool.find("annotations"); a != tool.end() && a->is_object()) {
        out.read_only_hint = hint(*a, "readOnlyHint");
        out.destructive_hint = hint(*a, "destructiveHint");
    }
    return out;
}

std::vector<ToolSnapshot> build_tool_snapshots(std::string_view server_part,
                                               const std::vector<ListedTool>& tools) {
    std::vector<std::string> names;
    names.reserve(tools.size());
    for (const auto& t : tools) names.push_back(t.name);
    // exposed[i] belongs to tools[i]: exposed_tool_names gives one name per input, in the same
    // order, duplicates included.
    const auto exposed = exposed_tool_names(server_part, names);
    std::vector<ToolSnapshot> out;
    out.reserve(tools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const auto& t = tools[i];
        out.push_back(ToolSnapshot{exposed[i], t.name, t.description.value_or(""), t.input_schema,
                                   t.read_only_hint, t.destructive_hint});
    }
    return out;
}

std::vector<std::string> exposed_tool_names(std::string_view server_part,
                                            const std::vector<std::string>& names) {
    std::unordered_set<std::string> issued;
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto& name : names) {
        // server_part goes in unchanged; only the tool's name is sanitized.
        const std::string cut = first_code_points(
            fmt::format("mcp__{}__{}", server_part, sanitized(name)), kMaxExposedName);
        std::string chosen = cut;
        // With id "a", "x.y" and "x y" become "mcp__a__x_y" and "mcp__a__x_y_1". Suffixes follow
        // listing order, so a reordered listing can swap them.
        for (std::size_t n = 1; issued.contains(chosen); ++n) {
            const std::string suffix = fmt::format("_{}", n);
            // The suffix counts towards the limit: a 64-character name is cut to 62 before "_1" is
            // added.
            chosen = first_code_points(cut, kMaxExposedName - suffix.size()) + suffix;
        }
        issued.insert(chosen);
        out.push_back(std::move(chosen));
    }
    return out;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ns_total = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    std::int64_t secs = ns_total / 1'000'000'000;
    std::int64_t ns = ns_total % 1'000'000'000;
    // Division rounds towards zero, so a time before 1970 leaves a negative remainder. For -1 ns,
    // secs 0 and ns -1 become secs -1 and ns 999999999, which prints as 23:59:59.999999999 on
    // 1969-12-31.
    if (ns < 0) {
        ns += 1'000'000'000;
        --secs;
    }
    const auto when = static_cast<time_t>(secs);
    tm parts{};
    ::gmtime_r(&when, &parts);
    std::string out =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", parts.tm_year + 1900, parts.tm_mon + 1,
                    parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    if (ns != 0) {
        // 500,000,000 ns prints as ".500" and 1,500,000 ns as ".001500"; the zero padding keeps
        // the place value.
        if (ns % 1'000'000 == 0) {
            out += fmt::format(".{:03}", ns / 1'000'000);
        } else if (ns % 1'000 == 0) {
            out += fmt::format(".{:06}", ns / 1'000);
        } else {
            out += fmt::format(".{:09}", ns);
        }
    }
    out += "+00:00";
    return out;
}

}  // namespace vellumora::mcp
