#include "llm/reply_extract.hpp"

#include <gtest/gtest.h>

namespace vellumora::llm {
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
    EXPECT_EQ(reply_json_candidates(fenced, true), (List{"{\"a\":1}", "```json\n{\"a\":1}\n```"}));

    const std::string prose = " Here: {\"a\":1} hope it helps ";
    EXPECT_EQ(reply_json_candidates(prose, true),
              (List{"Here: {\"a\":1} hope it helps", "{\"a\":1}"}));

    EXPECT_EQ(reply_json_candidates("   ", true), (List{""}));
    // Slices point into the reply.
    const auto list = reply_json_candidates(prose, false);
    EXPECT_EQ(list[1].data(), prose.data() + prose.find('{'));
}

}  // namespace
}  // namespace vellumora::llm
