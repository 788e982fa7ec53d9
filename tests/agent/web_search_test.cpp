// The web_search tool: the query as sent, the results read out of the page, the decoded result
// links, and the failures that tell the model no results came back.

#include "agent/web_search.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "db/settings.hpp"
#include "fakes/http_fake.hpp"
#include "support/schema_db.hpp"
#include "support/test_guard.hpp"

namespace vellumora::testing {
namespace {

// The title goes into the markup unescaped, so a caller can pass HTML as well as words. The real
// target sits percent-encoded in the `uddg` parameter, and `n` marks both link and snippet so that
// a mix-up between results would show.
std::string result(int n, const std::string& title) {
    return fmt::format(
        "<div class=\"result\"><h2><a rel=\"nofollow\" class=\"result__a\" "
        "href=\"//duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.test%2Fpage{}&amp;rut=ab\">{}</a></"
        "h2>"
        "<a class=\"result__snippet\" href=\"x\">Snippet <b>{}</b> &amp; more</a></div>\n",
        n, title, n);
}

std::string twelve_results() {
    std::string page = "<html><body>";
    // The third result has an image for a title, which leaves no text once tags are removed.
    for (int i = 1; i <= 12; ++i)
        page += result(i, i == 3 ? "<img src=\"icon.png\">" : fmt::format("Title {}", i));
    return page + "</body></html>";
}

TEST(SearchResults, EightEntriesWithATitleNumberedInOrder) {
    const auto list = agent::parse_search_results(twelve_results());
    ASSERT_TRUE(list);
    std::string expected;
    int number = 0;
    // The result without a title uses up neither a number nor one of the eight places: page 4
    // becomes `[3]` and the list ends with page 9, leaving out 10 to 12. The links keep
    // `&amp;rut=ab`, as what follows the target is carried along undecoded.
    for (int i : {1, 2, 4, 5, 6, 7, 8, 9}) {
        expected += fmt::format(
            "[{}] Title {}\nSnippet {} & more\nhttps://example.test/page{}&amp;rut=ab\n\n",
            ++number, i, i, i);
    }
    EXPECT_EQ(*list, expected);
}

TEST(SearchResults, LinksAndAnchors) {
    // A link without `uddg` is given unchanged, and a missing snippet leaves its line empty so
    // that the link stays on the third line.
    EXPECT_EQ(*agent::parse_search_results("<a class=\"result__a\" href=\"/relative?q=1\">T</a>"),
              "[1] T\n\n/relative?q=1\n\n");
    // Without an `href` the result still counts: snippet and link are both empty lines, followed
    // by the separating one.
    EXPECT_EQ(*agent::parse_search_results("<a class=\"result__a\">No link</a>"),
              "[1] No link\n\n\n\n");
    EXPECT_FALSE(
        agent::parse_search_results("<html><body>Please solve this challenge</body></html>"));
    // An anchor that is never closed yields no title, and a page without a single entry is a
    // failure, not an empty list.
    EXPECT_FALSE(agent::parse_search_results("<a class=\"result__a\" href=\"x\">never closed"));
    // Text begins after the first `>`. Entities are decoded after the tags are removed, otherwise
    // `<tag>` would vanish as markup.
    EXPECT_EQ(agent::anchor_text_after(" class=x> <b>Bold</b> &lt;tag&gt; </a> later"),
              "Bold <tag>");
    // The only `>` here belongs to the closing tag, so no anchor text starts before it.
    EXPECT_FALSE(agent::anchor_text_after("no bracket </a>"));

    using namespace std::string_literals;
    // A percent sign takes the next two characters whatever they are: `%zz` gives back a bare `%`
    // and loses both letters. A missing digit reads as 0, so `%4` is 0x40, or `@`, and a lone `%`
    // is a NUL, which needs the `s` suffix to survive as a string. `+F` is read as a signed
    // number, 15. Each byte becomes a character of its own, so the two bytes of an accented letter
    // come out as two characters.
    const struct {
        std::string raw;
        std::string link;
    } cases[] = {
        {"https%3A%2F%2Fa.test%2Fx", "https://a.test/x"},
        {"a%zzb", "a%b"},
        {"a+b%2Bc", "a+b+c"},
        {"%+F", "\x0F"},
        {"%4", "@"},
        {"%", "\0"s},
        {"caf\xC3\xA9", "caf\u00C3\u00A9"},
        {"%C3%A9", "\u00C3\u00A9"},
    };
    for (const auto& c : cases) EXPECT_EQ(agent::decode_result_link(c.raw), c.link) << c.raw;
}

// Pages made so that a search from every result mark would read on to the page's end: each
// would take hours if the work were not bounded.
TEST(SearchResults, HostilePagesAreReadInBoundedTime) {
    // The marks make 5.2 million characters; reading from each one to the end would take about
    // 10^12 steps.
    std::string marks;
    for (int i = 0; i < 400'000; ++i) marks += "<b result__a>";
    EXPECT_FALSE(agent::parse_search_results(marks));
    // Now every mark finds the same closing tag at the very end, but only tags lie between, so no
    // title results.
    EXPECT_FALSE(agent::parse_search_results(marks + "</a>"));
    // Here it is the closing quote of the `href` that no search can find.
    EXPECT_FALSE(agent::parse_search_results(marks + "href=\""));
}

class WebSearch : public ::testing::Test {
  protected:
    // Tests pass this address to run_web_search directly, so the stored setting plays no part in
    // them.
    std::string page() const {
        return "http://search.test:" + std::to_string(site.port()) + "/html/";
    }
    Result<std::string> search(std::string_view query) {
        return agent::run_web_search(query, page(), guard);
    }
    FakeHttpServer site;
    TestGuard guard;
};

TEST_F(WebSearch, SendsTheQueryAsFormDataAndGivesTheList) {
    site.on("GET", "/html/",
            Reply{.body = twelve_results(), .content_type = "text/html; charset=utf-8"});
    auto list = search("cherry blossom festival");
    ASSERT_TRUE(list) << list.error().text();
    EXPECT_TRUE(list->starts_with("[1] Title 1\n")) << *list;
    // The outer spaces are sent as `+`, so the query is not trimmed. The accented letter is
    // escaped as its two UTF-8 bytes, and `&` must be escaped or it would end the `q` parameter.
    EXPECT_TRUE(search(" caf\u00e9 & tea? "));
    const auto sent = site.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].query, "q=cherry+blossom+festival");
    EXPECT_EQ(sent[0].header("user-agent"), "Mozilla/5.0 (compatible; Vellumora/1.0)");
    EXPECT_EQ(sent[1].query, "q=+caf%C3%A9+%26+tea%3F+");
}

TEST_F(WebSearch, FailuresSayNoResultsWereRetrieved) {
    // Shared by the HTTP status failures only; an unreadable page and a refused request have their
    // own wording.
    const std::string tail =
        ". This usually means the search was rate-limited or challenged as a bot. No results were "
        "retrieved "
        "\u2014 do not answer as though any were.";
    // The body holds twelve good results, yet a 202 is still a failure: the status outweighs the
    // content.
    site.on("GET", "/html/",
            Reply{.status = 202, .body = twelve_results(), .content_type = "text/html"});
    EXPECT_EQ(search("q").error().text(),
              "search failed: DuckDuckGo returned HTTP 202 Accepted" + tail);
    // This reply has to take over from the earlier one for the same path, or the 202 text would
    // come back.
    site.on("GET", "/html/", Reply{.status = 429, .content_type = "text/html"});
    EXPECT_EQ(search("q").error().text(),
              "search failed: DuckDuckGo returned HTTP 429 Too Many Requests" + tail);
    // As with web_fetch, the hop to a private address is not made and the redirect status is
    // reported.
    site.on("GET", "/html/",
            Reply{.status = 302, .headers = {{"Location", "http://192.168.0.1/html/"}}});
    EXPECT_EQ(search("q").error().text(),
              "search failed: DuckDuckGo returned HTTP 302 Found" + tail);
    site.on("GET", "/html/", Reply{.body = "<html>challenge</html>", .content_type = "text/html"});
    EXPECT_EQ(search("q").error().text(),
              "search failed: no results could be parsed from DuckDuckGo's response, which usually "
              "means a bot "
              "challenge or a change to their markup. No results were retrieved \u2014 do not "
              "answer as though any "
              "were.");
    // Only the host differs from page(), so the refusal comes from the guard's address check. The
    // prefix is `search request failed`, as no HTTP answer was received.
    auto refused = agent::run_web_search(
        "q", "http://127.0.0.1:" + std::to_string(site.port()) + "/html/", guard);
    EXPECT_EQ(refused.error().text(),
              "search request failed: blocked host: private/loopback address");
}

class WebSearchSetting : public FinalSchemaDb {};

TEST_F(WebSearchSetting, TheResultsPageIsASettingWithADefault) {
    AppState state;
    state.db = pool;
    EXPECT_EQ(agent::web_search_url(&state), "https://html.duckduckgo.com/html/");
    // A value of spaces alone counts as unset, and the next one shows that outer spaces are
    // trimmed from a real address.
    ASSERT_TRUE(db::app_setting_set(pool, "web_search_url", "  "));
    EXPECT_EQ(agent::web_search_url(&state), "https://html.duckduckgo.com/html/");
    ASSERT_TRUE(db::app_setting_set(pool, "web_search_url", " https://search.example/html/ "));
    EXPECT_EQ(agent::web_search_url(&state), "https://search.example/html/");
    // A null state is allowed and gives the default without a database.
    EXPECT_EQ(agent::web_search_url(nullptr), "https://html.duckduckgo.com/html/");
}

}  // namespace
}  // namespace vellumora::testing
