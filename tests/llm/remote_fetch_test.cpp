// The remote text fetch: the guard before the first request and before every redirect, the
// connection to the vetted addresses only, the cut at 5,000,000 characters and the charsets;
// and the command with the real guard.

#include <gtest/gtest.h>

#include "core/public_url.hpp"
#include "fakes/http_fake.hpp"
#include "fixture.hpp"
#include "llm/remote_fetch.hpp"
#include "support/test_guard.hpp"

namespace vellumora::testing {
namespace {

class RemoteFetch : public LlmTest {
  protected:
    std::string at(const std::string& host, const std::string& path) {
        return "http://" + host + ":" + std::to_string(page.port()) + path;
    }
    Result<std::string> fetch(const std::string& url) { return llm::fetch_remote_text(url, guard); }
    FakeHttpServer page;
    TestGuard guard;
};

TEST_F(RemoteFetch, FetchesFromTheVettedAddressWithItsUserAgent) {
    page.on("GET", "/page", Reply{.body = "hello", .content_type = "text/plain"});
    auto text = fetch(at("public.test", "/page"));
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(*text, "hello");
    const auto sent = page.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("user-agent"), "Mozilla/5.0 (compatible; Vellumora/1.0)");
    EXPECT_EQ(sent[0].header("host"), "public.test:" + std::to_string(page.port()));
}

TEST_F(RemoteFetch, RedirectsArePassedThroughTheGuard) {
    page.on("GET", "/to-loopback",
            Reply{.status = 302, .headers = {{"Location", "http://127.0.0.1:" + std::to_string(page.port()) + "/secret"}}});
    EXPECT_EQ(fetch(at("public.test", "/to-loopback")).error().text(), "HTTP 302 Found");
    EXPECT_EQ(page.count("GET", "/secret"), 0u);

    for (int i = 1; i <= 5; ++i) {
        page.on("GET", "/r" + std::to_string(i),
                Reply{.status = 301, .headers = {{"Location", at("hop" + std::to_string(i) + ".test",
                                                                 "/r" + std::to_string(i + 1))}}});
    }
    page.on("GET", "/r5", Reply{.body = "end of four", .content_type = "text/plain"});
    EXPECT_EQ(*fetch(at("public.test", "/r1")), "end of four");
    page.on("GET", "/r5", Reply{.status = 307, .headers = {{"Location", at("hop5.test", "/r6")}}});
    page.on("GET", "/r6", Reply{.body = "never", .content_type = "text/plain"});
    EXPECT_EQ(fetch(at("public.test", "/r1")).error().text(), "fetch failed: too many redirects");
    EXPECT_EQ(page.count("GET", "/r6"), 0u);
}

TEST_F(RemoteFetch, StatusesCharsetsAndTheCharacterLimit) {
    page.on("GET", "/missing", Reply{.status = 404, .body = "no"});
    EXPECT_EQ(fetch(at("public.test", "/missing")).error().text(), "HTTP 404 Not Found");
    page.on("GET", "/latin", Reply{.body = "caf\xE9", .content_type = "text/plain; charset=ISO-8859-1"});
    EXPECT_EQ(*fetch(at("public.test", "/latin")), "caf\u00e9");

    std::string big;
    big.reserve(12'000'000);
    for (int i = 0; i < 6'000'000; ++i) big += "\u00e9";
    page.on("GET", "/big", Reply{.body = big, .content_type = "text/plain; charset=utf-8"});
    auto text = fetch(at("public.test", "/big"));
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(text->size(), 10'000'000u);
    EXPECT_EQ(*text, big.substr(0, 10'000'000));
}

TEST_F(RemoteFetch, Utf16PagesAreDecodedByTheirLabelOrTheirMark) {
    using namespace std::string_literals;
    const struct {
        std::string content_type;
        std::string body;
        std::string text;
    } cases[] = {
        {"text/html; charset=UTF-16LE", "c\0a\0f\0\xE9\0"s, "caf\u00e9"},
        {"text/plain; charset=utf-16be", "\0c\0a\0f\0\xE9"s, "caf\u00e9"},
        {"text/plain; charset=\"utf-16\"", "h\0i\0"s, "hi"},
        {"text/plain; charset=utf-16", "\xFE\xFF\0h\0i"s, "hi"},
        {"text/plain; charset=utf-16be", "\xFF\xFEh\0i\0"s, "hi"},
        {"text/plain; charset=utf-16le", "\x3D\xD8\x00\xDE!\0\x3D\xD8"s, "\U0001F600!\uFFFD"},
    };
    for (const auto& c : cases) {
        page.on("GET", "/u16", Reply{.body = c.body, .content_type = c.content_type});
        auto text = fetch(at("public.test", "/u16"));
        ASSERT_TRUE(text) << c.content_type << ": " << text.error().text();
        EXPECT_EQ(*text, c.text) << c.content_type;
    }
}

TEST_F(RemoteFetch, TheGuardsRefusalsComeFirst) {
    EXPECT_EQ(fetch("file:///etc/passwd").error().text(), "blocked URL scheme: file");
    EXPECT_EQ(fetch("http://10.1.2.3/").error().text(), "blocked host: private/loopback address");
    EXPECT_EQ(fetch("http://[::1]:" + std::to_string(page.port()) + "/").error().text(),
              "blocked host: private/loopback address");
    EXPECT_TRUE(page.requests().empty());
}

class RemoteFetchCommand : public LlmHostTest {};

TEST_F(RemoteFetchCommand, RefusesTheLearnersOwnMachine) {
    EXPECT_EQ(error("fetch_remote_text", {{"url", "http://127.0.0.1/"}}), "blocked host: private/loopback address");
    EXPECT_EQ(error("fetch_remote_text", {{"url", "http://localhost:8080/x"}}),
              "blocked host: resolves to a private/loopback address");
}

}  // namespace
}  // namespace vellumora::testing
