#pragma once
// The web_crawl tool: breadth-first from one page, up to max_pages pages (at most 20) and
// max_depth link levels (at most 3), each host's robots.txt fetched once and obeyed, each page
// request 10 s at most, 300 ms between page requests, and a time budget of 60 s tested between
// pages. The result always says how many pages were read and why the crawl stopped.
//
// Blocking; keeps nothing between calls (robots.txt is fetched again by the next crawl).

#include <chrono>
#include <functional>
#include <string>

#include "agent/crawl_links.hpp"
#include "agent/web_fetch.hpp"
#include "core/json.hpp"
#include "core/public_url.hpp"
#include "core/result.hpp"

namespace vellumora::agent {

struct ToolContext;

inline constexpr unsigned kMaxCrawlPages = 20;
inline constexpr unsigned kMaxCrawlDepth = 3;
inline constexpr std::chrono::seconds kCrawlBudget{60};
inline constexpr std::chrono::seconds kCrawlRequestLimit{10};
inline constexpr std::chrono::milliseconds kCrawlPause{300};
inline constexpr std::size_t kCrawlPageChars = 1000;

enum class CrawlStop { PageLimit, TimeBudget, NoLinksLeft };

// A page that was read: the address as it was queued (not where a redirect led) and its text.
struct CrawledPage {
    std::string url;
    PageText page;
};

// What a crawl waits on, so tests need not wait: the clock of its budget, the pause between
// pages, and the turn's cancellation (checked between pages and inside each request).
struct CrawlEnv {
    const UrlGuard* guard = nullptr;
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
    std::function<void(std::chrono::milliseconds)> pause;  // empty: sleeps
    std::function<bool()> cancelled;
};

// The options of the arguments: a non-negative whole number for max_pages (default 10, 0 as 1,
// at most 20) and max_depth (default 2, at most 3), anything else the default; a boolean
// same_host_only (default true); url_pattern trimmed, blank meaning none.
[[nodiscard]] CrawlOptions read_crawl_options(const Json& arguments);

[[nodiscard]] std::string crawl_stop_reason(CrawlStop reason, std::size_t pages_read);
// "\n## {url}\n", the raw notice line when raw, the text trimmed and cut at 1000 characters, "\n".
[[nodiscard]] std::string format_crawl_page(const CrawledPage& page);

// The tool. Failures: "missing start_url", the guard's refusal of the start, "crawl cancelled",
// and "Crawled 0 pages from {start}." with the reason when no page was read.
[[nodiscard]] Result<std::string> run_web_crawl(const Json& arguments, const CrawlEnv& env);

// The executor's row: run_web_crawl with the real guard and the turn's cancellation.
[[nodiscard]] Result<std::string> web_crawl_tool(const Json& arguments, const ToolContext& context);

}  // namespace vellumora::agent
