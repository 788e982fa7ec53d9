/*
 * Walks a site breadth-first from one start address and returns a text report of the pages it
 * read. The start passes the guard and is parsed, the arguments are clamped into options, and a
 * Crawl object made for that one call loops over a queue. A visit asks the guard, then the robots
 * rules, then fetches, queues new links and stores the readable text. An address enters the seen
 * set when it is queued, so it is not queued twice. At the end the pages, the counts and the stop
 * reason become the report, or an error when no page was read.
 */
#include "agent/web_crawl.hpp"

#include <deque>
#include <map>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/robots.hpp"
#include "agent/tool_context.hpp"
#include "agent/tool_text.hpp"
#include "core/text.hpp"

namespace vellumora::agent {
namespace {

// A JSON number that is a non-negative whole number and no float (5.0 is refused); else none.
std::optional<std::uint64_t> whole_number(const Json& arguments, const char* key) {
    if (!arguments.is_object()) return std::nullopt;
    const auto it = arguments.find(key);
    if (it == arguments.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    // A Json value built from a signed integer keeps the signed type even when it is positive, so
    // both integer kinds are tested. A value of -1 falls through to none.
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

// An address waiting to be visited, with its distance in links from the start page, which has
// depth 0.
struct CrawlItem {
    CrawlUrl url;
    unsigned depth = 0;
};

struct FailedUrl {
    std::string url;
    std::string error;
};

// The state of one crawl. It keeps only a reference to the environment, which must outlive it, and
// run() does not clear the containers, so one object serves one crawl.
class Crawl {
  public:
    Crawl(const CrawlEnv& env, CrawlOptions options, CrawlUrl start)
        : env(env), options(std::move(options)), start(std::move(start)) {}

    Result<std::string> run() {
        const auto started = env.now();
        // Marked before any page is read, so a link back to the start is not queued again.
        seen.insert(start.text);
        queue.push_back({start, 0});
        CrawlStop stop = CrawlStop::NoLinksLeft;
        for (;;) {
            // Only pages that were read count here. Failed and skipped addresses do not, so more
            // than max_pages addresses may be tried.
            if (pages.size() >= options.max_pages) {
                stop = CrawlStop::PageLimit;
                break;
            }
            if (env.now() - started >= kCrawlBudget) {
                stop = CrawlStop::TimeBudget;
                break;
            }
            if (queue.empty()) break;
            // Cancelling gives up the pages already read: the caller gets this error, not a
            // partial report.
            if (env.cancelled && env.cancelled()) return fail("crawl cancelled");
            CrawlItem item = std::move(queue.front());
            queue.pop_front();
            visit(item);
        }
        return summary(stop);
    }

  private:
    void visit(const CrawlItem& item) {
        // Links come from page content, so each address has to pass the guard here before its host
        // is asked for anything, robots.txt included.
        auto vetted = env.guard->check(item.url.text);
        if (!vetted) return;  // dropped without a trace
        if (robots_forbids(rules_for(item.url), item.url.path)) {
            ++skipped;
            return;
        }
        // The first page request goes out without a wait.
        if (!pages.empty()) {
            if (env.pause)
                env.pause(kCrawlPause);
            else
                std::this_thread::sleep_for(kCrawlPause);
        }
        auto got = guarded_get(*vetted, web_request(kCrawlRequestLimit, env.cancelled), *env.guard);
        if (!got) {
            failed.push_back({item.url.text, got.error().text()});
            return;
        }
        const HttpReply& reply = got->reply;
        if (!reply.success()) {
            failed.push_back({item.url.text, fmt::format("HTTP {} {}", reply.status,
                                                         status_reason(reply.status))});
            return;
        }
        auto body = reply_text(reply);
        if (!body) {
            failed.push_back(
                {item.url.text, "read body: " + reply.body_error.value_or("unreadable")});
            return;
        }
        // With max_depth 2, links are taken from pages at depth 0 and 1. A page at depth 2 is
        // still read, but its links are not followed.
        if (item.depth < options.max_depth) {
            for (auto& link : extract_links(*body, item.url)) {
                // The filter runs first, so a refused link never enters the seen set. The insert
                // reports false for an address met before, which drops repeats within a page and
                // between pages.
                if (!crawl_link_allowed(link, start, options) || !seen.insert(link.text).second)
                    continue;
                // The seen set took its own copy of the text, so the link can be moved.
                queue.push_back({std::move(link), item.depth + 1});
            }
        }
        pages.push_back({item.url.text, readable_page_text(*body, item.url.text)});
    }

    // The host's rules, fetched at its first page; a robots.txt that cannot be read has none.
    const std::vector<std::string>& rules_for(const CrawlUrl& url) {
        auto it = robots.find(url.host);
        if (it != robots.end()) return it->second;
        std::vector<std::string> rules;
        if (auto at = resolve_link(url, "/robots.txt")) {
            if (auto vetted = env.guard->check(at->text)) {
                HttpRequest req = web_request(kCrawlRequestLimit, env.cancelled);
                // Replaces the page limit set by web_request. Its truncate setting stays, so an
                // overlong robots.txt is cut rather than refused.
                req.max_body_bytes = kMaxRobotsBytes;
                auto got = guarded_get(*vetted, std::move(req), *env.guard);
                if (got && got->reply.success()) {
                    if (auto text = reply_text(got->reply)) rules = parse_robots_disallow(*text);
                }
            }
        }
        // Stored even when empty, so a host whose file could not be read is not asked again in
        // this crawl. References into a std::map stay valid when other hosts are added.
        return robots.emplace(url.host, std::move(rules)).first->second;
    }

    Result<std::string> summary(CrawlStop stop) const {
        if (pages.empty()) {
            std::string text = fmt::format("Crawled 0 pages from {}.", start.text);
            // Links are queued only from a page that is then stored, so with no pages the start
            // was the only address tried and the front entry is the start. If the guard dropped it
            // during the visit, neither branch applies and the first sentence stands alone.
            if (!failed.empty()) {
                text += fmt::format(" The start page could not be read: {} \u2014 {}.",
                                    failed.front().url, failed.front().error);
            } else if (skipped > 0) {
                text += " The start page is disallowed by that site's robots.txt.";
            }
            return fail(text);
        }
        std::string out = fmt::format("Crawled {} page(s) from {} ({}).\n", pages.size(),
                                      start.text, crawl_stop_reason(stop, pages.size()));
        if (skipped > 0)
            out += fmt::format(
                "{} URL(s) were skipped because that site's robots.txt disallows them.\n", skipped);
        if (!failed.empty()) out += fmt::format("{} URL(s) could not be read.\n", failed.size());
        for (const auto& page : pages) out += format_crawl_page(page);
        return out;
    }

    const CrawlEnv& env;
    const CrawlOptions options;
    const CrawlUrl start;
    // Filled at the back and emptied from the front, so pages of one depth are visited before
    // those of the next.
    std::deque<CrawlItem> queue;
    std::unordered_set<std::string> seen;
    std::map<std::string, std::vector<std::string>> robots;
    std::vector<CrawledPage> pages;
    std::vector<FailedUrl> failed;
    // Counts addresses refused by robots.txt, not those refused by the guard.
    std::size_t skipped = 0;
};

}  // namespace

CrawlOptions read_crawl_options(const Json& arguments) {
    CrawlOptions o;
    // Clamped as a 64-bit value before the cast, so 5000000000 becomes 20 instead of wrapping in
    // the narrower type.
    o.max_pages = static_cast<unsigned>(std::clamp<std::uint64_t>(
        whole_number(arguments, "max_pages").value_or(10), 1, kMaxCrawlPages));
    // Needs no lower bound, as 0 is valid and reads the start page alone.
    o.max_depth = static_cast<unsigned>(
        std::min<std::uint64_t>(whole_number(arguments, "max_depth").value_or(2), kMaxCrawlDepth));
    if (arguments.is_object()) {
        if (auto it = arguments.find("same_host_only"); it != arguments.end() && it->is_boolean())
            o.same_host_only = it->get<bool>();
        if (auto it = arguments.find("url_pattern"); it != arguments.end() && it->is_string()) {
            const std::string_view pattern = trim_unicode_view(it->get_ref<const std::string&>());
            if (!pattern.empty()) o.url_pattern = std::string(pattern);
        }
    }
    return o;
}

std::string crawl_stop_reason(CrawlStop reason, std::size_t pages_read) {
    switch (reason) {
        case CrawlStop::PageLimit:
            return fmt::format(
                "stopped at the {}-page limit \u2014 more matching pages exist, so this is a "
                "partial "
                "view; raise max_pages or narrow url_pattern to see the rest",
                pages_read);
        case CrawlStop::TimeBudget:
            return fmt::format(
                "stopped after {}s, the crawl time budget \u2014 more matching pages exist, so "
                "this "
                "is a partial view",
                kCrawlBudget.count());
        case CrawlStop::NoLinksLeft:
            break;
    }
    return "stopped because no matching links were left \u2014 this is every page reachable under "
           "the given limits";
}

std::string format_crawl_page(const CrawledPage& page) {
    std::string out = fmt::format("\n## {}\n", page.url);
    if (page.page.raw) out += fmt::format("{}\n", kRawTextNotice);
    // Trimmed before the cut, so leading white space does not use up the character allowance.
    out += truncate_with_notice(trim_unicode_view(page.page.text), kCrawlPageChars);
    out += '\n';
    return out;
}

Result<std::string> run_web_crawl(const Json& arguments, const CrawlEnv& env) {
    const Json* start_url = nullptr;
    if (arguments.is_object()) {
        auto it = arguments.find("start_url");
        if (it != arguments.end() && it->is_string()) start_url = &*it;
    }
    if (start_url == nullptr) return fail("missing start_url");
    // The guard pointer is null by default and is used here unchecked, so the caller must set it.
    const auto vetted = TRY(env.guard->check(start_url->get_ref<const std::string&>()));
    // The crawl starts from the address the guard returned, not from the raw argument, so the
    // report shows that form.
    auto start = parse_crawl_url(vetted.url);
    if (!start) return fail("invalid URL: " + vetted.url);
    return Crawl(env, read_crawl_options(arguments), std::move(*start)).run();
}

Result<std::string> web_crawl_tool(const Json& arguments, const ToolContext& context) {
    // Lives on this stack frame while the environment holds its address. That is enough because
    // the crawl finishes before this function returns.
    const PublicUrlGuard guard;
    CrawlEnv env;
    env.guard = &guard;
    env.cancelled = context.cancelled;
    return run_web_crawl(arguments, env);
}

}  // namespace vellumora::agent
