// The guarded GET: each redirect target checked and pinned before it is followed, a refused one
// answered by its own 3xx reply, the fifth redirect refused, and no proxy between the request
// and the vetted address.

#include <gtest/gtest.h>

#include "core/public_url.hpp"
#include "fakes/http_fake.hpp"
#include "support/temp_home.hpp"
#include "support/test_guard.hpp"

namespace vellumora::testing {
namespace {

// One local server plays every host. The tests use made-up host names with its port, and the
// guard's check of the first URL supplies the vetted start that guarded_get needs.
class GuardedGet : public ::testing::Test {
  protected:
    std::string at(const std::string& host, const std::string& path) const {
        return "http://" + host + ":" + std::to_string(site.port()) + path;
    }
    Result<GuardedReply> get(const std::string& url) {
        auto start = guard.check(url);
        EXPECT_TRUE(start) << start.error().text();
        HttpRequest req;
        req.url = "http://not-this.example/";  // replaced by the vetted address
        return guarded_get(*start, req, guard);
    }
    FakeHttpServer site;
    TestGuard guard;
};

TEST_F(GuardedGet, ARefusedTargetEndsWithTheRedirectItself) {
    site.on("GET", "/to-private",
            Reply{.status = 302, .headers = {{"Location", "http://192.168.0.1/admin"}}});
    // The target is this same server under its own address, so a redirect followed by mistake
    // would show in the request count below.
    site.on("GET", "/to-loopback",
            Reply{.status = 301, .headers = {{"Location", site.base_url() + "/secret"}}});
    for (const char* path : {"/to-private", "/to-loopback"}) {
        auto got = get(at("public.test", path));
        // A refused target is a successful result: it carries the redirect's status and the URL of
        // the page that sent it.
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(got->reply.status, std::string_view(path) == "/to-private" ? 302 : 301);
        EXPECT_EQ(got->url, at("public.test", path));
    }
    EXPECT_EQ(site.count("GET", "/secret"), 0u);
}

TEST_F(GuardedGet, FollowsFourRedirectsAndRefusesTheFifth) {
    // Page /rN redirects to /rN+1 on host hopN.test, with 302 for odd N and 307 for even N.
    for (int i = 1; i <= 5; ++i) {
        site.on("GET", "/r" + std::to_string(i),
                Reply{.status = i % 2 ? 302 : 307,
                      .headers = {{"Location", at("hop" + std::to_string(i) + ".test",
                                                  "/r" + std::to_string(i + 1))}}});
    }
    // Replaces the fifth redirect with a page, so the chain from /r1 to /r5 takes exactly four
    // redirects.
    site.on("GET", "/r5", Reply{.body = "arrived", .content_type = "text/plain"});
    auto four = get(at("public.test", "/r1"));
    ASSERT_TRUE(four) << four.error().text();
    EXPECT_EQ(four->reply.body, "arrived");
    EXPECT_EQ(four->url, at("hop4.test", "/r5"));
    // Each hop was sent to its own host name, reachable only through the guard's pin.
    EXPECT_EQ(site.requests().back().header("host"), "hop4.test:" + std::to_string(site.port()));

    // Now /r5 redirects again. This fifth redirect gives an error, unlike a refused target, and
    // /r6 is never requested.
    site.on("GET", "/r5", Reply{.status = 308, .headers = {{"Location", at("hop5.test", "/r6")}}});
    auto five = get(at("public.test", "/r1"));
    ASSERT_FALSE(five);
    EXPECT_EQ(five.error().text(), "too many redirects");
    EXPECT_EQ(site.count("GET", "/r6"), 0u);
}

TEST_F(GuardedGet, NoProxyStandsBetweenTheRequestAndTheVettedAddress) {
    // The proxy serves the same path with another body, so a request sent through it would succeed
    // and be told apart by its text.
    FakeHttpServer proxy;
    proxy.on("GET", "/page", Reply{.body = "from the proxy", .content_type = "text/plain"});
    site.on("GET", "/page", Reply{.body = "from the site", .content_type = "text/plain"});
    ScopedEnv http("http_proxy", proxy.base_url());
    ScopedEnv https("HTTPS_PROXY", proxy.base_url());
    ScopedEnv all("ALL_PROXY", proxy.base_url());
    // An exception list inherited from the machine could bypass the proxy and let the test pass
    // for the wrong reason, so both spellings are unset.
    ScopedEnv none("NO_PROXY", std::nullopt);
    ScopedEnv none_lower("no_proxy", std::nullopt);
    auto got = get(at("public.test", "/page"));
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->reply.body, "from the site");
    EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
}  // namespace vellumora::testing
