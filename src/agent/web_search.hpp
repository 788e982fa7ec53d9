#pragma once
// The web_search tool: the query sent to a search service's HTML results page (the setting
// "web_search_url"), the first eight results read out of the page by plain text searches, and a
// plain failure when none came back, so the model does not answer as though it had results.
//
// run_web_search blocks on the request (20 s at most); the parsers are pure and safe from any
// thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/public_url.hpp"
#include "core/result.hpp"

namespace vellumora {
struct AppState;
}

namespace vellumora::agent {

struct ToolContext;

inline constexpr std::string_view kWebSearchUrlKey = "web_search_url";
inline constexpr std::string_view kDefaultWebSearchUrl = "https://html.duckduckgo.com/html/";
inline constexpr int kMaxSearchResults = 8;

// "[n] title\nsnippet\nlink\n\n" for each of the first eight results that have a title; none
// when there is no such result. A link holding "uddg=" is the percent-decoded text after it.
[[nodiscard]] std::optional<std::string> parse_search_results(std::string_view page_html);

// html_to_text of the content of the fragment's first anchor, trimmed; none without its ">" and
// "</a>".
[[nodiscard]] std::optional<std::string> anchor_text_after(std::string_view fragment);

// The percent-decoding of result links: bytes become the characters of their value (U+0000 to
// U+00FF), "%" with two hexadecimal digits the character they name; a bad escape gives "%" and
// loses its two bytes. "+" stays.
[[nodiscard]] std::string decode_result_link(std::string_view raw);

// `query` as the value of the key "q" of `results_page`, form-encoded. Failures: "search request
// failed: ..." (the guard's refusal of the page too), "search failed: DuckDuckGo returned HTTP
// ..." for any status but 200, "read response: ...", and the text for a page without results.
// Redirects go through the guard; one it refuses ends the search with its 3xx status.
[[nodiscard]] Result<std::string> run_web_search(std::string_view query,
                                                 std::string_view results_page,
                                                 const UrlGuard& guard,
                                                 const std::function<bool()>& cancelled = {});

// The setting "web_search_url", trimmed; the default page when it is unset or blank.
[[nodiscard]] std::string web_search_url(const AppState* state);

// The executor's row: QueryArgs ("missing query"), then run_web_search with the real guard.
[[nodiscard]] Result<std::string> web_search_tool(const Json& arguments,
                                                  const ToolContext& context);

}  // namespace vellumora::agent
