#pragma once
// The web_fetch tool and the page-text functions every web tool shares: HTML as plain text, the
// choice between a page's article and its whole text, and the fetched page as the tool gives it.
//
// run_web_fetch blocks on the guard's lookups and on the request (20 s at most); the text
// functions are pure, linear in their input, and safe from any thread.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/public_url.hpp"
#include "core/result.hpp"

namespace vellumora::agent {

struct ToolContext;

// The User-Agent of every request of the agent's web tools.
inline constexpr const char* kWebUserAgent = "Mozilla/5.0 (compatible; Vellumora/1.0)";
// What a page request reads at most; the rest of a longer body is not read.
inline constexpr std::size_t kMaxPageBytes = 8u << 20;
inline constexpr std::string_view kRawTextNotice =
    "[no article detected \u2014 raw page text, including navigation]";
// An article gives the page's text only when it holds at least this many characters.
inline constexpr std::size_t kMinArticleChars = 200;

// The text made from one page: its article, or (`raw`) the whole page, navigation and all.
struct PageText {
    bool raw = false;
    std::string text;
};

// Tags dropped, script and style content skipped, a line break for p, br, li, tr, h1-h6, /p, div
// and /div, lines trimmed, runs of empty lines made one, and the entities &amp; &lt; &gt; &quot;
// &#39; &nbsp; decoded in that order, once each (so "&amp;lt;" gives "<").
[[nodiscard]] std::string html_to_text(std::string_view html);

// The page's article (found by scoring the paragraphs of libxml2's parse) when its text holds at
// least 200 characters, else the whole page's text marked raw. The address does not change the
// choice; it names the page the text came from.
[[nodiscard]] PageText readable_page_text(std::string_view html, std::string_view page_address);

// The text trimmed; a raw one after the notice line.
[[nodiscard]] std::string format_fetched_page(const PageText& page);

// The tool: the guard's refusal unchanged; "fetch failed: ..." (the client's description, "too
// many redirects"); "HTTP 404 Not Found" (a redirect the guard refused with its own 3xx status);
// "read body: ...". Only the first 8 MiB of a body are read. `cancelled` ends the request early.
[[nodiscard]] Result<std::string> run_web_fetch(std::string_view url_text, const UrlGuard& guard,
                                                const std::function<bool()>& cancelled = {});

// The executor's row: UrlArgs ("missing url"), then run_web_fetch with the real guard.
[[nodiscard]] Result<std::string> web_fetch_tool(const Json& arguments, const ToolContext& context);

// A request of the web tools: their user agent, `total` for the whole of it (redirects
// included), `kMaxPageBytes` read at most, and `cancelled` as its abort.
[[nodiscard]] HttpRequest web_request(std::chrono::milliseconds total,
                                      const std::function<bool()>& cancelled);

}  // namespace vellumora::agent
