// Reasoning blocks of local replies, the default temperatures and the stream cancel registry.

#include <gtest/gtest.h>

#include "llm/reasoning.hpp"

namespace vellumora::llm {
namespace {

TEST(Reasoning, ThinkBlocksComeApartFromTheAnswer) {
    const struct {
        std::string reply;
        std::optional<std::string> thinking;
        std::string answer;
    } cases[] = {
        {"<think>plan</think>\n\nHello", "plan", "Hello"},
        {"plan</think>Hello", "plan", "Hello"},
        {"A<think>x</think>B<think>y</think>C", "x\n\ny", "ABC"},
        {"<think> </think>Hi", std::nullopt, "Hi"},
        {"  <think>never closed", std::nullopt, "<think>never closed"},
        {"A</think>B<think>C", "A", "B<think>C"},
        {"  plain reply \n", std::nullopt, "plain reply"},
    };
    for (const auto& c : cases) {
        const auto split = split_think_blocks(c.reply);
        EXPECT_EQ(split.thinking, c.thinking) << c.reply;
        EXPECT_EQ(split.answer, c.answer) << c.reply;
    }
    const ActiveProvider cloud{"u", "m", "k", ProviderKind::OpenAi};
    const auto kept = strip_think_blocks(cloud, " <think>x</think>y ");
    EXPECT_FALSE(kept.thinking);
    EXPECT_EQ(kept.answer, "<think>x</think>y");
}

TEST(Reasoning, TemperaturesByModelFamily) {
    EXPECT_EQ(local_model_temperature("/m/Hermes-3-Qwen.gguf"), 0.8f);
    EXPECT_EQ(local_model_temperature("QwQ-32B"), 0.6f);
    EXPECT_EQ(local_model_temperature("DeepSeek-R1"), 0.6f);
    EXPECT_EQ(local_model_temperature("Llama-3.1-8B"), 0.7f);
    EXPECT_EQ(default_temperature(ActiveProvider{"u", "qwen", "k", ProviderKind::Gemini}), 0.7f);
    EXPECT_EQ(
        default_temperature(ActiveProvider{"u", "/qwen/x.gguf", std::nullopt, ProviderKind::Local}),
        0.6f);
    EXPECT_TRUE(
        is_reasoning_model(ActiveProvider{"u", "/QWEN/x.gguf", std::nullopt, ProviderKind::Local}));
    EXPECT_FALSE(is_reasoning_model(ActiveProvider{"u", "qwen", "k", ProviderKind::OpenRouter}));
    EXPECT_TRUE(
        supports_tool_calling(ActiveProvider{"u", "vendor/model", "k", ProviderKind::OpenRouter}));
}

TEST(Reasoning, CancelRegistryRaisesOnlyTheCurrentFlagOfAnId) {
    StreamCancelRegistry registry;
    registry.cancel_stream("nobody");  // not an error
    auto first = registry.register_stream("req-1");
    auto second = registry.register_stream("req-1");
    registry.cancel_stream("req-1");
    EXPECT_FALSE(first->raised());
    EXPECT_TRUE(second->raised());
    registry.unregister_stream("req-1", second);
    auto third = registry.register_stream("req-1");
    auto fourth = registry.register_stream("req-1");
    // The replaced stream ends first: the newer one keeps its entry and can still be stopped.
    registry.unregister_stream("req-1", third);
    registry.cancel_stream("req-1");
    EXPECT_FALSE(third->raised());
    EXPECT_TRUE(fourth->raised());
    registry.unregister_stream("req-1", fourth);
    auto fifth = registry.register_stream("req-1");
    registry.unregister_stream("req-1", fifth);
    registry.cancel_stream("req-1");
    EXPECT_FALSE(fifth->raised());
}

}  // namespace
}  // namespace vellumora::llm
