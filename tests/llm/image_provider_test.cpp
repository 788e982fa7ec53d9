// Pictures: the settings file, the request configuration, the two backends against a fake
// (requests, replies, refusals, repeats) and the mapping of their errors.

#include <gtest/gtest.h>

#include "fakes/fake_llm_provider.hpp"
#include "fixture.hpp"
#include "llm/image_provider.hpp"

namespace vellumora::testing {
namespace {

using llm::ImageBackend;
using llm::ProviderErrorKind;
using nlohmann::json;

// Checks pictures from the saved settings to the decoded image. Settings and a stored key make a
// request configuration; generate_image sends it to a fake server, which answers with the replies
// a test queued beforehand and records the requests. The error mappers and the Gemini reply parser
// are also called directly with tables of cases, so that a status or body can be tried without a
// server. The waits between repeated requests go to the LlmTest fixture, which does not sleep.
const std::string kJpegBase64 = "/9j/4AAQ";  // FF D8 FF E0 00 10
const std::string kPngBase64 = "iVBORw0KGgo=";

// GoogleTest builds a new fixture for each test, so queued replies, recorded requests and stored
// keys do not carry over.
class Pictures : public LlmTest {
  protected:
    // The OpenAI address ends in an extra slash, while the tests look for requests under
    // /v1/images/generations, so joining address and path must not double the slash.
    llm::ImageProviderConfig image_config(ImageBackend backend) {
        return llm::ImageProviderConfig{backend,
                                        backend == ImageBackend::OpenAi ? fake.base_url() + "/" : fake.gemini_base_url(),
                                        backend == ImageBackend::OpenAi ? "gpt-image-x" : "gem-img", "high",
                                        "sk-img"};
    }
    static Reply gemini_reply(const json& body) { return Reply{.body = body.dump()}; }
    FakeLlmProvider fake;
    platform::MemoryCredentialStore store;
};

TEST_F(Pictures, SettingsFileLoadsWithDefaultsAndSavesNormalised) {
    EXPECT_EQ(llm::load_image_settings(), llm::ImageSettings{});
    write_file(config() / "image_generation.json", R"({"backend":"gemini"})");
    EXPECT_EQ(llm::load_image_settings().backend, ImageBackend::Gemini);
    // An unknown backend name discards the whole file: the model "m" is dropped too.
    write_file(config() / "image_generation.json", R"({"backend":"dalle","model":"m"})");
    EXPECT_EQ(llm::load_image_settings(), llm::ImageSettings{});

    // Saving trims the model name and replaces the unknown quality "ultra" with "medium"; the
    // result holds what was written, not what was passed.
    auto saved = llm::save_image_settings({ImageBackend::Gemini, " my-model ", "ultra", llm::ImageStyle::LineDrawing});
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(saved->model, "my-model");
    EXPECT_EQ(saved->quality, "medium");
    EXPECT_EQ(read_file(config() / "image_generation.json"),
              "{\n  \"backend\": \"gemini\",\n  \"model\": \"my-model\",\n  \"quality\": \"medium\",\n  \"style\": "
              "\"line_drawing\"\n}");
    EXPECT_EQ(llm::load_image_settings(), *saved);
}

TEST_F(Pictures, RequestConfigurationNeedsTheBackendsKey) {
    EXPECT_EQ(llm::image_provider_defaults(store).error().text(),
              "No OpenAI API key \u2014 add one in Settings \u2192 AI Providers to generate pictures.");
    // A key of spaces alone counts as no key.
    ASSERT_TRUE(store.write("provider_key_openai", "   "));
    EXPECT_FALSE(llm::image_provider_defaults(store));
    ASSERT_TRUE(store.write("provider_key_gemini", "g-key"));
    // The empty model name must come out as the backend's default model in the configuration,
    // while the quality "low" passes through.
    ASSERT_TRUE(llm::save_image_settings({ImageBackend::Gemini, "", "low", llm::ImageStyle::Photo}));
    auto c = llm::image_provider_defaults(store);
    ASSERT_TRUE(c) << c.error().text();
    EXPECT_EQ(c->model, "gemini-nano-banana-2.1");
    EXPECT_EQ(c->base_url, "https://generativelanguage.googleapis.com/v1beta");
    EXPECT_EQ(c->api_key, "g-key");
    EXPECT_EQ(c->quality, "low");
}

// PNG and WebP are tried one byte short: three and eleven bytes fail, four and twelve succeed. The
// WebP match has to skip the four bytes between RIFF and WEBP. A GIF is a picture too, but not one
// of the accepted formats.
TEST_F(Pictures, FormatsByTheirSignature) {
    EXPECT_EQ(llm::image_format("\xFF\xD8\xFF"), "jpg");
    EXPECT_FALSE(llm::image_format("\x89PN"));
    EXPECT_EQ(llm::image_format("\x89PNG"), "png");
    EXPECT_FALSE(llm::image_format("RIFF1234WEB"));
    EXPECT_EQ(llm::image_format("RIFF1234WEBP"), "webp");
    EXPECT_FALSE(llm::image_format("GIF89a"));
}

TEST_F(Pictures, OpenAiPictureAfterARepeatedServerError) {
    // The first data entry has only a url, so the reader must go on to the one with b64_json, and
    // must accept the space and line end around its base64 text.
    fake.on_images({FakeLlmProvider::error(503, "busy"),
                    Reply{.body = json{{"data", json::array({{{"url", "u"}}, {{"b64_json", " " + kJpegBase64 + "\n"}}})},
                                       {"usage", {{"total_tokens", 3}}}}
                                      .dump()}});
    auto picture = llm::generate_image(image_config(ImageBackend::OpenAi), "a cat");
    ASSERT_TRUE(picture) << picture.error().message;
    EXPECT_EQ(picture->extension, "jpg");
    // The length 6 is given because the data holds a zero byte, at which a plain literal would
    // end.
    EXPECT_EQ(picture->bytes, std::string("\xFF\xD8\xFF\xE0\x00\x10", 6));
    const auto sent = fake.requests("/v1/images/generations");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].raw.header("authorization"), "Bearer sk-img");
    // This compares the raw text, so key order counts too; nlohmann::json sorts object keys by
    // default.
    EXPECT_EQ(sent[0].raw.body,
              R"({"model":"gpt-image-x","n":1,"output_compression":85,"output_format":"jpeg","prompt":"a cat",)"
              R"("quality":"high","size":"1024x1024"})");

    FakeLlmProvider down;
    // Both tries fail, and the message carries the body of the second.
    down.on_images({FakeLlmProvider::error(503, "one"), FakeLlmProvider::error(503, "two")});
    auto c = image_config(ImageBackend::OpenAi);
    c.base_url = down.base_url();
    auto failed = llm::generate_image(c, "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "OpenAI server error 503: two");
}

TEST_F(Pictures, OpenAiRefusalsAndRetiredModelsAreFinal) {
    // Status and body are weighed together: the moderation code makes a 400 a refusal in upper or
    // lower case, but a 429 with the same code stays a rate limit.
    const struct {
        int status;
        std::string body;
        ProviderErrorKind kind;
        std::string message;
    } cases[] = {
        {400, R"({"code":"MODERATION_BLOCKED"})", ProviderErrorKind::Refused,
         "OpenAI declined to draw this description. Try rewording it."},
        {404, "x", ProviderErrorKind::Http,
         "OpenAI does not offer the image model \"gpt-image-x\" (it may have been retired). Choose another model in "
         "Settings \u2192 Pictures."},
        {429, "moderation_blocked", ProviderErrorKind::RateLimited, "OpenAI rate-limited \u2014 try again shortly."},
        {401, "x", ProviderErrorKind::Auth, "OpenAI auth failed \u2014 check your API key in Settings \u2192 AI Providers."},
    };
    for (const auto& c : cases) {
        const auto e = llm::map_openai_image_error(c.status, c.body, "gpt-image-x", std::nullopt);
        EXPECT_EQ(e.kind, c.kind) << c.status;
        EXPECT_EQ(e.message, c.message) << c.status;
    }
    fake.on_images({FakeLlmProvider::error(400, "moderation_blocked")});
    EXPECT_EQ(llm::generate_image(image_config(ImageBackend::OpenAi), "x").error().kind, ProviderErrorKind::Refused);
    // One request shows that a refusal is not repeated, unlike a 503.
    EXPECT_EQ(fake.requests("/v1/images/generations").size(), 1u);
}

TEST_F(Pictures, GeminiRepliesAndTheirMessages) {
    // The text part comes first, so the parser has to look past it to find the picture.
    const json picture_parts = json::array({{{"text", "here"}}, {{"inlineData", {{"mimeType", "image/png"}, {"data", kPngBase64}}}}});
    // A case with an extension expects a picture; without one, message is the whole expected
    // error. An unspecified block reason does not stop a picture that is there.
    const struct {
        json body;
        std::optional<std::string> extension;
        std::string message;
    } cases[] = {
        {{{"candidates", json::array({{{"content", {{"parts", picture_parts}}}}})}}, "png", ""},
        {{{"promptFeedback", {{"blockReason", "BLOCK_REASON_UNSPECIFIED"}}},
          {"candidates", json::array({{{"content", {{"parts", picture_parts}}}}})}},
         "png", ""},
        {{{"promptFeedback", {{"blockReason", "OTHER"}}}}, {}, "Gemini declined to draw this description. Try rewording it."},
        {{{"candidates", json::array({{{"finishReason", "IMAGE_SAFETY"}}})}}, {},
         "Gemini declined to draw this description. Try rewording it."},
        {{{"candidates", json::array({{{"content", {{"parts", json::array()}}}, {"finishReason", "STOP"}}})}}, {},
         "Gemini did not draw a picture for this description. Try rewording it."},
        {{{"candidates", json::array({{{"finishReason", "OTHER"}}})}}, {}, "Gemini returned no image (finish reason OTHER)."},
        {json::object(), {}, "Gemini returned no image."},
        {{{"candidates", json::array({{{"content", {{"parts", json::array({{{"inlineData", {{"data", "@@@@"}}}}})}}}}})}},
         {}, "Gemini image data was not valid base64: Invalid input"},
        {{{"candidates", json::array({{{"content", {{"parts", json::array({{{"inlineData", {{"data", "aGVsbG8="}}}}})}}}}})}},
         {}, "Gemini returned data that is not an image."},
        {{{"candidates", nullptr}}, {}, "Gemini image reply could not be read: invalid type: null, expected a sequence at line 1 column 18"},
    };
    for (const auto& c : cases) {
        // The parser gets the one-line dump, which fixes the column in the null case: in
        // {"candidates":null} the value ends at character 18.
        auto r = llm::parse_gemini_image_reply(c.body.dump());
        if (c.extension) {
            ASSERT_TRUE(r) << c.body.dump() << ": " << r.error().message;
            EXPECT_EQ(r->extension, *c.extension);
        } else {
            ASSERT_FALSE(r) << c.body.dump();
            EXPECT_EQ(r.error().message, c.message) << c.body.dump();
        }
    }

    fake.on_generate("gem-img", {gemini_reply(cases[0].body)});
    auto drawn = llm::generate_image(image_config(ImageBackend::Gemini), "a dog");
    ASSERT_TRUE(drawn) << drawn.error().message;
    const auto sent = fake.requests("/v1beta/models/gem-img:generateContent");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].raw.header("x-goog-api-key"), "sk-img");
    // Parsed bodies are compared here, so key order does not matter as it does in the OpenAI test.
    EXPECT_EQ(sent[0].body,
              json::parse(R"({"contents":[{"parts":[{"text":"a dog"}]}],"generationConfig":{"imageConfig":)"
                          R"({"aspectRatio":"1:1","imageSize":"1K"},"responseModalities":["TEXT","IMAGE"]}})"));
}

TEST_F(Pictures, GeminiErrorsByStatusAndBody) {
    // The body can outweigh the status: a missing model is Http even under 500, and a 429 that
    // names a limit of 0 is Http, while a plain 429 is RateLimited. Checking the status first
    // would break these cases.
    const struct {
        int status;
        std::string body;
        ProviderErrorKind kind;
        std::string starts;
    } cases[] = {
        {400, "API_KEY_INVALID", ProviderErrorKind::Auth, "Gemini auth failed"},
        {500, "models/x is not found for API version v1beta", ProviderErrorKind::Http,
         "Gemini does not offer the image model \"gem-img\""},
        {400, "Model does not support the requested response modalities", ProviderErrorKind::Http,
         "The Gemini model \"gem-img\" cannot draw pictures."},
        {429, "quota exceeded, limit: 0", ProviderErrorKind::Http, "Your Gemini key cannot generate pictures"},
        {400, "FAILED_PRECONDITION", ProviderErrorKind::Http, "Your Gemini key cannot generate pictures"},
        {429, "slow", ProviderErrorKind::RateLimited, "Gemini rate-limited"},
        {503, "x", ProviderErrorKind::Server, "Gemini server error 503: x"},
    };
    for (const auto& c : cases) {
        const auto e = llm::map_gemini_image_error(c.status, c.body, "gem-img", std::nullopt);
        EXPECT_EQ(e.kind, c.kind) << c.body;
        EXPECT_TRUE(e.message.starts_with(c.starts)) << e.message;
    }
}

}  // namespace
}  // namespace vellumora::testing
