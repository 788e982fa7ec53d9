// Service tokens from the cloud proxy: the request, the 540-second reuse, every refusal text, the
// sign-out command that forgets them, and the caches and queue each host keeps for itself.

#include "cloud/service_tokens.hpp"

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "cloud_test_support.hpp"
#include "core/json.hpp"
#include "host/setup.hpp"

namespace vellumora::cloud {
namespace {

using testing::Reply;
using testing::ScopedEnv;
using namespace std::chrono_literals;

class ServiceTokenTest : public testing::CloudTest {
  protected:
    std::string ok(Result<std::string> r) {
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : std::string();
    }
    std::string err(Result<std::string> r) {
        EXPECT_FALSE(r) << "unexpected token " << *r;
        return r ? std::string() : r.error().text();
    }
};

TEST_F(ServiceTokenTest, AsksForACartesiaTokenWithTheBearerToken) {
    EXPECT_EQ(ok(service_token(cloud, "access-1")), "tok-1");
    const auto sent = proxy.received(testing::kTokenPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer access-1");
    EXPECT_TRUE(sent[0].header("content-type").starts_with("application/json"));
    EXPECT_EQ(sent[0].body, R"({"service":"cartesia"})");
}

TEST_F(ServiceTokenTest, ReusedWhileYoungerThan540Seconds) {
    EXPECT_EQ(ok(service_token(cloud, "a")), "tok-1");
    clock.advance(539s);
    EXPECT_EQ(ok(service_token(cloud, "a")), "tok-1");
    // A fresh token is handed out without looking at the access token at all.
    EXPECT_EQ(ok(service_token(cloud, std::nullopt)), "tok-1");
    EXPECT_EQ(proxy.token_count(), 1u);
    clock.advance(1s);
    EXPECT_EQ(ok(service_token(cloud, "a")), "tok-2");
    EXPECT_EQ(proxy.token_count(), 2u);
}

TEST_F(ServiceTokenTest, AnEntryFromTheFutureIsStale) {
    EXPECT_EQ(ok(service_token(cloud, "a")), "tok-1");
    clock.advance(-1s);  // the wall clock was set back
    EXPECT_EQ(ok(service_token(cloud, "a")), "tok-2");

    const WallTime t0 = std::chrono::system_clock::now();
    EXPECT_TRUE(is_fresh(t0, t0, 540s));
    EXPECT_TRUE(is_fresh(t0, t0 + 539s, 540s));
    EXPECT_FALSE(is_fresh(t0, t0 + 540s, 540s));
    EXPECT_FALSE(is_fresh(t0, t0 - 1ms, 540s));
}

TEST_F(ServiceTokenTest, NoAccessTokenAndNoFreshEntryIsRefusedWithoutARequest) {
    EXPECT_EQ(err(service_token(cloud, std::nullopt)), "AUTH_REQUIRED: sign in to use cloud voice");
    EXPECT_EQ(proxy.token_count(), 0u);
    // An empty access token is not refused here; it is the proxy's to judge.
    EXPECT_EQ(ok(service_token(cloud, "")), "tok-1");
    EXPECT_TRUE(
        proxy.received(testing::kTokenPath)[0].header("authorization").starts_with("Bearer"));
}

TEST_F(ServiceTokenTest, ProxyStatusesBecomeTheirTexts) {
    const std::string long_body = std::string(199, 'x') + "é" + std::string(100, 'y');
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {401, "nope", "AUTH_REQUIRED: sign in to use cloud voice"},
        {429, "", "RATE_LIMITED: usage limit reached, try again later"},
        {503, "", "TEMPORARILY_UNAVAILABLE: service is busy, try again shortly"},
        // 200 characters, not bytes: the two-byte "é" is the 200th.
        {500, long_body, "Token proxy 500: " + std::string(199, 'x') + "é"},
        {418, "short", "Token proxy 418: short"},
        {502, "", "Token proxy 502: "},
    };
    for (const auto& c : cases) {
        proxy.token_reply({.status = c.status, .body = c.body, .content_type = "text/plain"});
        EXPECT_EQ(err(fetch_service_token(cloud, "a")), c.expected) << c.status;
    }
}

TEST_F(ServiceTokenTest, UnreadableTokenRepliesAreInvalidJson) {
    const std::string bodies[] = {
        R"({"other":"T"})",
        R"({"token":5})",
        R"({"token":null})",
        R"({"token":"T"} {})",
        R"({"token":"T"}x)",
        "not json",
        "",
    };
    for (const auto& body : bodies) {
        proxy.token_reply({.body = body});
        EXPECT_TRUE(
            err(fetch_service_token(cloud, "a")).starts_with("Token proxy returned invalid JSON: "))
            << body;
    }
    EXPECT_EQ(err(service_token(cloud, std::nullopt)), "AUTH_REQUIRED: sign in to use cloud voice")
        << "a failed fetch must cache nothing";
}

TEST_F(ServiceTokenTest, AnEmptyTokenIsRefusedAndTheCacheKeepsItsEntry) {
    EXPECT_EQ(ok(service_token(cloud, "a")), "tok-1");
    proxy.token_reply({.body = R"({"token":""})"});
    EXPECT_EQ(err(fetch_service_token(cloud, "a")), "Token proxy returned empty token");
    EXPECT_EQ(ok(service_token(cloud, std::nullopt)), "tok-1");
}

TEST_F(ServiceTokenTest, FetchBypassesTheCacheAndRefreshesIt) {
    EXPECT_EQ(ok(service_token(cloud, "a")), "tok-1");
    EXPECT_EQ(ok(fetch_service_token(cloud, "a")), "tok-2");
    EXPECT_EQ(ok(service_token(cloud, "a")), "tok-2");
    EXPECT_EQ(proxy.token_count(), 2u);
}

TEST_F(ServiceTokenTest, TransportAndConfigurationFailures) {
    {
        ScopedEnv slashes("QUILLMERE_PROXY_URL", "///");
        EXPECT_EQ(err(fetch_service_token(cloud, "a")), "QUILLMERE_PROXY_URL not set in src/.env");
    }
    std::string closed;
    {
        testing::FakeHttpServer gone;
        closed = gone.base_url();
    }
    {
        ScopedEnv dead("QUILLMERE_PROXY_URL", closed);
        EXPECT_TRUE(err(fetch_service_token(cloud, "a")).starts_with("Token proxy unreachable: "));
    }
    // A line break in the access token would add headers of its own: nothing is sent.
    EXPECT_TRUE(
        err(fetch_service_token(cloud, "a\r\nX-Evil: 1")).starts_with("Token proxy unreachable: "));
    EXPECT_EQ(proxy.token_count(), 0u);
}

class ClearCloudTokenCacheTest : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        host = std::make_unique<host::Host>();
        ASSERT_TRUE(host->setup());
    }
    void TearDown() override {
        host->shutdown();
        host.reset();
        TempHomeTest::TearDown();
    }
    CloudState& cloud() { return host->app().state<CloudState>(); }
    testing::FakeCloudProxy proxy;
    std::vector<std::unique_ptr<ScopedEnv>> env = proxy.env();
    std::unique_ptr<host::Host> host;
};

TEST_F(ClearCloudTokenCacheTest, ForgetsTheServiceAndTheAssessmentTokens) {
    ASSERT_EQ(service_token(cloud(), "a").value_or(""), "tok-1");
    // The command takes no arguments and answers null whatever it is sent.
    for (const Json& payload : {Json::object(), Json{{"x", 1}}, Json::array()}) {
        {
            std::scoped_lock lock(cloud().speech_token_lock);
            cloud().speech_token = CloudState::SpeechToken{"az", "westus", cloud().steady_now()};
        }
        const auto out = host->call("clear_cloud_token_cache", payload);
        EXPECT_TRUE(out.ok) << out.body;
        EXPECT_EQ(out.body, "null");
        std::scoped_lock lock(cloud().speech_token_lock);
        EXPECT_FALSE(cloud().speech_token);
    }
    EXPECT_EQ(service_token(cloud(), "a").value_or(""), "tok-2");
}

// The caches and the usage queue belong to the host: two hosts of one process, each with its own
// proxy, keep their own token, endpoint and queued use.
TEST_F(ClearCloudTokenCacheTest, TwoHostsOfTheProcessKeepTheirOwnCachesAndQueue) {
    ASSERT_EQ(service_token(cloud(), "a").value_or(""), "tok-1");
    cloud::record_usage(cloud(), host->app().runtime(), {UsageService::azure, 2, 1, std::nullopt},
                        "jwt-first");

    auto second = std::make_unique<host::Host>();
    ASSERT_TRUE(second->setup());
    auto& other = second->app().state<CloudState>();
    ASSERT_NE(&other, &cloud());
    // The second host's cache is empty: it asks the proxy for a token of its own.
    EXPECT_EQ(service_token(other, "b").value_or(""), "tok-2");
    EXPECT_EQ(proxy.token_count(), 2u);
    {
        std::scoped_lock lock(other.usage.queue_lock);
        EXPECT_TRUE(other.usage.queue.empty());
    }
    // Emptying one host's caches leaves the other's.
    clear_cloud_token_cache_body(other);
    EXPECT_EQ(service_token(cloud(), std::nullopt).value_or(""), "tok-1");
    // Each exit sends its own host's queue: the second sends nothing, the first its event.
    flush_usage(other);
    EXPECT_EQ(proxy.usage_count(), 0u);
    second->shutdown();
    second.reset();
    flush_usage(cloud());
    const auto sent = proxy.received(testing::kUsagePath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer jwt-first");
}

}  // namespace
}  // namespace vellumora::cloud
