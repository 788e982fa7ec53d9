// The mapping of statuses and transport failures to provider errors, the Retry-After reading,
// the shortened bodies, and the waits between repeats.

#include <gtest/gtest.h>

#include "core/http_client.hpp"
#include "llm/provider_error.hpp"

namespace vellumora::llm {
namespace {

using namespace std::chrono_literals;
using K = ProviderErrorKind;

TEST(ProviderErrors, StatusesMapToKindsAndMessages) {
    const struct {
        int status;
        std::string body;
        std::optional<std::chrono::seconds> retry;
        K kind;
        std::string message;
    } cases[] = {
        {400, "error: PROMPT IS TOO LONG", {}, K::ContextTooLong,
         "OpenAI rejected the request as too long for the model's context window. Shorten the conversation or "
         "switch to a model with a larger context."},
        {400, "  bad  ", {}, K::Http, "OpenAI error 400: bad"},
        {401, "x", {}, K::Auth, "OpenAI auth failed \u2014 check your API key in Settings \u2192 AI Providers."},
        {403, "x", {}, K::Auth, "OpenAI auth failed \u2014 check your API key in Settings \u2192 AI Providers."},
        {429, "", 0s, K::RateLimited, "OpenAI rate-limited \u2014 try again in about 1s."},
        {429, "", 30s, K::RateLimited, "OpenAI rate-limited \u2014 try again in about 30s."},
        {429, "", {}, K::RateLimited, "OpenAI rate-limited \u2014 try again shortly."},
        {503, "down", {}, K::Server, "OpenAI server error 503: down"},
        {302, "moved", {}, K::Http, "OpenAI error 302: moved"},
    };
    for (const auto& c : cases) {
        const auto e = provider_error_from_status("OpenAI", c.status, c.body, c.retry);
        EXPECT_EQ(e.kind, c.kind) << c.status;
        EXPECT_EQ(e.message, c.message) << c.status;
    }
}

TEST(ProviderErrors, BodiesAreCutAfter400Characters) {
    EXPECT_EQ(truncate_error_body(std::string(400, 'a')), std::string(400, 'a'));
    EXPECT_EQ(truncate_error_body(std::string(1000, 'a')), std::string(400, 'a') + "\u2026");
    std::string two_byte;
    for (int i = 0; i < 500; ++i) two_byte += "\u00e9";
    std::string cut;
    for (int i = 0; i < 400; ++i) cut += "\u00e9";
    EXPECT_EQ(truncate_error_body(" \n" + two_byte), cut + "\u2026");
}

TEST(ProviderErrors, TransportFailuresOfTheLocalServerAreUnavailable) {
    const Error refused(std::string(kHttpConnectFailed), "Couldn't connect to server");
    auto local = provider_error_from_transport("Local model", refused, true);
    EXPECT_EQ(local.kind, K::Unavailable);
    EXPECT_EQ(local.message,
              "Local model is not running \u2014 start it from Settings \u2192 AI Providers. (Couldn't connect to server)");
    auto cloud = provider_error_from_transport("OpenAI", refused, false);
    EXPECT_EQ(cloud.kind, K::Transport);
    EXPECT_EQ(cloud.message, "OpenAI request failed: Couldn't connect to server");
    EXPECT_EQ(provider_error_from_transport("Local model", Error("Timeout was reached"), true).kind,
              K::Transport);
}

TEST(ProviderErrors, RetryAfterIsWholeSecondsOnly) {
    using H = std::vector<std::pair<std::string, std::string>>;
    const struct {
        H headers;
        std::optional<std::chrono::seconds> value;
    } cases[] = {
        {{{"retry-after", " 30 "}}, 30s}, {{{"Retry-After", "+7"}}, 7s}, {{{"retry-after", "0"}}, 0s},
        {{{"retry-after", "1.5"}}, {}},   {{{"retry-after", "-1"}}, {}}, {{{"retry-after", ""}}, {}},
        {{{"retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"}}, {}},       {{{"retry-after", "5\x01"}}, {}},
        {{{"x", "1"}, {"retry-after", "2"}, {"retry-after", "3"}}, 2s}, {{}, {}},
        {{{"retry-after", "99999999999999999999"}}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_retry_after(c.headers), c.value)
            << (c.headers.empty() ? std::string("none") : c.headers.back().second);
    }
}

TEST(ProviderErrors, RepeatWaitsGrowAndStopAtTheirLimits) {
    RetryPolicy policy;
    policy.max_retries = 10;
    const ProviderError server{K::Server, "x", std::nullopt};
    const std::vector<std::chrono::milliseconds> expected = {700ms, 1400ms, 2800ms, 5600ms, 8000ms, 8000ms};
    for (std::uint32_t attempt = 1; attempt <= expected.size(); ++attempt) {
        EXPECT_EQ(retry_delay(server, policy, attempt), expected[attempt - 1]) << attempt;
    }
    policy.max_retries = 0;
    EXPECT_FALSE(retry_delay(server, policy, 1));
    policy.max_retries = 2;
    EXPECT_FALSE(retry_delay(server, policy, 3));
    for (auto kind : {K::Auth, K::Http, K::BadReply, K::Unavailable, K::ContextTooLong, K::Refused}) {
        EXPECT_FALSE(retry_delay(ProviderError{kind, "x", std::nullopt}, policy, 1));
    }
    EXPECT_EQ(retry_delay(ProviderError{K::Transport, "x", std::nullopt}, policy, 1), 700ms);
    EXPECT_EQ(retry_delay(ProviderError{K::RateLimited, "x", 0s}, policy, 1), 0ms);
    EXPECT_EQ(retry_delay(ProviderError{K::RateLimited, "x", 8s}, policy, 1), 8000ms);
    EXPECT_FALSE(retry_delay(ProviderError{K::RateLimited, "x", 9s}, policy, 1));
    EXPECT_FALSE(retry_delay(ProviderError{K::RateLimited, "x", std::chrono::seconds(INT64_MAX)}, policy, 1));
    EXPECT_EQ(retry_delay(ProviderError{K::RateLimited, "x", std::nullopt}, policy, 2), 1400ms);
}

TEST(ProviderErrors, KeysAreReplacedInTexts) {
    EXPECT_EQ(redact_key("bad key sk-secret-1 (sk-secret-1)", std::string("sk-secret-1")),
              "bad key *** (***)");
    EXPECT_EQ(redact_key("a b", std::string("a")), "a b");
    EXPECT_EQ(redact_key("text", std::nullopt), "text");
}

}  // namespace
}  // namespace vellumora::llm
