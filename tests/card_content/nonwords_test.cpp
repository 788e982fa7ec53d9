// Sorting out the lemmas that are not vocabulary, with a scripted model.

#include "card_content/nonwords.hpp"

#include <gtest/gtest.h>

#include "scripted_model.hpp"

namespace vellumora::testing {
namespace {

using namespace card_content;

TEST(Nonwords, BatchesOfFiftyOneRequestEach) {
    std::vector<std::string> lemmas;
    // 120 lemmas make batches of 50, 50 and 20, so three replies are scripted. The two changed
    // lemmas sit at the very ends, one in the first batch and one in the last.
    for (int i = 0; i < 120; ++i) lemmas.push_back("w" + std::to_string(i));
    lemmas[0] = "Kung";
    lemmas[119] = "fu";
    ScriptedModel model;
    // Each reply is checked against its own batch. In the third, " FU " is trimmed and lower-cased
    // to match "fu", and the think block must be removed first because "[x]" looks like the start
    // of an array.
    model.steps = {ScriptedModel::answer(R"(["kung", "w1"])"), ScriptedModel::answer("[]"),
                   ScriptedModel::answer(R"(<think>[x]</think>[" FU ", "kung", "w1"])")};
    auto found = classify_nonwords(model, lemmas);
    ASSERT_TRUE(found) << found.error().text();
    // "kung" in the last batch was not asked there; w1 comes once.
    EXPECT_EQ(*found, (std::vector<std::string>{"fu", "kung", "w1"}));
    const auto calls = model.recorded();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(calls[0].messages[0].content->find("Words: Kung, w1, w2"), std::string::npos);
    // The third batch starts at index 100, which shows that the batches follow the input order.
    EXPECT_NE(calls[2].messages[0].content->find("Words: w100, "), std::string::npos);
    EXPECT_EQ(calls[0].options.max_tokens, 2000u);
    EXPECT_EQ(calls[0].options.timeout_secs, 60u);
    EXPECT_FALSE(calls[0].options.json_mode);
    EXPECT_NE(calls[0].messages[0].content->find(
                  "e.g. \"varondeli\", \"brosquet\"\n- fragments of a multi-word term \u2014 e.g. "
                  "\"kung\" and \"fu\" from \"kung fu\"\n"),
              std::string::npos);
}

TEST(Nonwords, EmptyListAsksNothing) {
    ScriptedModel model;
    // The provider check would fail if it were made, so success here means that an empty list
    // returns before it.
    model.provider_error = "no provider";
    auto found = classify_nonwords(model, {});
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty());
    EXPECT_TRUE(model.recorded().empty());
}

TEST(Nonwords, RepliesThatFailTheCommand) {
    struct Case {
        ScriptedModel::Step step;
        std::string error;
    };
    // A finish reason of "length" is refused even though the text parses, since a cut list could
    // lack entries. "] oops [" has both brackets but in the wrong order, so it is malformed rather
    // than absent. A provider error passes through unchanged.
    const Case cases[] = {
        {ScriptedModel::answer("[\"a\"]", "length"),
         "the model's reply was cut off \u2014 try again or reduce the batch size"},
        {card_content::ModelAnswer{std::nullopt, "stop"}, "empty response from the model"},
        {ScriptedModel::answer("none of them"), "no JSON array in model reply"},
        {ScriptedModel::answer("] oops ["), "malformed JSON array in model reply"},
        {std::string("OpenAI: rate limited"), "OpenAI: rate limited"},
    };
    for (const auto& c : cases) {
        ScriptedModel model;
        model.steps = {c.step};
        auto found = classify_nonwords(model, {"a", "b"});
        ASSERT_FALSE(found) << c.error;
        EXPECT_EQ(found.error().text(), c.error);
    }
    // The array is valid JSON but holds numbers, not strings. Only the start of the message is
    // compared, so the detail after it may vary.
    auto bad = parse_nonword_reply("Here: [1, 2]", {"a"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text().rfind("could not parse model reply as a JSON array: ", 0), 0u);
}

TEST(Nonwords, ProseAroundTheArrayIsIgnored) {
    // "paris" was not among the lemmas asked about, so it is dropped; "Kung" comes back in its
    // lower-case form.
    auto found =
        parse_nonword_reply(R"(Sure! The answer is ["Kung","fu","paris"]. Enjoy.)", {"kung", "fu"});
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(*found, (std::vector<std::string>{"kung", "fu"}));
}

}  // namespace
}  // namespace vellumora::testing
