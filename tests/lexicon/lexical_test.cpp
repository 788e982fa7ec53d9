// The lexical analysis run through the host: the cloud service (a fake on 127.0.0.1, its address
// served by the fake cloud proxy) and every way of falling back to the local pipeline.

#include <gtest/gtest.h>

#include "cloud/addresses.hpp"
#include "cloud/cloud_state.hpp"
#include "fakes/cloud_proxy.hpp"
#include "fakes/lexical_service.hpp"
#include "lexicon/fixture.hpp"
#include "lexicon/lexical.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

// Runs the vocabulary analysis against two local fakes: the proxy hands out the address of the
// lexical service, and the service answers with scripted replies. SetUp points the environment at
// the proxy and fills a small dictionary; a test then adds cues, scripts replies and calls run(),
// which goes through the host. Results are checked in the returned status, in the requests the
// service received and in the lemma_tokens table. A remote run reports the source "spacy", a
// fallback "local" with a reason. The last test reads reply texts directly, without a server or a
// host.
class LexicalRun : public LexiconTest {
  protected:
    void SetUp() override {
        LexiconTest::SetUp();
        // The doubled slash at the end of the lexical address is deliberate: the request path
        // checked below must still come out as "/v1/lexical-analyses".
        proxy.prosody_reply(Reply{.body = json{{"base_url", proxy.base_url() + "/prosody"},
                                               {"lexical_base_url", service.base_url() + "//"}}
                                              .dump()});
        env = proxy.env();
        dictionary({{"hope", "a2", "verb"}, {"give up", "b1", "phrasal verb"}});
    }
    void TearDown() override {
        // The variables go back before the base fixture is torn down; left to the member's
        // destructor, they would outlast it.
        env.clear();
        LexiconTest::TearDown();
    }
    json run(std::int64_t video, json token = "tok") {
        return ok("vocab_run_nlp", {{"videoId", video}, {"accessToken", token}});
    }
    std::int64_t video_with_cues(int n) {
        const auto v = add_video();
        for (int i = 0; i < n; ++i) add_cue(v, "Line " + std::to_string(i), i * 1.5);
        return v;
    }

    FakeLexicalService service;
    FakeCloudProxy proxy;
    std::vector<std::unique_ptr<ScopedEnv>> env;
};

TEST_F(LexicalRun, WithoutATokenTheLocalPipelineRuns) {
    const auto v = add_video();
    add_cue(v, "I gave up.");
    // A token of blanks counts as no token, just like null.
    for (const json& token : {json(nullptr), json("   ")}) {
        ::testing::internal::CaptureStderr();
        const auto status = run(v, token);
        // This ends the capture, and must happen in every pass: GoogleTest allows one stderr
        // capture at a time.
        const auto err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, json::parse(R"({"source":"local","token_count":2,)"
                                      R"("degraded_reason":"not_signed_in","detail":null})"));
        EXPECT_NE(err.find("[vocab] lexical skipped → local (reason=Some(NotSignedIn))"),
                  std::string::npos)
            << err;
    }
    EXPECT_EQ(service.count(), 0u);
    EXPECT_EQ(ok("vocab_has_nlp", {{"videoId", v}}), true);
    EXPECT_EQ(ok("vocab_token_source", {{"videoId", v}}), "local");
}

TEST_F(LexicalRun, CuesGoInChunksAndTheRepliesBecomeTokens) {
    const auto v = video_with_cues(1001);
    // Replies are used in request order. The 1001 cues go as 500 + 500 + 1, the first two chunks
    // yield one token per cue, and the scripted third yields two items for its single cue: 1002
    // tokens. The unknown key "x" is ignored, and "subtitle_id" and "surface" may be left out.
    service.replies({Reply{.status = 0}, Reply{.status = 0},
                     Reply{.body = R"({"items":[{"subtitle_id":null,"lemma":"hop","pos":"",)"
                                   R"("kind":"word","surface":"hoping","start_ms":5,"x":1},)"
                                   R"({"lemma":"give up","pos":"VERB","kind":"","start_ms":7}]})"}});
    const auto status = run(v);
    EXPECT_EQ(status, json::parse(R"({"source":"spacy","token_count":1002,)"
                                  R"("degraded_reason":null,"detail":null})"));
    const auto sent = service.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(json::parse(sent[0].body)["sentences"].size(), 500u);
    EXPECT_EQ(json::parse(sent[2].body)["sentences"].size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(sent[0].path, "/v1/lexical-analyses");
    const auto first = json::parse(sent[0].body);
    EXPECT_EQ(first["language"], "en");
    // The id is copied from the request itself, so this checks the text, the time and that no
    // further keys are sent.
    EXPECT_EQ(first["sentences"][1], (json{{"id", first["sentences"][1]["id"]},
                                           {"text", "Line 1"},
                                           {"start_ms", 1500}}));
    // The silent "e" comes back with the dictionary; a kind other than "word" is a phrase.
    EXPECT_EQ(text("SELECT lemma || '|' || COALESCE(pos,'-') || '|' || COALESCE(subtitle_id,'-') "
                   "FROM lemma_tokens WHERE surface = 'hoping'"),
              "hope|-|-");
    EXPECT_EQ(number("SELECT is_phrase FROM lemma_tokens WHERE lemma = 'give up'"), 1);
    EXPECT_EQ(number("SELECT is_phrase FROM lemma_tokens WHERE surface = 'Line 1'"), 0);
    EXPECT_EQ(ok("vocab_token_source", {{"videoId", v}}), "spacy");
}

TEST_F(LexicalRun, AFailingChunkStoresNothingRemote) {
    const auto v = video_with_cues(1001);
    // Two chunks succeed before the third fails, so tokens written chunk by chunk would show up in
    // the count below.
    service.replies({Reply{.status = 0}, Reply{.status = 0}, Reply{.status = 500, .body = "boom"}});
    const auto status = run(v);
    EXPECT_EQ(status["source"], "local");
    EXPECT_EQ(status["degraded_reason"], "api_error");
    EXPECT_EQ(status["detail"], "500: boom");
    // Three requests for three chunks: the failed one is not tried again.
    EXPECT_EQ(service.count(), 3u);
    EXPECT_EQ(number("SELECT COUNT(*) FROM lemma_tokens WHERE source <> 'local'"), 0);
}

TEST_F(LexicalRun, FailuresMapToTheirReasons) {
    const auto v = video_with_cues(2);
    struct Case {
        Reply reply;
        const char* reason;
        const char* detail_prefix;
    };
    // Only 401 maps to "auth"; 403 is a plain API error. An empty "pos" is valid but a null one is
    // not, and "start_ms" must be a whole number.
    const Case cases[] = {
        {Reply{.status = 401}, "auth", "401: "},
        {Reply{.status = 403, .body = "no"}, "api_error", "403: no"},
        {Reply{.status = 500}, "api_error", "500: "},
        {Reply{.body = "{not json"}, "api_error", "parse: "},
        {Reply{.body = R"({"items":[{"lemma":"a","pos":null,"kind":"word","start_ms":1}]})"},
         "api_error", "parse: "},
        {Reply{.body = R"({"items":[{"lemma":"a","pos":"","kind":"word","start_ms":1.5}]})"},
         "api_error", "parse: "},
    };
    for (const auto& c : cases) {
        service.replies({c.reply});
        const auto status = run(v);
        EXPECT_EQ(status["source"], "local") << c.reason;
        EXPECT_EQ(status["degraded_reason"], c.reason) << status;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(status["detail"].get<std::string>().rfind(c.detail_prefix, 0), 0u) << status;
        EXPECT_EQ(status["token_count"], 2);  // "line" of each cue, locally
    }
}

TEST_F(LexicalRun, AClosedPortIsOffline) {
    std::string closed;
    {
        // The server lives only in this block, which leaves an address with nothing listening
        // behind it.
        FakeHttpServer gone;
        closed = gone.base_url();
    }
    // The variable overrides the address from the proxy, which would have led to the working fake
    // service.
    ScopedEnv lexical(std::string(cloud::kLexicalBaseUrlVar), closed);
    const auto v = video_with_cues(1);
    const auto status = run(v);
    EXPECT_EQ(status["degraded_reason"], "offline");
    EXPECT_EQ(status["detail"].get<std::string>().rfind("transport: ", 0), 0u) << status;
}

TEST_F(LexicalRun, AStalledServiceTimesOutAsOffline) {
    // The run's own limits, shortened: the program's are 10 s to connect and 60 s in all.
    service.replies({Reply{.delay = std::chrono::seconds(30)}});
    const auto v = video_with_cues(1);
    // Calls run_nlp directly, since the host command takes no limits. The 30 s delay outlasts the
    // 500 ms allowed in all, and a timeout counts as offline just as a refused connection does.
    lexicon::NlpRunContext ctx{
        host->app().states().shared<lexicon::Dictionary>(), service.base_url(),
        HttpTimeouts{std::chrono::seconds(2), std::chrono::milliseconds(500)}};
    auto status = lexicon::run_nlp(ctx, pool(), v, "tok");
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_EQ(status->degraded_reason, lexicon::DegradedReason::Offline);
    EXPECT_EQ(status->detail->rfind("transport: ", 0), 0u) << *status->detail;
    EXPECT_EQ(status->source, "local");
}

TEST_F(LexicalRun, NoEndpointMeansNotConfiguredAndOtherLanguagesAreRefused) {
    proxy.prosody_reply(Reply{.status = 503});
    // The override does not stand alone: while the proxy answers 503, the run is not configured
    // and the service gets no request.
    ScopedEnv lexical(std::string(cloud::kLexicalBaseUrlVar), service.base_url());
    const auto v = video_with_cues(1);
    EXPECT_EQ(run(v)["degraded_reason"], "not_configured");
    EXPECT_EQ(service.count(), 0u);

    const auto fr = add_video("fr");
    // An unsupported language is an error, not a fallback to the local pipeline.
    EXPECT_EQ(error("vocab_run_nlp", {{"videoId", fr}, {"accessToken", "tok"}}),
              "vocab-language-unsupported: fr");
}

TEST_F(LexicalRun, AnItemWithoutCuesClearsItsTokens) {
    const auto v = add_video();
    add_token(v, std::nullopt, "old", "old");
    // Having nothing to analyse is a success without a degraded reason, and the old token still
    // goes: afterwards there is neither an analysis nor a source.
    EXPECT_EQ(run(v), json::parse(R"({"source":"spacy","token_count":0,)"
                                  R"("degraded_reason":null,"detail":null})"));
    EXPECT_EQ(ok("vocab_has_nlp", {{"videoId", v}}), false);
    EXPECT_EQ(ok("vocab_token_source", {{"videoId", v}}), nullptr);
}

TEST(LexicalRecords, RepliesReadInEitherForm) {
    EXPECT_TRUE(lexicon::read_lexical_response(R"({"items":[]})")->empty());
    EXPECT_TRUE(lexicon::read_lexical_response("{}")->empty());
    EXPECT_TRUE(lexicon::read_lexical_response("[[]]")->empty());
    // In the array form the fields go by position: subtitle_id, lemma, pos, kind, surface,
    // start_ms. The outer array is the response, the next its items.
    auto items = lexicon::read_lexical_response(R"([[[7,"run","VERB","word","ran",12]]])");
    ASSERT_TRUE(items) << items.error().text();
    EXPECT_EQ((*items)[0].subtitle_id, 7);
    EXPECT_EQ((*items)[0].surface, "ran");
    // The two forms can be mixed, but a positional item needs all six fields; this one lacks
    // start_ms.
    auto short_item = lexicon::read_lexical_response(R"({"items":[[1,"run","VERB","word","ran"]]})");
    ASSERT_FALSE(short_item);
    EXPECT_NE(short_item.error().text().find("struct LexItem with 6 elements"), std::string::npos)
        << short_item.error().text();
    // A repeated key is refused, though an unknown one is let through.
    EXPECT_FALSE(lexicon::read_lexical_response(
        R"({"items":[{"lemma":"a","lemma":"b","pos":"","kind":"word","start_ms":1}]})"));
    EXPECT_EQ(lexicon::new_lexical_client("http://x//", "t").base_url, "http://x");
    EXPECT_EQ(lexicon::lexical_error_text(lexicon::LexicalHttp{401, "expired"}), "401: expired");
    EXPECT_FALSE(lexicon::remote_lexical_configured(std::string("  "), std::string("http://x")));
    EXPECT_TRUE(lexicon::remote_lexical_configured(std::string("t"), std::string("http://x")));
}

}  // namespace
}  // namespace vellumora::testing
