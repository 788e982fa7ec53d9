// The web_crawl tool against fake sites: the options as read, the page and depth limits, the
// robots rules fetched once per host, the failures that do not use up the page limit, the time
// budget, and the texts of the summary.

#include "agent/web_crawl.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fakes/http_fake.hpp"
#include "support/test_guard.hpp"

namespace vellumora::testing {
namespace {

using agent::CrawlEnv;

// Whole numbers from zero up are brought into range: pages between 1 and 20, depth between 0 and
// 3, so 0 pages becomes 1 and 50 becomes 20. Negative numbers, floats and strings are not adjusted
// but ignored, which leaves the defaults of 10 and 2: -3 pages gives 10, not 1. Likewise the
// string "false" does not switch same_host_only off, and a pattern that is blank or not a string
// counts as none.
TEST(CrawlOptions, ReadFromTheArguments) {
    const struct {
        Json args;
        unsigned pages, depth;
        bool same_host;
        std::optional<std::string> pattern;
    } cases[] = {
        {Json::object(), 10, 2, true, std::nullopt},
        {{{"max_pages", 0}, {"max_depth", 7}}, 1, 3, true, std::nullopt},
        {{{"max_pages", 50}, {"max_depth", 0}}, 20, 0, true, std::nullopt},
        {{{"max_pages", -3}, {"max_depth", -1}}, 10, 2, true, std::nullopt},
        {{{"max_pages", 5.0}, {"max_depth", "1"}}, 10, 2, true, std::nullopt},
        {{{"max_pages", "4"}, {"same_host_only", false}}, 10, 2, false, std::nullopt},
        {{{"same_host_only", "false"}, {"url_pattern", "   "}}, 10, 2, true, std::nullopt},
        {{{"url_pattern", " /docs/* "}}, 10, 2, true, "/docs/*"},
        {{{"url_pattern", 3}}, 10, 2, true, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto o = agent::read_crawl_options(c.args);
        EXPECT_EQ(o.max_pages, c.pages) << c.args.dump();
        EXPECT_EQ(o.max_depth, c.depth) << c.args.dump();
        EXPECT_EQ(o.same_host_only, c.same_host) << c.args.dump();
        EXPECT_EQ(o.url_pattern, c.pattern) << c.args.dump();
    }
}

// Each link's text is its own address, so the addresses also show up in the page text of the
// summary. Nothing is escaped, so titles and links must be plain.
std::string page_with_links(const std::string& title, const std::vector<std::string>& links) {
    std::string html = "<html><body><h1>" + title + "</h1><p>";
    for (const auto& l : links) html += "<a href=\"" + l + "\">" + l + "</a> ";
    return html + "</p></body></html>";
}

class WebCrawl : public ::testing::Test {
  protected:
    // Time is replaced by members of the fixture: the clock moves only when a test changes
    // `elapsed`, and pauses are noted down instead of slept. The crawl therefore runs without
    // delay and its pauses can be counted.
    WebCrawl() {
        env.guard = &guard;
        env.now = [this] {
            return std::chrono::steady_clock::time_point{} + std::chrono::seconds(elapsed.load());
        };
        env.pause = [this](std::chrono::milliseconds d) { pauses.push_back(d); };
    }
    // Every host name gets the same port, so one server plays all the sites and the same path
    // answers under each name. Only the Host header tells them apart.
    std::string base(const std::string& host = "site.test") const {
        return "http://" + host + ":" + std::to_string(site.port());
    }
    void serve(const std::string& path, const std::string& html) {
        site.on("GET", path, Reply{.body = html, .content_type = "text/html"});
    }
    // Fills in the start page only where the test gave none, so a test can still pass its own
    // start_url.
    Result<std::string> crawl(Json args) {
        if (!args.contains("start_url")) args["start_url"] = base() + "/";
        return agent::run_web_crawl(args, env);
    }
    // Builds the first line of the summary. It names the default start page, so it fits only
    // crawls that begin there.
    std::string stop_line(std::size_t pages, const std::string& reason) const {
        return fmt::format("Crawled {} page(s) from {}/ ({}).\n", pages, base(), reason);
    }
    // Lists requests in the order they arrived, robots.txt included, which makes the order of the
    // crawl itself checkable.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : site.requests()) out.push_back(r.path);
        return out;
    }

    FakeHttpServer site;
    TestGuard guard;
    CrawlEnv env;
    std::atomic<int> elapsed{0};  // seconds; the fake's handlers move it
    std::vector<std::chrono::milliseconds> pauses;
};

const std::string kNoLinksLeft =
    "stopped because no matching links were left \u2014 this is every page reachable under the "
    "given limits";

TEST_F(WebCrawl, BreadthFirstWithRobotsFetchedOncePerHost) {
    site.on("GET", "/robots.txt",
            Reply{.body = "User-agent: *\nDisallow: /private", .content_type = "text/plain"});
    // Of these five links two are queued. "/b#x" loses its fragment, the second "/a" is a
    // duplicate, "/private/p" is disallowed, and the other host is left out by default.
    serve("/",
          page_with_links("Home", {"/a", "/b#x", "/private/p", "/a", base("other.test") + "/o"}));
    serve("/a", page_with_links("A", {"/", "/c", "/b"}));
    serve("/b", page_with_links("B", {"/d"}));
    serve("/c", page_with_links("C", {"/deeper"}));
    auto text = crawl({{"max_depth", 2}});
    ASSERT_TRUE(text) << text.error().text();
    // Level by level: "/" at depth 0, "/a" and "/b" at 1, "/c" and "/d" at 2. "/deeper" would be
    // depth 3 and is not requested.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/robots.txt", "/", "/a", "/b", "/c", "/d"}));
    // Four pages were read: "/", "/a", "/b" and "/c". The unreadable one is "/d", which is linked
    // but not served.
    EXPECT_TRUE(
        text->starts_with(stop_line(4, kNoLinksLeft) +
                          "1 URL(s) were skipped because that site's robots.txt disallows them.\n"
                          "1 URL(s) could not be read.\n"))
        << *text;
    EXPECT_NE(text->find(fmt::format("\n## {}/\n", base())), std::string::npos) << *text;
    EXPECT_NE(text->find(fmt::format("\n## {}/c\n", base())), std::string::npos) << *text;
    // Robots.txt is not delayed; every page after the first is.
    EXPECT_EQ(pauses.size(), 4u);

    // Other hosts: each one's robots.txt once, before its first page.
    serve("/o", page_with_links("O", {base("other.test") + "/o2"}));
    serve("/o2", page_with_links("O2", {}));
    // Marks where the second crawl's requests begin, as the server keeps those of the first as
    // well.
    const auto before = site.requests().size();
    text = crawl({{"same_host_only", false}, {"max_depth", 3}});
    ASSERT_TRUE(text) << text.error().text();
    const auto all = site.requests();
    std::vector<std::string> robots_hosts;
    for (std::size_t i = before; i < all.size(); ++i) {
        if (all[i].path == "/robots.txt") robots_hosts.push_back(all[i].header("host"));
    }
    // site.test appears again although the first crawl had already fetched its rules: they are
    // remembered within one crawl, not between crawls.
    EXPECT_EQ(robots_hosts,
              (std::vector<std::string>{"site.test:" + std::to_string(site.port()),
                                        "other.test:" + std::to_string(site.port())}));
}

TEST_F(WebCrawl, LimitsOfPagesDepthAndTime) {
    serve("/", page_with_links("Home", {"/a", "/b"}));
    serve("/a", page_with_links("A", {}));
    serve("/b", page_with_links("B", {}));

    // No robots.txt is served in this test, and the pages are read all the same.
    auto one = crawl({{"max_pages", 1}});
    ASSERT_TRUE(one) << one.error().text();
    // Compares the whole summary: stop line, page heading, the note that no article was found,
    // then the text. The two links still queued are why it speaks of a partial view.
    EXPECT_EQ(
        *one,
        stop_line(1,
                  "stopped at the 1-page limit \u2014 more matching pages exist, so this is a "
                  "partial view; raise max_pages or narrow url_pattern to see the rest") +
            fmt::format(
                "\n## {}/\n[no article detected \u2014 raw page text, including navigation]\n"
                "Home\n/a /b\n",
                base()));

    auto top = crawl({{"max_depth", 0}});
    ASSERT_TRUE(top);
    // Links beyond the depth limit do not count as left over, so this ends as a complete view,
    // unlike the page limit above.
    EXPECT_TRUE(top->starts_with(stop_line(1, kNoLinksLeft))) << *top;

    // The budget is looked at between pages: the page in hand when it runs out is finished.
    site.on("GET", "/a", [this](const RecordedRequest&) {
        elapsed += 60;
        return Reply{.body = page_with_links("A", {}), .content_type = "text/html"};
    });
    auto timed = crawl({});
    ASSERT_TRUE(timed);
    EXPECT_TRUE(timed->starts_with(
        stop_line(2,
                  "stopped after 60s, the crawl time budget \u2014 more matching pages "
                  "exist, so this is a partial view")))
        << *timed;
}

TEST_F(WebCrawl, FailedPagesDoNotUseUpThePageLimit) {
    // Seven addresses are tried for five pages read: "/", "/moved", "/ok1", "/ok2" and "/sub"
    // count, while "/gone" and "/to-private" fail and are only reported.
    serve("/", page_with_links("Home", {"/gone", "/moved", "/ok1", "/to-private", "/ok2"}));
    site.on("GET", "/gone", Reply{.status = 404, .content_type = "text/html"});
    site.on("GET", "/moved",
            Reply{.status = 302, .headers = {{"Location", base() + "/deep/landing"}}});
    // The link is relative so that the two possible bases differ: "sub" is "/sub" seen from
    // "/moved" but "/deep/sub" seen from the landing page. Both are served, and the request counts
    // show which one was taken.
    serve("/deep/landing", page_with_links("Landing", {"sub"}));
    serve("/sub", page_with_links("Sub", {}));
    serve("/deep/sub", page_with_links("Deep sub", {}));
    // The start of this redirect is an allowed address and only its target is private, so the
    // target has to be checked as well. The page then counts as unreadable and the crawl goes on.
    site.on("GET", "/to-private",
            Reply{.status = 302, .headers = {{"Location", "http://10.0.0.1/"}}});
    // 1500 characters is longer than the summary keeps of a page, so the text is cut and a mark
    // follows the cut.
    serve("/ok1", std::string(1500, 'w'));
    serve("/ok2", page_with_links("Two", {}));
    auto text = crawl({{"max_pages", 5}});
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_TRUE(
        text->starts_with(stop_line(5,
                                    "stopped at the 5-page limit \u2014 more matching pages exist, "
                                    "so this is a partial view; "
                                    "raise max_pages or narrow url_pattern to see the rest") +
                          "2 URL(s) could not be read.\n"))
        << *text;
    // The redirected page is named as queued, and its links resolve against that address.
    EXPECT_NE(text->find(fmt::format("\n## {}/moved\n", base())), std::string::npos) << *text;
    EXPECT_EQ(site.count("GET", "/sub"), 1u);
    EXPECT_EQ(site.count("GET", "/deep/sub"), 0u);
    EXPECT_NE(
        text->find(std::string(1000, 'w') + "\n[truncated \u2014 this result is incomplete]\n"),
        std::string::npos);
}

TEST_F(WebCrawl, NoPageRead) {
    // Calls the tool directly, because crawl() would fill in the missing start_url. A value that
    // is not a string is treated as missing too.
    EXPECT_EQ(agent::run_web_crawl(Json::object(), env).error().text(), "missing start_url");
    EXPECT_EQ(agent::run_web_crawl({{"start_url", 5}}, env).error().text(), "missing start_url");
    // A start address that is refused gives the bare reason, without the "Crawled 0 pages" wording
    // used once the crawl is under way.
    EXPECT_EQ(crawl({{"start_url", "http://127.0.0.1/"}}).error().text(),
              "blocked host: private/loopback address");

    site.on("GET", "/", Reply{.status = 404, .content_type = "text/html"});
    // When the start page fails there is nothing to summarise, so the result is an error that
    // names the page and its status, not a summary with a count of unread pages.
    EXPECT_EQ(crawl({}).error().text(),
              fmt::format("Crawled 0 pages from {0}/. The start page could not be read: {0}/ "
                          "\u2014 HTTP 404 Not Found.",
                          base()));

    site.on("GET", "/robots.txt",
            Reply{.body = "User-agent: *\nDisallow: /*.pdf\n", .content_type = "text/plain"});
    EXPECT_EQ(
        crawl({}).error().text(),
        fmt::format(
            "Crawled 0 pages from {}/. The start page is disallowed by that site's robots.txt.",
            base()));
}

}  // namespace
}  // namespace vellumora::testing
