// Where the cloud lives: the proxy address from the environment, the prosody endpoint lookup with
// its cache, and the lexical-analysis address.

#include "cloud/addresses.hpp"

#include <gtest/gtest.h>

#include "cloud_test_support.hpp"

namespace vellumora::cloud {
namespace {

using testing::Reply;
using testing::ScopedEnv;
using namespace std::chrono_literals;

// Checks how raw address texts become usable base addresses and how the prosody lookup spends its
// requests. The table tests feed texts straight to the address functions. The fixture tests run
// lookups against a fake proxy, with a cloud state that holds the cached endpoint and a clock
// moved by hand. A lookup takes an override first, then an entry younger than 600 seconds, then
// the proxy, and an old entry when the proxy fails. Request counts matter as much as the returned
// values, since they show which of these sources answered.
TEST(ProxyAddress, ReadsTheEnvironmentOrFallsBackToTheBuiltInAddress) {
    const std::string builtin(builtin_proxy_url());
    ASSERT_TRUE(builtin.starts_with("https://"));
    ASSERT_FALSE(builtin.ends_with("/"));
    struct Case {
        std::optional<std::string> value;
        std::string url;
        std::optional<std::string> base;
    };
    const Case cases[] = {
        {" http://127.0.0.1:9/ ", "http://127.0.0.1:9/", "http://127.0.0.1:9"},
        {"http://127.0.0.1:9///", "http://127.0.0.1:9///", "http://127.0.0.1:9"},
        {std::nullopt, builtin, builtin},
        {" \t ", builtin, builtin},
        {"\xff\xfe", builtin, builtin},  // not UTF-8: counts as unset
        {"//", "//", std::nullopt},
        {" / ", "/", std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedEnv env("QUILLMERE_PROXY_URL", c.value);
        SCOPED_TRACE(c.value.value_or("<unset>"));
        EXPECT_EQ(proxy_url(), c.url);
        EXPECT_EQ(proxy_base_url(), c.base);
        EXPECT_EQ(proxy_configured(), c.base.has_value());
    }
}

TEST(LexicalAddress, OverrideThenLexicalThenBase) {
    const ProsodyEndpoint both{"https://p.example", "https://lex.example"};
    const ProsodyEndpoint base_only{"https://p.example", std::nullopt};
    struct Case {
        std::optional<std::string_view> override_url;
        const ProsodyEndpoint* endpoint;
        std::string expected;
    };
    // An override that is blank or made of slashes trims to nothing and falls through to the
    // endpoint, just like an absent one. The lexical address comes next, and the base address
    // serves when the endpoint has no lexical one.
    const Case cases[] = {
        {"  https://o.example// ", &both, "https://o.example"},
        {"   ", &both, "https://lex.example"},
        {"///", &both, "https://lex.example"},
        {std::nullopt, &both, "https://lex.example"},
        {std::nullopt, &base_only, "https://p.example"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_base_url(c.override_url, *c.endpoint), c.expected)
            << c.override_url.value_or("<none>");
    }
}

class ProsodyEndpointTest : public testing::CloudTest {};

TEST_F(ProsodyEndpointTest, LookupIsAnonymousAndReadsBothAddresses) {
    proxy.prosody_reply(
        {.body =
             R"({"base_url":" https://p.example/ ","lexical_base_url":"https://lex.example//","x":[1]})"});
    EXPECT_EQ(resolve_prosody_endpoint(cloud),
              (ProsodyEndpoint{"https://p.example", "https://lex.example"}));
    const auto sent = proxy.received(testing::kProsodyEndpointPath);
    ASSERT_EQ(sent.size(), 1u);
    // The lookup must work before anyone signs in, so it carries neither an authorization header
    // nor a body.
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].header("authorization"), "");
    EXPECT_EQ(sent[0].body, "");
}

TEST_F(ProsodyEndpointTest, OnlyAUsableBaseAddressMakesTheLookupSucceed) {
    struct Case {
        std::string body;
        std::optional<ProsodyEndpoint> expected;
    };
    // The two members are held to different standards. An empty, null or wrongly typed lexical
    // address just becomes nullopt, while the same fault in the base address fails the whole
    // lookup, even beside a good lexical address. Text after the closing brace fails it too.
    const std::vector<Case> cases = {
        {R"({"base_url":"  https://p.example/ ","lexical_base_url":""})",
         ProsodyEndpoint{"https://p.example", std::nullopt}},
        {R"({"base_url":"https://p.example","lexical_base_url":42})",
         ProsodyEndpoint{"https://p.example", std::nullopt}},
        {R"({"base_url":"https://p.example","lexical_base_url":null})",
         ProsodyEndpoint{"https://p.example", std::nullopt}},
        {R"({"lexical_base_url":"https://lex.example"})", std::nullopt},
        {R"({"base_url":null,"lexical_base_url":"https://lex.example"})", std::nullopt},
        {R"({"base_url":7})", std::nullopt},
        {R"({"base_url":"/"})", std::nullopt},
        {R"({"base_url":"   "})", std::nullopt},
        {R"({"base_url":"https://p.example"} x)", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        // Without this, the entry cached by the first case would answer the later ones, and the
        // refusals would come back as a stale success.
        testing::forget_prosody_endpoint(cloud);
        proxy.prosody_reply({.body = c.body});
        EXPECT_EQ(resolve_prosody_endpoint(cloud), c.expected) << c.body;
    }
}

TEST_F(ProsodyEndpointTest, CachedFor599SecondsAndAskedAgainAt600) {
    proxy.prosody_replies({{.body = R"({"base_url":"https://first.example"})"},
                           {.body = R"({"base_url":"https://second.example"})"}});
    EXPECT_EQ(prosody_endpoint_future(cloud), "https://first.example");
    // The age limit is half-open: at 599 s the entry still answers without a request, and one
    // second more makes it exactly 600 s old, which is already too old.
    clock.advance(599s);
    EXPECT_EQ(prosody_endpoint_future(cloud), "https://first.example");
    EXPECT_EQ(proxy.prosody_count(), 1u);
    clock.advance(1s);
    EXPECT_EQ(prosody_endpoint_future(cloud), "https://second.example");
    EXPECT_EQ(proxy.prosody_count(), 2u);
}

TEST_F(ProsodyEndpointTest, AFailedLookupUsesTheStaleEntryOrGivesNothing) {
    // With an empty cache there is nothing to fall back on, so the 503 becomes nullopt.
    proxy.prosody_reply({.status = 503, .body = "busy"});
    EXPECT_EQ(resolve_prosody_endpoint(cloud), std::nullopt);

    proxy.prosody_replies(
        {{.body = R"({"base_url":"https://p.example"})"}, {.status = 503, .body = "busy"}});
    ASSERT_EQ(prosody_endpoint_future(cloud), "https://p.example");
    // Five hours is far past the 600 s limit, yet the entry still serves because the refresh
    // fails. The count of 4 below is one refused lookup, one success and two failed refreshes.
    clock.advance(5h);
    EXPECT_EQ(prosody_endpoint_future(cloud), "https://p.example");
    EXPECT_EQ(prosody_endpoint_future(cloud), "https://p.example");
    // Failures are not remembered: each call past the age limit asks again.
    EXPECT_EQ(proxy.prosody_count(), 4u);
}

TEST_F(ProsodyEndpointTest, OverrideSkipsTheProxyAndTheCache) {
    {
        ScopedEnv over("PROSODY_API_BASE_URL", "https://override.example///");
        const auto ep = resolve_prosody_endpoint(cloud);
        EXPECT_EQ(ep, (ProsodyEndpoint{"https://override.example", std::nullopt}));
        ASSERT_TRUE(ep);
        EXPECT_EQ(trim_base_url(std::nullopt, *ep), "https://override.example");
        EXPECT_EQ(proxy.prosody_count(), 0u);
    }
    // Nothing was cached on the override's path.
    proxy.prosody_reply({.status = 500});
    // A failing proxy makes a leaked entry visible: had the override been cached, this lookup
    // would return it instead of nullopt.
    EXPECT_EQ(resolve_prosody_endpoint(cloud), std::nullopt);
    EXPECT_EQ(proxy.prosody_count(), 1u);
}

TEST_F(ProsodyEndpointTest, ASlashOnlyProxyAddressFailsTheLookup) {
    ScopedEnv slashes("QUILLMERE_PROXY_URL", "//");
    // The slashes trim to no base address at all, so the lookup gives up before sending anything,
    // as the zero count confirms.
    EXPECT_EQ(resolve_prosody_endpoint(cloud), std::nullopt);
    EXPECT_EQ(proxy.prosody_count(), 0u);
}

}  // namespace
}  // namespace vellumora::cloud
