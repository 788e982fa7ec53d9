// Page text and the web_fetch tool: the HTML-to-text rules, the article or the raw page by the
// 200-character rule, and the tool's answers against a fake site behind the test guard.

#include "agent/web_fetch.hpp"

#include <gtest/gtest.h>

#include "fakes/http_fake.hpp"
#include "support/test_guard.hpp"

namespace vellumora::testing {
namespace {

using agent::html_to_text;

// Each row pins one rule. A closing `p` leaves a blank line, while `li`, `h2` and `<br>` give one
// break and table cells none, hence `12`. `<br/>` without the space adds no break, so c and d
// join. `&amp;` is decoded ahead of `&lt;` and only once: `&amp;lt;` ends as `<`, but `&amp;amp;`
// stops at `&amp;`. Names outside the handled set, such as `&eacute;`, stay as written.
TEST(HtmlToText, TagsLinesAndEntities) {
    const struct {
        std::string html;
        std::string text;
    } cases[] = {
        {"<p>One</p><p>Two</p>", "One\n\nTwo"},
        {"a<br>b<br />c<br/>d", "a\nb\ncd"},
        {"<ul><li>x</li><li>y</li></ul><h2>Head</h2><table><tr><td>1</td><td>2</td></tr></table>",
         "x\ny\nHead\n12"},
        {"<DIV>Up</DIV><P CLASS=x>Case Kept</P>", "Up\n\nCase Kept"},
        {"<script>var a = 1 < 2;</script>after<style>p { x: 1 }</style>kept", "afterkept"},
        {"<SCRIPT type=x>hidden</SCRIPT>shown", "shown"},
        {"  spaced   words  \n\n\n\n next ", "spaced   words\n\nnext"},
        {"&amp;lt; &amp;amp; &lt;b&gt; &quot;q&quot; it&#39;s a&nbsp;b &eacute;",
         "< &amp; <b> \"q\" it's a b &eacute;"},
        {"1 > 0", "1  0"},
        {"", ""},
        {"<p>unclosed <b", "unclosed"},
    };
    for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

// A `>` with no `<` before it is dropped, yet it repeats the line break of the tag read last. In
// the first case the bracket after `a` acts as a second `<p>`, and in the last one it repeats
// `<br>`, not the earlier `</style>`.
TEST(HtmlToText, AStrayClosingBracketEvaluatesTheLastTagAgain) {
    EXPECT_EQ(html_to_text("<p>a>b"), "a\nb");
    EXPECT_EQ(html_to_text("<div class=x>x>y>z"), "x\ny\nz");
    EXPECT_EQ(html_to_text("<style>s</style>a<br>b>c"), "a\nb\nc");
}

// Since every stray bracket evaluates the last tag again, rereading that tag each time would cost
// about 2^20 times 2^20 character reads. The tag's result has to be kept from its first reading.
TEST(HtmlToText, ALongTagFollowedByManyStrayBracketsIsReadOnce) {
    const std::string html =
        "<" + std::string(1u << 20, ' ') + "p>" + std::string(1u << 20, '>') + "x";
    // The breaks the brackets add all come before any text, so trimming leaves the letter alone.
    EXPECT_EQ(html_to_text(html), "x");
}

// The size counts paragraph text only; the `Blossom` heading comes on top. Menu, sidebar and
// footer surround the article so that a test can tell whether they were left out.
std::string article_page(std::size_t article_chars) {
    std::string article;
    while (article.size() < article_chars) article += "Cherry trees bloom, and crowds gather. ";
    // The phrase is 39 characters long, so the loop overshoots: for 220 it stops at 234 and the
    // surplus is cut here.
    article.resize(article_chars);
    return "<html><head><title>News</title><style>body{}</style></head><body>"
           "<nav><a href='/'>Home</a> <a href='/world'>World</a> <a href='/sport'>Sport</a></nav>"
           "<div class='sidebar'><a href='/t'>Trending: a very long list of links</a></div>"
           "<article><h1>Blossom</h1><p>" +
           article.substr(0, article.size() / 2) + "</p><p>" + article.substr(article.size() / 2) +
           "</p></article><footer>Copyright Example News</footer></body></html>";
}

TEST(ReadablePageText, TheArticleWhenItHoldsTwoHundredCharacters) {
    // The two paragraphs hold 110 characters each, so neither reaches 200 alone and the article
    // has to be measured as a whole.
    const auto page = agent::readable_page_text(article_page(220), "http://news.test/a");
    EXPECT_FALSE(page.raw);
    EXPECT_TRUE(page.text.starts_with("Blossom\nCherry trees bloom")) << page.text;
    EXPECT_EQ(page.text.find("Home"), std::string::npos) << page.text;
    EXPECT_EQ(page.text.find("Copyright"), std::string::npos) << page.text;
    EXPECT_EQ(agent::format_fetched_page(page), page.text);

    // With 150 characters, or 157 with the heading, the article stays under the limit and the
    // whole page is given instead.
    const std::string short_page = article_page(150);
    const auto raw = agent::readable_page_text(short_page, "http://news.test/a");
    EXPECT_TRUE(raw.raw);
    EXPECT_EQ(raw.text, html_to_text(short_page));
    EXPECT_EQ(agent::format_fetched_page(raw),
              "[no article detected \u2014 raw page text, including navigation]\n" +
                  html_to_text(short_page));
    EXPECT_NE(raw.text.find("Home"), std::string::npos);

    // An empty page is not an error: it counts as raw, and the notice stands with nothing after
    // it.
    EXPECT_EQ(agent::format_fetched_page(agent::readable_page_text("", "http://news.test/")),
              "[no article detected \u2014 raw page text, including navigation]\n");
}

TEST(ReadablePageText, EntitiesInsideTheArticleAreDecodedOnce) {
    // These 210 characters alone carry the article over the limit; a shorter text would take the
    // raw path and leave the entities to html_to_text.
    std::string long_text(210, 'x');
    const auto page =
        agent::readable_page_text("<body><article><p>" + long_text +
                                      " &amp;lt; &eacute;t&eacute;, caf&#233;</p></article></body>",
                                  "");
    EXPECT_FALSE(page.raw);
    // `&amp;lt;` ends as `<`, just as in html_to_text, but here `&eacute;` and the numeric
    // `&#233;` become letters too.
    EXPECT_EQ(page.text, long_text + " < \u00e9t\u00e9, caf\u00e9");
}

class WebFetch : public ::testing::Test {
  protected:
    // The port is known only from the running fake, so page addresses are built at run time and
    // cannot be literals.
    std::string at(const std::string& path) const {
        return "http://news.test:" + std::to_string(site.port()) + path;
    }
    Result<std::string> fetch(const std::string& url) { return agent::run_web_fetch(url, guard); }
    FakeHttpServer site;
    TestGuard guard;
};

// The redirect target is absolute and on the same fake site, so both hops show up in its request
// list.
TEST_F(WebFetch, GivesTheArticleOfTheFinalPage) {
    site.on("GET", "/old", Reply{.status = 301, .headers = {{"Location", at("/story")}}});
    site.on("GET", "/story", Reply{.body = article_page(400), .content_type = "text/html"});
    auto text = fetch(at("/old"));
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_TRUE(text->starts_with("Blossom\nCherry trees bloom")) << *text;
    const auto sent = site.requests();
    // Two requests prove that the redirect was followed, and the second one shows that the user
    // agent is sent again after the hop.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].header("user-agent"), "Mozilla/5.0 (compatible; Vellumora/1.0)");
}

TEST_F(WebFetch, FailureTexts) {
    site.on("GET", "/missing", Reply{.status = 404, .body = "gone", .content_type = "text/html"});
    site.on("GET", "/busy", Reply{.status = 503, .body = "later", .content_type = "text/html"});
    // A redirect to a private address is not followed. The model gets the 301 itself as the error,
    // whereas a private address asked for directly gives the `blocked host` text.
    site.on("GET", "/to-private",
            Reply{.status = 301, .headers = {{"Location", "http://192.168.0.1/"}}});
    const struct {
        std::string url;
        std::string error;
    } cases[] = {
        {at("/missing"), "HTTP 404 Not Found"},
        {at("/busy"), "HTTP 503 Service Unavailable"},
        {at("/to-private"), "HTTP 301 Moved Permanently"},
        {"file:///etc/passwd", "blocked URL scheme: file"},
        {"http://169.254.169.254/latest/meta-data", "blocked host: private/loopback address"},
        {"http://closed.test:1/", "fetch failed: "},
    };
    // Only the start of each error is compared, because `fetch failed: ` is followed by details of
    // the connection failure that the test does not fix.
    for (const auto& c : cases) {
        auto text = fetch(c.url);
        ASSERT_FALSE(text) << c.url;
        EXPECT_TRUE(text.error().text().starts_with(c.error))
            << c.url << ": " << text.error().text();
    }
}

TEST_F(WebFetch, ReadsAtMostEightMebibytes) {
    // Plain letters hold no tags, entities or spaces to change, so the length of the text equals
    // the number of bytes kept from the page.
    const std::string chunk(1u << 20, 'a');
    // Twenty chunks of 1 MiB go well past the limit. The fetch must still succeed, with the page
    // cut at kMaxPageBytes.
    site.on("GET", "/huge",
            Reply{.content_type = "text/html", .chunks = std::vector<std::string>(20, chunk)});
    auto text = fetch(at("/huge"));
    ASSERT_TRUE(text) << text.error().text();
    const std::string notice = "[no article detected \u2014 raw page text, including navigation]\n";
    // The cut page may come back with or without the notice, and both are accepted. The view
    // points into `*text`, so it must not outlive `text`.
    const std::string_view page =
        text->starts_with(notice) ? std::string_view(*text).substr(notice.size()) : *text;
    EXPECT_EQ(page, std::string(agent::kMaxPageBytes, 'a'));
}

}  // namespace
}  // namespace vellumora::testing
