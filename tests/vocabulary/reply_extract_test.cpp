#include "vocabulary/reply_extract.hpp"

#include <gtest/gtest.h>

#include "llm/llm_state.hpp"
#include "support/temp_home.hpp"

namespace vellumora::vocabulary {
namespace {

TEST(StripThinkTags, RemovesReasoningBlocks) {
    struct Case {
        std::string_view reply;
        std::string_view expected;
    };
    const Case cases[] = {
        {"<think>plan it</think>\n{\"a\":1}", "{\"a\":1}"},
        // Reasoning that lost its opening tag is still dropped.
        {"  weighing options</think>  {\"a\":1} ", "{\"a\":1}"},
        // An opening tag that never closes stays.
        {" <think>unfinished {\"a\":1}\n", "<think>unfinished {\"a\":1}"},
        // Text before a block keeps its trailing space, text after loses its leading space.
        {"one <think>x</think> two", "one two"},
        {"a<think>1</think>b<think>2</think>c", "abc"},
        // A closing tag before the next opening tag stops the loop.
        {"<think>x</think>a</think>b<think>y</think>c", "a</think>b<think>y</think>c"},
        {"\u00a0plain\u2003", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_think_tags(c.reply), c.expected) << c.reply;
}

TEST(StripCodeFences, DropsFencesAndOnlyTheLowerCaseTag) {
    EXPECT_EQ(strip_code_fences("```json\n{\"a\":1}\n```"), "{\"a\":1}");
    EXPECT_EQ(strip_code_fences("```\n{\"a\":1}```"), "{\"a\":1}");
    EXPECT_EQ(strip_code_fences("```JSON\n{}\n```"), "JSON\n{}");
    EXPECT_EQ(strip_code_fences("```"), "");
    EXPECT_EQ(strip_code_fences("plain"), "plain");
}

TEST(ExtractJsonObject, FindsTheFirstBalancedObject) {
    EXPECT_EQ(extract_json_object("Sure! {\"a\":{\"b\":\"}\"},\"c\":\"say \\\"}\\\"\"} bye"),
              "{\"a\":{\"b\":\"}\"},\"c\":\"say \\\"}\\\"\"}");
    // Single quotes do not delimit strings; a backslash outside a string does nothing.
    EXPECT_EQ(extract_json_object("x {'}' \\} y"), "{'}");
    // Not valid JSON, but balanced: still the object.
    EXPECT_EQ(extract_json_object("{a: 1} {\"b\":2}"), "{a: 1}");
    EXPECT_EQ(extract_json_object("no object here"), std::nullopt);
    // The first object never closes; the complete one after it is not tried.
    EXPECT_EQ(extract_json_object("{\"a\":\"}{\"b\":2}"), std::nullopt);
    EXPECT_EQ(extract_json_object("{\"a\": {\"b\": 1}"), std::nullopt);
}

TEST(ReplyJsonCandidates, OrdersFenceStrippedObjectAndTrimmedReply) {
    using List = std::vector<std::string_view>;
    const std::string fenced = "  ```json\n{\"a\":1}\n```\n";
    EXPECT_EQ(reply_json_candidates(fenced, false), (List{"{\"a\":1}"}));
    EXPECT_EQ(reply_json_candidates(fenced, true),
              (List{"{\"a\":1}", "```json\n{\"a\":1}\n```"}));

    const std::string prose = " Here: {\"a\":1} hope it helps ";
    EXPECT_EQ(reply_json_candidates(prose, true),
              (List{"Here: {\"a\":1} hope it helps", "{\"a\":1}"}));

    EXPECT_EQ(reply_json_candidates("   ", true), (List{""}));
    // Slices point into the reply.
    const auto list = reply_json_candidates(prose, false);
    EXPECT_EQ(list[1].data(), prose.data() + prose.find('{'));
}

TEST(ParseMarkedSentence, SplitsTheMarkedStretch) {
    struct Case {
        std::string_view text;
        std::string_view plain;
        std::optional<std::string> marked;
    };
    const Case cases[] = {
        {"She [[delved]] into   the archives.", "She delved into the archives.", "delved"},
        {"  [[ gave up ]] smoking\n", "gave up smoking", "gave up"},
        {"[[two]] marks [[here]]", "two marks here", std::nullopt},
        {"closing ]] before [[ opening", "closing before opening", std::nullopt},
        {"blank [[  ]] mark", "blank mark", std::nullopt},
        // The mark keeps its double space, the sentence does not: no mark.
        {"a [[big  dog]] barks", "a big dog barks", std::nullopt},
        {"no marks at all", "no marks at all", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto out = parse_marked_sentence(c.text);
        EXPECT_EQ(out.text, c.plain) << c.text;
        EXPECT_EQ(out.marked, c.marked) << c.text;
    }
}

class CardTemperature : public testing::TempHomeTest {};

TEST_F(CardTemperature, FollowsTheLocalModelFileName) {
    llm::LlmState state;
    EXPECT_FLOAT_EQ(card_llm_temperature(state), 0.6f);  // no model file anywhere
    state.selected_model = "/models/Nous-HERMES-3.gguf";
    EXPECT_FLOAT_EQ(card_llm_temperature(state), 0.8f);
    state.selected_model = "/models/Qwen2.5-7B.gguf";
    EXPECT_FLOAT_EQ(card_llm_temperature(state), 0.6f);
    // Only the file's name counts, not the folders above it.
    state.selected_model = "/qwen/llama-3.gguf";
    EXPECT_FLOAT_EQ(card_llm_temperature(state), 0.7f);
}

}  // namespace
}  // namespace vellumora::vocabulary
