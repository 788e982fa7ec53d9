// The cloud voice over HTTP: the request it sends, the audio it reads back, its errors and its
// limits, against a fake service on loopback.

#include "tts/cartesia.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "fakes/http_fake.hpp"
#include "support/temp_home.hpp"

namespace vellumora::tts {
namespace {

using testing::FakeHttpServer;
using testing::Reply;
using testing::ScopedEnv;

// Copies each float's four bytes as they lie in memory, so the string has the host's byte order.
// That equals the pcm_f32le the request asks for on a little-endian machine.
std::string f32_bytes(std::initializer_list<float> values) {
    std::string out;
    for (float v : values) {
        char b[4];
        std::memcpy(b, &v, 4);
        out.append(b, 4);
    }
    return out;
}

TEST(CartesiaRequest, BodyClampsAndOrdersItsKeys) {
    // The comparison is on the dumped text, so key order counts: the keys come out alphabetically.
    // With empty params the generation settings are left out altogether.
    EXPECT_EQ(cartesia_request_json("Hi", "v", "en", {}).dump(),
              R"({"language":"en","model_id":"sonic-3.5","output_format":{"container":"raw","encoding":"pcm_f32le","sample_rate":44100},"transcript":"Hi","voice":{"id":"v","mode":"id"}})");
    // Speed 2.0 is cut to 1.5 and volume 0.1 is raised to 0.5, while volume 2.0 passes unchanged.
    // 0.9f prints as 0.8999999761581421 because the float is widened to double before it is
    // dumped. NaN is not caught by the limits and reaches the JSON as null.
    const std::pair<VoiceParams, std::string> cases[] = {
        {{std::nullopt, 0.9f, 1.5f}, R"({"speed":0.8999999761581421,"volume":1.5})"},
        {{std::nullopt, 2.0f, 0.1f}, R"({"speed":1.5,"volume":0.5})"},
        {{"calm", std::nullopt, 2.0f}, R"({"emotion":"calm","volume":2.0})"},
        {{std::nullopt, std::numeric_limits<float>::quiet_NaN(), std::nullopt}, R"({"speed":null})"},
    };
    for (const auto& [params, want] : cases) EXPECT_EQ(voice_params_json(params).dump(), want);
}

TEST(CartesiaRequest, VoiceIdsAndKey) {
    EXPECT_EQ(cartesia_voice_id("228fca29-3a0a-435c-8728-5cb483251068"), "228fca29-3a0a-435c-8728-5cb483251068");
    // The upper-case form of the id accepted above, an empty string, a short string and no id at
    // all give the same default voice, so a bad id is replaced rather than reported.
    for (const std::optional<std::string>& id :
         {std::optional<std::string>("228FCA29-3A0A-435C-8728-5CB483251068"), std::optional<std::string>(""),
          std::optional<std::string>("abc"), std::optional<std::string>()})
        EXPECT_EQ(cartesia_voice_id(id), "f786b574-daa5-4673-aa0c-cbe3e8534c02");
    {
        // A key of blanks counts as no key. The block ends this override's lifetime before the
        // next one is set.
        ScopedEnv key("CARTESIA_API_KEY", " \t ");
        EXPECT_FALSE(cartesia_api_key());
        EXPECT_EQ(cartesia_auth_or_error(cartesia_api_key()).error().text(), "Cartesia auth not set");
    }
    ScopedEnv key("CARTESIA_API_KEY", "  k1 ");
    EXPECT_EQ(cartesia_api_key(), "k1");
}

TEST(CartesiaRequest, SamplesDecodeFourBytesAtATime) {
    // Ten bytes hold two whole floats, and the two left over are dropped. The HTTP call is
    // stricter: there a body of ten bytes is an error.
    const auto s = collect_f32_samples(f32_bytes({0.5f, -1.0f}) + "xy");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], 0.5f);
    EXPECT_EQ(s[1], -1.0f);
}

// Member order matters: the initializer of base calls server.base_url(), so server has to be
// declared, and thereby constructed, before it.
class CartesiaHttp : public ::testing::Test {
  protected:
    FakeHttpServer server;
    ScopedEnv base{"CARTESIA_API_BASE_URL", server.base_url()};

    // Makes a new client for each call, so a base URL changed between two calls takes effect on
    // the second.
    Result<std::vector<float>> synth(const std::string& credential = "canary-key-123") {
        return cartesia_tts_bytes(cartesia_client_new(credential), "Hello", "vid", "en", VoiceParams{});
    }
};

TEST_F(CartesiaHttp, SendsTheRequestAndDecodesTheAudio) {
    server.on("POST", "/tts/bytes", Reply{.body = f32_bytes({0.25f, 1.0f}), .content_type = "application/octet-stream"});
    const auto samples = synth();
    ASSERT_TRUE(samples) << samples.error().text();
    EXPECT_EQ(*samples, (std::vector<float>{0.25f, 1.0f}));
    const auto req = server.requests().at(0);
    EXPECT_EQ(req.header("x-api-key"), "canary-key-123");
    EXPECT_EQ(req.header("cartesia-version"), "2026-03-01");
    EXPECT_EQ(req.header("content-type"), "application/json");
    // Compared with the builder's own output, whose exact text is fixed in
    // BodyClampsAndOrdersItsKeys.
    EXPECT_EQ(req.body, cartesia_request_json("Hello", "vid", "en", {}).dump());
}

TEST_F(CartesiaHttp, FailuresNameTheCauseAndNeverTheKey) {
    struct Case {
        Reply reply;
        std::string want;
    };
    // The service's replies are quoted with status and reason. In the last case the eight bytes
    // sent before the cut would make two whole floats, so a length check alone would accept them;
    // the broken transfer itself has to be noticed.
    const Case cases[] = {
        {Reply{.body = std::string(10, 'x')}, "Cartesia: unexpected byte count 10"},
        {Reply{.status = 400, .body = "bad voice", .content_type = "text/plain"}, "Cartesia API 400 Bad Request: bad voice"},
        {Reply{.status = 401, .body = "canary-key-123 rejected"}, "Cartesia API 401 Unauthorized: canary-key-123 rejected"},
        {Reply{.body = "", .chunks = {std::string(8, 'a')}, .cut = true}, "Cartesia body: "},
    };
    for (const auto& c : cases) {
        server.on("POST", "/tts/bytes", c.reply);
        const auto got = synth();
        ASSERT_FALSE(got);
        // Only the start is compared, since the text after "Cartesia body: " is not fixed here.
        EXPECT_TRUE(got.error().text().starts_with(c.want)) << got.error().text();
    }
    // Only the service's own echo above may hold the key: the program's texts never add it.
    server.on("POST", "/tts/bytes", Reply{.body = std::string(10, 'x')});
    EXPECT_EQ(synth().error().text().find("canary"), std::string::npos);
}

TEST_F(CartesiaHttp, AnEmptyBodyIsNoSamplesAndAnUnreachableServiceIsARequestError) {
    // Zero bytes are a whole number of samples, so this succeeds with an empty vector instead of
    // failing the byte count check.
    server.on("POST", "/tts/bytes", Reply{.body = ""});
    const auto none = synth();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // Overrides the fixture's base URL for the rest of the test; with nothing listening on that
    // loopback port, the call fails before there is any HTTP status.
    ScopedEnv gone("CARTESIA_API_BASE_URL", "http://127.0.0.1:1");
    const auto refused = synth();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().starts_with("Cartesia request: ")) << refused.error().text();
    EXPECT_EQ(refused.error().text().find("canary"), std::string::npos);
}

}  // namespace
}  // namespace vellumora::tts
