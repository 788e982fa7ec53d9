// The crawler's link decisions: which anchors give links, how they resolve, and which of them
// the options let the crawl follow.

#include "agent/crawl_links.hpp"

#include <gtest/gtest.h>

namespace vellumora::agent {
namespace {

std::vector<std::string> texts(const std::vector<CrawlUrl>& links) {
    std::vector<std::string> out;
    for (const auto& l : links) out.push_back(l.text);
    return out;
}

TEST(CrawlLinks, AnchorsGiveResolvedLinksOnceEach) {
    const auto page = *parse_crawl_url("https://Site.TEST/guide/intro?x=1");
    EXPECT_EQ(page.host, "site.test");
    EXPECT_EQ(page.path, "/guide/intro");
    const std::string html =
        "<A class=\"nav\" HREF=\"/docs/\">Docs</A>"
        "<a data-href=\"/no\">x</a>"
        "<a data-href='/no' href=/a/b>unquoted</a>"
        "<a href = '/a/b'>again</a>"
        "<a\thref=\"next?p=1&amp;q=2\">query</a>"
        "<a href=\"#top\">same page</a>"
        "<a href=\"intro#part\">same page, other fragment</a>"
        "<a href=\"mailto:me@site.test\">mail</a><a href=\"ftp://site.test/f\">ftp</a>"
        "<abbr href=\"/abbr\">no</abbr><area href=\"/area\"><a>bare</a>"
        "<a href=\"HTTP://Other.Test:8080/X#y\">other</a>"
        "<a href=\"\">empty</a>"
        "<a href=\"?page=2#c\">query only</a>"
        "<a href='../x/./y/../z?k=v#f'>dots</a><a href='/p/../../q/.'>above the root</a>"
        "<a href=\"a b\">space</a><a href=\"caf%C3%A9\">encoded</a>";
    EXPECT_EQ(texts(extract_links(html, page)),
              (std::vector<std::string>{
                  "https://site.test/docs/", "https://site.test/a/b",
                  "https://site.test/guide/next?p=1&q=2", "https://site.test/guide/intro?x=1",
                  "https://site.test/guide/intro", "http://other.test:8080/X",
                  "https://site.test/guide/intro?page=2", "https://site.test/x/z?k=v",
                  "https://site.test/q/", "https://site.test/guide/a%20b",
                  "https://site.test/guide/caf%C3%A9"}));
    // A tag whose ">" never comes ends the search.
    EXPECT_TRUE(extract_links("<a href=\"/x\" <a href=\"/y\"", page).empty());
}

TEST(CrawlLinks, FollowedLinksByHostAndPattern) {
    const auto start = *parse_crawl_url("https://site.test/");
    const auto link = [](const char* text) { return *parse_crawl_url(text); };
    CrawlOptions same;
    EXPECT_TRUE(crawl_link_allowed(link("https://SITE.test:8443/x"), start, same));
    EXPECT_FALSE(crawl_link_allowed(link("https://blog.site.test/x"), start, same));
    CrawlOptions any;
    any.same_host_only = false;
    EXPECT_TRUE(crawl_link_allowed(link("https://blog.site.test/x"), start, any));

    CrawlOptions docs;
    docs.url_pattern = "/docs/*";
    EXPECT_TRUE(crawl_link_allowed(link("https://site.test/docs/a"), start, docs));
    EXPECT_FALSE(crawl_link_allowed(link("https://site.test/blog/docs/a"), start, docs));
}

TEST(CrawlLinks, WildcardPatterns) {
    const struct {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"/blog/", "https://a.test/x/blog/y", true},
        {"/blog/", "https://a.test/blog", false},
        {"*/posts/*", "https://a.test/2024/posts/1", true},
        {"*/posts/*", "https://a.test/post/1", false},
        {"https://*.pdf", "https://a.test/f.pdf", true},
        {"https://*.pdf", "https://a.test/f.pdf?x=1", false},
        {"http://*.pdf", "https://a.test/f.pdf", false},
        {"/docs/*", "https://a.test/docs/a", false},
        {"/docs/*", "/docs/a", true},
        {"a*b*b", "ab", false},
        {"a*b*b", "abb", true},
        {"*", "", true},
        {"A*", "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcard_match(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
}

}  // namespace
}  // namespace vellumora::agent
