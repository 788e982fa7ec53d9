// The providers' settings commands through the headless host: status, keys, the active provider
// and the model lists, with the keys in the host's credential store and the providers' model
// lists from a fake.

#include <cstdlib>

#include <gtest/gtest.h>

#include "fakes/fake_llm_provider.hpp"
#include "fixture.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

class ProviderCommands : public LlmHostTest {
  protected:
    void point_at_fake() {
        llm::Endpoints e;
        e.openai = fake.base_url();
        e.anthropic = fake.base_url() + "//";
        e.openrouter = fake.base_url();
        llm::set_endpoints(e);
    }
    FakeLlmProvider fake;
};

TEST_F(ProviderCommands, StatusOfAFreshHome) {
    EXPECT_EQ(answer("provider_status"),
              R"({"active_provider":"local","active_model":null,"key_status":{"openai":false,"anthropic":false,)"
              R"("openrouter":false,"grok":false,"gemini":false}})");
    store_key("provider_key_gemini", "  sk  ");
    store_key("provider_key_grok", "   ");
    write_file(models() / "m.gguf", "x");
    EXPECT_EQ(json::parse(answer("provider_status"))["key_status"],
              json::parse(R"({"openai":false,"anthropic":false,"openrouter":false,"grok":false,"gemini":true})"));
    EXPECT_EQ(json::parse(answer("provider_status"))["active_model"], (models() / "m.gguf").string());
}

TEST_F(ProviderCommands, SetActiveSavesTheCatalogueId) {
    EXPECT_EQ(answer("provider_set_active", {{"provider", "openai"}, {"modelId", "gpt-5.6"}}), "null");
    EXPECT_EQ(read_file(config() / "active_provider.json"),
              "{\n  \"provider\": \"openai\",\n  \"model_id\": \"gpt-5.6-sol\",\n  \"base_url\": null\n}");
    EXPECT_EQ(json::parse(answer("provider_status"))["active_model"], "gpt-5.6-sol");

    // A model the catalogue does not know is saved as given; a blank one as none; a base
    // address written by hand goes.
    select("grok", "x", "https://elsewhere");
    EXPECT_EQ(answer("provider_set_active", {{"provider", "grok"}, {"modelId", " custom "}}), "null");
    EXPECT_EQ(json::parse(read_file(config() / "active_provider.json")),
              json::parse(R"({"provider":"grok","model_id":" custom ","base_url":null})"));
    EXPECT_EQ(answer("provider_set_active", {{"provider", "local"}, {"modelId", "  "}}), "null");
    EXPECT_EQ(json::parse(read_file(config() / "active_provider.json"))["model_id"], nullptr);
    EXPECT_EQ(error("provider_set_active", {{"provider", "OpenAI"}}), "unknown provider: OpenAI");
}

TEST_F(ProviderCommands, KeysAreStoredTrimmedAndClearedSilently) {
    EXPECT_EQ(answer("provider_set_key", {{"provider", "anthropic"}, {"key", "  sk-ant  "}}), "null");
    EXPECT_EQ(*platform::keyring_get(secrets(), "provider_key_anthropic"), "sk-ant");
    EXPECT_EQ(error("provider_set_key", {{"provider", "anthropic"}, {"key", " \t "}}), "API key is empty");
    EXPECT_EQ(error("provider_set_key", {{"provider", "OpenAI"}, {"key", "k"}}), "unknown provider: OpenAI");
    EXPECT_EQ(error("provider_set_key", {{"provider", "local"}, {"key", "k"}}), "provider local has no API key");
    EXPECT_EQ(answer("provider_clear_key", {{"provider", "anthropic"}}), "null");
    EXPECT_EQ(answer("provider_clear_key", {{"provider", "gemini"}}), "null");
    EXPECT_FALSE(*platform::keyring_get(secrets(), "provider_key_anthropic"));
    EXPECT_EQ(error("provider_clear_key", {{"provider", "local"}}), "provider local has no API key");
}

TEST_F(ProviderCommands, ModelListsWithAndWithoutTheProvidersList) {
    point_at_fake();
    EXPECT_EQ(answer("provider_list_models", {{"provider", "openrouter"}}), "[]");
    EXPECT_EQ(json::parse(answer("provider_list_models", {{"provider", "anthropic"}})).size(), 6u);
    EXPECT_EQ(fake.server().requests().size(), 0u) << "nothing is asked without a key";

    store_key("provider_key_anthropic", "sk-ant");
    fake.on_models(FakeLlmProvider::models({{"claude-haiku-4-5-20251001", "Haiku"}, {"claude-new", "New One"}}));
    const auto listed = json::parse(answer("provider_list_models", {{"provider", "anthropic"}}));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], "claude-haiku-4-5");
    EXPECT_EQ(listed[1]["label"], "New One");
    EXPECT_FALSE(listed[1].contains("context_window"));
    const auto sent = fake.requests("/v1/models");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].raw.header("x-api-key"), "sk-ant");
    EXPECT_EQ(sent[0].raw.header("anthropic-version"), "2023-06-01");

    store_key("provider_key_openai", "sk-oa");
    fake.on_models(FakeLlmProvider::error(401, "no"));
    EXPECT_EQ(json::parse(answer("provider_list_models", {{"provider", "openai"}})).size(), 8u);
    EXPECT_EQ(fake.requests("/v1/models").back().raw.header("authorization"), "Bearer sk-oa");
    EXPECT_EQ(error("provider_list_models", {{"provider", "Local"}}), "unknown provider: Local");
}

TEST_F(ProviderCommands, LocalModelFilesAreListedByPath) {
    for (const char* name : {"b.gguf", "a.gguf", "c.GGUF", "notes.txt"}) write_file(models() / name, "x");
    const auto listed = json::parse(answer("provider_list_models", {{"provider", "local"}}));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], (models() / "a.gguf").string());
    EXPECT_EQ(listed[0]["label"], "a");
    EXPECT_EQ(listed[1]["label"], "b");
    EXPECT_EQ(listed[0]["capabilities"]["vision"], false);
    EXPECT_EQ(listed[0]["status"], "supported");
}

TEST_F(ProviderCommands, ChatWithTheActiveCloudProvider) {
    fake.on_chat({FakeLlmProvider::chat_answer("  <think>kept</think> Hi  ")});
    store_key("provider_key_openai", "sk-oa");
    select("openai", "gpt-4.1", fake.base_url());
    EXPECT_EQ(answer("llm_chat", {{"messages", json::array({{{"role", "user"}, {"content", "hi"}}})}}),
              R"({"answer":"<think>kept</think> Hi","thinking":null,"finish_reason":"stop"})");
    const auto sent = fake.chat_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body["max_tokens"], 512);
    EXPECT_EQ(sent[0].raw.body.find(R"("temperature":0.699999988079071)") != std::string::npos, true);

    fake.on_chat({FakeLlmProvider::chat_answer("")});
    EXPECT_EQ(error("llm_chat", {{"messages", json::array({json::array({"user", "hi"})})}, {"maxTokens", 9}}),
              "Empty response from server");
    EXPECT_EQ(fake.chat_requests().back().body["max_tokens"], 9);
    EXPECT_EQ(error("llm_chat", {{"messages", json::array({{{"role", "user"}}})}}),
              "invalid args `messages` for command `llm_chat`: missing field `content`");
    store_key("provider_key_anthropic", "x");
    select("anthropic", std::nullopt, std::nullopt);
    EXPECT_EQ(error("llm_chat", {{"messages", json::array()}}), "No model selected for anthropic.");
}

TEST_F(ProviderCommands, ChatWithAStalledProviderFailsOnceTheIdleLimitPasses) {
    using namespace std::chrono_literals;
    llm::set_chat_limits({.idle = 300ms});
    fake.on_chat({Reply{.body = "{}", .delay = 30s}});
    store_key("provider_key_openai", "sk-oa");
    select("openai", "gpt-4.1", fake.base_url());
    EXPECT_EQ(
        error("llm_chat", {{"messages", json::array({{{"role", "user"}, {"content", "hi"}}})}}),
        "OpenAI request failed: no data received for 300 ms");
    EXPECT_EQ(fake.chat_requests().size(), 1u);
    EXPECT_TRUE(waits().empty());
}

#ifdef VELLUMORA_DEVELOPMENT
// The end-to-end tests run the real program against a fake provider through these variables.
TEST(ProviderEndpoints, DevelopmentBuildsTakeTheProvidersAddressesFromTheEnvironment) {
    llm::reset_endpoints();
    ::setenv("VELLUMORA_OPENAI_URL", "http://127.0.0.1:9/v1", 1);
    ::setenv("VELLUMORA_GROK_URL", "", 1);
    const auto e = llm::endpoints();
    ::unsetenv("VELLUMORA_OPENAI_URL");
    ::unsetenv("VELLUMORA_GROK_URL");
    EXPECT_EQ(e.openai, "http://127.0.0.1:9/v1");
    EXPECT_EQ(e.grok, llm::Endpoints{}.grok) << "an empty variable changes nothing";
    EXPECT_EQ(e.anthropic, llm::Endpoints{}.anthropic);
    EXPECT_EQ(llm::endpoints().openai, llm::Endpoints{}.openai) << "read on every call";
}
#endif

}  // namespace
}  // namespace vellumora::testing
