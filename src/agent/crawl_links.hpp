#pragma once
// The crawler's decisions over text: the http and https links of a page, whether a found link
// may be followed, and the "*" patterns of url_pattern. Links are found by plain text searches.
//
// Pure, linear in the page; safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::agent {

// A parsed absolute address: its text form, its host (a domain lower-cased) and its path
// (percent-encoded as parsed, without query or fragment).
struct CrawlUrl {
    std::string text;
    std::string host;
    std::string path;
};

struct CrawlOptions {
    std::optional<std::string> url_pattern;  // never empty
    unsigned max_pages = 10;                 // 1 to 20
    unsigned max_depth = 2;                  // 0 to 3
    bool same_host_only = true;
};

// An absolute http or https address; none for anything else.
[[nodiscard]] std::optional<CrawlUrl> parse_crawl_url(std::string_view text);
// `reference` resolved against `base` ("" is the base itself), without its fragment; none when
// it does not resolve or is not http or https.
[[nodiscard]] std::optional<CrawlUrl> resolve_link(const CrawlUrl& base,
                                                   std::string_view reference);

// The href values of the page's <a> tags ("&amp;" decoded) resolved against `page`, http and
// https only, without fragments, each address once, in document order. A tag whose ">" never
// comes ends the search.
[[nodiscard]] std::vector<CrawlUrl> extract_links(std::string_view page_html, const CrawlUrl& page);

// Same host as the start (ports not compared) when same_host_only; then url_pattern matching
// the link's text form or else its path.
[[nodiscard]] bool crawl_link_allowed(const CrawlUrl& link, const CrawlUrl& start,
                                      const CrawlOptions& options);

// "*" stands for any run of bytes; without one, the pattern matches anywhere in the text.
[[nodiscard]] bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace vellumora::agent
