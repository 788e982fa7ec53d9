// The speech-assessment client: the credential from the environment or the proxy's token and
// its cache, and one assessment request against the fake service.

#include "practice/azure_speech.hpp"

#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/cloud_state.hpp"
#include "cloud/cloud_test_support.hpp"
#include "cloud/service_tokens.hpp"
#include "core/base64.hpp"
#include "fakes/azure_fake.hpp"
#include "practice/azure_token_client.hpp"
#include "practice/cloud_config.hpp"

namespace vellumora::testing {
namespace {

using namespace std::chrono_literals;

// A blank value counts the same as an absent one: two spaces, an empty string and an unset
// variable all leave the service unconfigured. The expected values are the bare "k1" and
// "westeurope", so the first case also shows that spaces and a tab are cut off.
TEST(AzureConfig, KeyAndRegionMustBothBeThereAfterTrimming) {
    struct Case {
        std::optional<std::string> key, region;
        bool configured;
    } cases[] = {
        {" k1 ", "\twesteurope ", true},
        {"  ", "westeurope", false},
        {"k1", std::nullopt, false},
        {std::nullopt, "westeurope", false},
        {"k1", "", false},
    };
    for (const auto& c : cases) {
        ScopedEnv key("AZURE_SPEECH_KEY", c.key);
        ScopedEnv region("AZURE_SPEECH_REGION", c.region);
        auto config = practice::azure_config_from_env();
        EXPECT_EQ(config.has_value(), c.configured) << c.key.value_or("<unset>");
        if (config) {
            EXPECT_EQ(config->key, "k1");
            EXPECT_EQ(config->region, "westeurope");
        }
        // The optional is passed on whether or not it holds a value; for an empty one this call
        // supplies the message the user sees.
        auto required = practice::require_azure_config(config);
        if (!c.configured) {
            ASSERT_FALSE(required);
            EXPECT_EQ(required.error().text(),
                      "Azure pronunciation is not configured (no proxy and no AZURE_SPEECH_KEY).");
        }
    }
}

class AzureToken : public CloudTest {};

// The cache age is driven by the test clock: 539 s still serves the first token, and one second
// more, exactly 540 s, does not. The limit itself therefore already counts as expired.
TEST_F(AzureToken, IsReusedFor540SecondsAndNeedsNoAccessTokenMeanwhile) {
    auto first = practice::azure_token(cloud, "jwt");
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(first->token, "tok-1");
    EXPECT_EQ(first->region, "fake-region");
    const auto sent = proxy.received(kTokenPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer jwt");
    EXPECT_EQ(nlohmann::json::parse(sent[0].body), nlohmann::json({{"service", "azure"}}));

    clock.advance(539s);
    // No access token is passed here, so this succeeds only if the cache is looked at before
    // sign-in is demanded. The proxy's count staying at 1 confirms that nothing was sent.
    auto cached = practice::azure_token(cloud, std::nullopt);
    ASSERT_TRUE(cached) << cached.error().text();
    EXPECT_EQ(cached->token, "tok-1");
    EXPECT_EQ(proxy.token_count(), 1u);

    clock.advance(1s);
    auto stale = practice::azure_token(cloud, std::nullopt);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().text(), "AUTH_REQUIRED: sign in to use pronunciation");
    // Getting tok-2 shows that the expired entry was replaced by a new request and not handed out
    // again.
    auto fresh = practice::azure_token(cloud, "jwt");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->token, "tok-2");
}

// The clock does not move between the two calls, so the second request can only come from the
// cleared cache, not from expiry.
TEST_F(AzureToken, SignOutEmptiesTheCache) {
    ASSERT_TRUE(practice::azure_token(cloud, "jwt"));
    cloud::clear_cloud_token_cache_body(cloud);
    ASSERT_TRUE(practice::azure_token(cloud, "jwt"));
    EXPECT_EQ(proxy.token_count(), 2u);
}

// The 600 s step takes the first token past its 540 s life. Without it the cached token would
// answer and none of the replies below would be asked for.
TEST_F(AzureToken, FailuresLeaveTheCacheAsItWas) {
    ASSERT_TRUE(practice::azure_token(cloud, "jwt"));
    clock.advance(600s);
    // The 503 and 401 replies get fixed texts without the body, while other statuses quote status
    // and body. An empty token or region is refused even with a good status, since neither is
    // usable alone. The texts are compared as prefixes because the invalid JSON message goes on
    // with the parser's own wording.
    const struct {
        Reply reply;
        std::string error;
    } cases[] = {
        {{.status = 503, .body = "busy"},
         "TEMPORARILY_UNAVAILABLE: service is busy, try again shortly"},
        {{.status = 401, .body = ""}, "AUTH_REQUIRED: sign in to use cloud voice"},
        {{.status = 500, .body = "boom"}, "Token proxy 500: boom"},
        {{.body = R"({"token":"","region":"r"})"},
         "Azure token proxy returned empty token or region"},
        {{.body = R"({"token":"t","region":""})"},
         "Azure token proxy returned empty token or region"},
        {{.body = "nope"}, "Azure token proxy returned invalid JSON: "},
    };
    // Every round must fail again, which also proves that no earlier bad reply was stored as a
    // token.
    for (const auto& c : cases) {
        proxy.token_reply(c.reply);
        auto r = practice::azure_token(cloud, "jwt");
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().text().starts_with(c.error)) << r.error().text();
    }
    // A good reply after them is taken, its region kept as sent.
    proxy.token_reply({.body = R"({"token":"later","region":" r "})"});
    auto later = practice::azure_token(cloud, "jwt");
    ASSERT_TRUE(later);
    // The region is not trimmed at this stage; the blanks come off later, when assessment_url
    // builds the host name.
    EXPECT_EQ(later->region, " r ");
}

// A lone slash counts as no address at all. The message must name the variable so that the user
// knows what to set.
TEST_F(AzureToken, WithoutAProxyAddressNothingIsSent) {
    ScopedEnv slashes("QUILLMERE_PROXY_URL", "/");
    auto r = practice::azure_token(cloud, "jwt");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("QUILLMERE_PROXY_URL"), std::string::npos);
    EXPECT_EQ(proxy.token_count(), 0u);
}

class AzureAssess : public ::testing::Test {
  protected:
    // The defaults form a valid request, so a test passes just the argument it wants to vary. A
    // new client is built on every call and takes the fixture's timeouts at that moment, so a test
    // that shortens them must do so before calling.
    Result<practice::AzureAssessment> assess(const std::string& reference = "Hi",
                                             const std::string& locale = "en-US",
                                             std::string region = "westeurope") {
        auto client = practice::azure_client_with_key({"key-1", std::move(region)});
        client.timeouts = timeouts;
        return practice::assess_pronunciation(client, "RIFFwav", reference, locale);
    }
    FakeAzureSpeech azure;
    HttpTimeouts timeouts = practice::kAssessmentTimeouts;
};

// The reference text holds quotes and a line break on purpose. A raw line break cannot stand in an
// HTTP header value, which is why the parameters travel as base64 of a JSON text.
TEST_F(AzureAssess, SendsTheRecordingWithTheParametersInAHeader) {
    auto r = assess("Say \"hi\"\nnow");
    ASSERT_TRUE(r) << r.error().text();
    const auto sent = azure.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "language=en-US&format=detailed");
    EXPECT_EQ(sent[0].body, "RIFFwav");
    EXPECT_EQ(sent[0].header("ocp-apim-subscription-key"), "key-1");
    EXPECT_EQ(sent[0].header("content-type"), "audio/wav; codecs=audio/pcm; samplerate=16000");
    EXPECT_EQ(sent[0].header("accept"), "application/json");
    // The decoded text is compared as a string, not as parsed JSON, so field order and escaping
    // are pinned too.
    EXPECT_EQ(*base64_decode(sent[0].header("pronunciation-assessment")),
              R"({"ReferenceText":"Say \"hi\"\nnow","GradingSystem":"HundredMark",)"
              R"("Granularity":"Phoneme","Dimension":"Comprehensive","EnableMiscue":true,)"
              R"("PhonemeAlphabet":"IPA"})");
    EXPECT_EQ(*base64_decode(practice::assessment_header_value("Hi")),
              R"({"ReferenceText":"Hi","GradingSystem":"HundredMark","Granularity":"Phoneme",)"
              R"("Dimension":"Comprehensive","EnableMiscue":true,"PhonemeAlphabet":"IPA"})");

    // The two kinds of credential exclude each other: a token goes out as a bearer header and the
    // key header must then be empty.
    auto client = practice::azure_client_with_token("tok-9", "r");
    ASSERT_TRUE(practice::assess_pronunciation(client, "x", "Hi", "de-DE"));
    EXPECT_EQ(azure.requests().back().header("authorization"), "Bearer tok-9");
    EXPECT_EQ(azure.requests().back().header("ocp-apim-subscription-key"), "");
}

// The scores can be compared with == because values such as 91.5 and 88 are exact in binary
// floating point.
TEST_F(AzureAssess, ReadsTheBestResultAndKeepsTheWholeReply) {
    auto r = assess();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->status, "Success");
    EXPECT_EQ(r->display_text, "Hi.");
    EXPECT_EQ(r->accuracy_score, 91.5f);
    EXPECT_EQ(r->fluency_score, 88.0f);
    EXPECT_EQ(r->completeness_score, 100.0f);
    EXPECT_EQ(r->pron_score, 80.0f);
    EXPECT_EQ(r->raw["NBest"][0]["Words"][0]["Phonemes"][1]["Phoneme"], "aɪ");

    // Replies that are valid JSON but lack parts are results, not errors. A missing status becomes
    // "Unknown", and a score sent as the string "80" or as null counts as no score instead of
    // being converted. Even an array at the top level is accepted and kept in raw.
    const struct {
        std::string body;
        std::string status;
        bool text;
    } replies[] = {
        {R"({"RecognitionStatus":"InitialSilenceTimeout"})", "InitialSilenceTimeout", false},
        {R"({"RecognitionStatus":"Success","DisplayText":"x","NBest":[]})", "Success", true},
        {R"({"NBest":[{"PronScore":"80","AccuracyScore":null}]})", "Unknown", false},
        {R"([1,2])", "Unknown", false},
    };
    for (const auto& c : replies) {
        azure.reply({.body = c.body});
        auto a = assess();
        ASSERT_TRUE(a) << c.body << ": " << a.error().text();
        EXPECT_EQ(a->status, c.status) << c.body;
        EXPECT_EQ(a->display_text.has_value(), c.text) << c.body;
        EXPECT_FALSE(a->pron_score || a->accuracy_score || a->fluency_score ||
                     a->completeness_score)
            << c.body;
        EXPECT_EQ(a->raw, nlohmann::json::parse(c.body));
    }
}

// The refusal is reported twice, in the returned error and as a line on stderr, so stderr is
// captured around that one call.
TEST_F(AzureAssess, FailuresOfTheServiceAreNamed) {
    azure.reply(azure_unauthorized_reply());
    ::testing::internal::CaptureStderr();
    auto denied = assess();
    const auto err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().text(), "Azure API 401 Unauthorized: Unauthorized");
    EXPECT_NE(err.find("[azure] 401 Unauthorized: Unauthorized\n"), std::string::npos) << err;

    azure.reply(azure_not_json_reply());
    auto garbled = assess();
    ASSERT_FALSE(garbled);
    EXPECT_TRUE(garbled.error().text().starts_with("Azure response parse: "))
        << garbled.error().text();

    // The body is one byte over the limit and consists of spaces, which would not parse as JSON
    // either. Getting the size message and not the parse message shows that the length is checked
    // first.
    azure.reply({.body = std::string(practice::kMaxAssessmentReplyBytes + 1, ' ')});
    auto huge = assess();
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().text(), "Azure request: reply too large");

    // The reply comes after 3 s, later than both limits of 2 s and 300 ms, so the call has to give
    // up by itself. The default timeouts could make this test slow or let the reply through.
    timeouts = {std::chrono::seconds(2), std::chrono::milliseconds(300)};
    azure.reply(azure_late_reply(3s));
    auto late = assess();
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().text().starts_with("Azure request: ")) << late.error().text();
}

// The region becomes part of the host name and the locale part of the query. A region with dots, a
// slash or a question mark could send the key to another host, and an ampersand in the locale
// could add a parameter. The 64 letters are one more than a DNS label may have.
TEST_F(AzureAssess, RegionAndLocaleCannotChangeTheAddress) {
    const struct {
        std::string region, locale, error;
    } cases[] = {
        {"evil.example.com/x?", "en-US", "invalid Azure region: evil.example.com/x?"},
        {"", "en-US", "invalid Azure region: "},
        {"-west", "en-US", "invalid Azure region: -west"},
        {std::string(64, 'a'), "en-US", "invalid Azure region: " + std::string(64, 'a')},
        {"westeurope", "en-US&x=1", "invalid Azure locale: en-US&x=1"},
        {"westeurope", "e", "invalid Azure locale: e"},
        {"westeurope", "en-", "invalid Azure locale: en-"},
    };
    for (const auto& c : cases) {
        auto r = assess("Hi", c.locale, c.region);
        ASSERT_FALSE(r) << c.region << " " << c.locale;
        EXPECT_EQ(r.error().text(), c.error);
    }
    // Refused values must be caught before anything is sent, so the fake service has seen no
    // request up to here. This check has to stay above the accepted locales, which do send
    // requests.
    EXPECT_TRUE(azure.requests().empty());
    // Accepted are a locale with a script part, a three-letter language and unusual letter case,
    // so the check must not be narrowed to the "en-US" shape.
    for (const char* ok : {"zh-Hans-CN", "fil-PH", "EN-us"}) EXPECT_TRUE(assess("Hi", ok)) << ok;
}

// This checks the address as text and sends nothing, so the real host name can be written out in
// full.
TEST(AzureAddress, TheTrimmedRegionIsTheFirstLabelOfTheServiceHost) {
    auto url = practice::assessment_url(" westeurope\t", "en-US");
    ASSERT_TRUE(url) << url.error().text();
    EXPECT_EQ(*url,
              "https://westeurope.stt.speech.microsoft.com/speech/recognition/conversation/"
              "cognitiveservices/v1?language=en-US&format=detailed");
}

}  // namespace
}  // namespace vellumora::testing
