// The card answer: its four prompts against fixture texts kept beside the tests, the reading
// of the replies, and vocab_generate_answer through the host against a scripted provider.

#include "card_content/answer_prompts.hpp"

#include <gtest/gtest.h>

#include "content_fixture.hpp"
#include "vocabulary/answer_records.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;
namespace voc = vocabulary;

// Each prompt is compared whole with its fixture, so one changed space or line break fails the
// test. The topic and verdict builders take no language code, which is why one fixture each is
// enough for them.
TEST(AnswerPrompts, MatchTheTypedTextsByLanguage) {
    // Holds everything but the language fixed, so the fixtures differ by language alone. 1500 and
    // 2250 are the same pair that the fresh-answer test below expects the command to pass for its
    // card.
    const auto answer = [](std::string_view lang) {
        return card_content::build_answer_prompt("run out of", 7, "We ran out of milk.", 1500, 2250,
                                                 lang);
    };
    EXPECT_EQ(answer("en"), prompt_fixture("answer_en.txt"));
    EXPECT_EQ(answer("xx"), prompt_fixture("answer_en.txt"))
        << "unknown codes get the English text";
    EXPECT_EQ(answer("es"), prompt_fixture("answer_es.txt"));
    EXPECT_EQ(answer("ko"), prompt_fixture("answer_ko.txt"));

    EXPECT_EQ(card_content::build_topic_prompt("run out of", "We ran out of milk."),
              prompt_fixture("topic.txt"));
    // The base form and the form found in the sentence are separate arguments here, "run out of"
    // and "ran out of"; swapping them compiles but changes the text.
    const auto examples = [](std::string_view lang) {
        return card_content::build_examples_prompt(
            "run out of", "ran out of", "We ran out of milk.", "To use up all of something.", lang);
    };
    EXPECT_EQ(examples("en"), prompt_fixture("examples_en.txt"));
    EXPECT_EQ(examples("zz"), prompt_fixture("examples_en.txt"));
    EXPECT_EQ(examples("ko"), prompt_fixture("examples_ko.txt"));
    EXPECT_EQ(card_content::build_verdict_prompt("run out of", "We ran out of milk.",
                                                 "To use up all of something.",
                                                 "They have no milk left."),
              prompt_fixture("verdict.txt"));

    // The attempt is trimmed before it is quoted, so the quotation marks sit tight around the
    // words. Blank text gives the same line that the command sends when it gets no userInput at
    // all.
    EXPECT_EQ(card_content::spoken_attempt_line(std::string(" it means hurrying ")),
              "The student's spoken attempt (transcribed): \"it means hurrying\"");
    EXPECT_EQ(card_content::spoken_attempt_line(std::string("  ")),
              "The student did not provide a spoken attempt.");
}

TEST(AnswerReplies, CategoriesAreNormalised) {
    using List = std::vector<std::string>;
    // Input on the left, result on the right. In the first row the names are lower-cased, the
    // second "crime" is dropped as a duplicate, and "general" goes because a more specific name is
    // present. An unknown name or an empty list falls back to "general", so no row ends up empty.
    const std::pair<List, List> cases[] = {
        {{"Crime", "crime", "LAW", "general"}, {"crime", "law"}},
        {{"general", "food"}, {"food"}},
        {{"weather"}, {"general"}},
        {{"science", "law", "money"}, {"science", "law"}},
        {{" Health "}, {"health"}},
        {{}, {"general"}},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(card_content::normalize_categories(in), out);
    // Prose that is not JSON at all still fills the categories.
    EXPECT_EQ(card_content::parse_categories_reply("The scene is about food."), List{"general"});
    // Words ahead of the object are skipped, and the names inside it are still lower-cased: "Food"
    // comes back as "food".
    EXPECT_EQ(card_content::parse_categories_reply("Sure: {\"categories\":[\"Food\",\"daily\"]}"),
              (List{"food", "daily"}));
}

TEST(AnswerReplies, VerdictJudgmentsAndReadErrors) {
    // The word is trimmed and matched without regard to case, but as a whole: "mostly correct"
    // contains "correct" and still counts as Incorrect, as does an empty word. Doubtful replies
    // therefore never pass as a right answer in these rows.
    const std::pair<std::string, voc::Judgment> cases[] = {
        {" Partial ", voc::Judgment::Partial},
        {"CORRECT", voc::Judgment::Correct},
        {"mostly correct", voc::Judgment::Incorrect},
        {"", voc::Judgment::Incorrect},
    };
    for (const auto& [word, judgment] : cases) {
        auto v = card_content::parse_verdict_reply(
            json{{"judgment", word}, {"rationale", "r"}, {"suggested_correction", nullptr}}.dump());
        // Must be an ASSERT, since the next line reads through v.
        ASSERT_TRUE(v) << v.error().text();
        EXPECT_EQ(v->judgment, judgment) << word;
    }
    auto bad = card_content::parse_verdict_reply("no json here");
    ASSERT_FALSE(bad);
    // Only the prefix is compared; what follows it depends on the reply that could not be read.
    EXPECT_TRUE(bad.error().text().starts_with("Failed to parse verdict JSON: "))
        << bad.error().text();

    // This reply is valid JSON, so the error comes from a required field that is absent and not
    // from the syntax.
    auto answer = card_content::parse_answer_reply("{\"definition\":\"d\"}");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().text().starts_with("Failed to parse LLM JSON answer: missing field"))
        << answer.error().text();
}

TEST(AnswerReplies, RepairedExamplesKeepOnlySentencesUsingTheTarget) {
    // The sentences sit behind a think block and inside a code fence. The first one carries its
    // own quotation marks and outer spaces, and the third is nothing but a pair of quotation
    // marks.
    const std::string reply =
        "<think>let me see</think>```json\n{\"example_sentences\":[\" \\\"She gave up smoking.\\\" "
        "\","
        "\"He quit.\",\"\\\"\\\"\",\"They gave up hope.\"]}\n```";
    // "She gave up smoking." loses its spaces and quotation marks, "He quit." is dropped for
    // lacking the target, and the empty quotation is dropped too. "gave up" counts as a use of
    // "give up" even though no sentence form is supplied.
    EXPECT_EQ(card_content::parse_examples_reply(reply, "give up", std::nullopt, "en"),
              (std::vector<std::string>{"She gave up smoking.", "They gave up hope."}));
    // A readable reply with no usable sentence gives an empty list, so callers have to check how
    // many sentences came back.
    EXPECT_TRUE(card_content::parse_examples_reply("{\"example_sentences\":[\"He quit.\"]}",
                                                   "give up", std::nullopt, "en")
                    .empty());
    // An empty list contains no sentence that could miss the target, so the answer is false; one
    // miss among several is enough for true.
    EXPECT_FALSE(card_content::any_example_misses_target({}, "give up", std::nullopt, "en"));
    EXPECT_TRUE(card_content::any_example_misses_target({"She gave up.", "He quit."}, "give up",
                                                        std::nullopt, "en"));
}

class GenerateAnswer : public CardContentTest {
  protected:
    // gtest runs only the most derived SetUp, so the base one has to be called by hand.
    void SetUp() override {
        CardContentTest::SetUp();
        video = add_video();
        insert(make_card("c1", video, "hurry", "We must hurry now."));
    }
    // Reads the column directly, to compare what was saved with what the command returned. The
    // card must already have a cached answer, because the optional is dereferenced unchecked.
    json stored() {
        return json::parse(*text("SELECT cached_answer FROM vocab_cards WHERE card_id = ?1", "c1"));
    }
    void cache(const json& answer) {
        exec("UPDATE vocab_cards SET cached_answer = ?1 WHERE card_id = 'c1'", answer.dump());
    }
    // The stored form uses camelCase keys, while the model's replies in these tests use
    // snake_case, such as contextual_meaning. Categories and examples are parameters because gaps
    // in them are what trigger the repair requests.
    static json cached_answer(json categories, json examples) {
        return json{{"definition", "To move fast."},
                    {"contextualMeaning", "Go quickly."},
                    {"exampleSentences", examples},
                    {"categories", categories},
                    {"verdict", nullptr},
                    {"spokenAnswer", "hurry: to move fast"}};
    }
    std::int64_t video = 0;
};

TEST_F(GenerateAnswer, FreshAnswerIsOneRequestAndIsStoredWithoutVerdict) {
    replies({json{{"definition", "To move fast."},
                  {"contextual_meaning", "Go quickly."},
                  {"example_sentences", {"Hurry up!", "They hurried home."}},
                  {"categories", {"Crime", "crime", "LAW", "general"}},
                  {"verdict", {{"judgment", "Correct"}, {"rationale", "x"}}},
                  {"spoken_answer", "hurry: to move fast"}}
                 .dump()});
    const auto answer = json::parse(this->answer("vocab_generate_answer", {{"cardId", "c1"}}));
    EXPECT_EQ(answer["categories"], json({"crime", "law"}));
    // The reply did contain a verdict, but no attempt was made, so it is discarded.
    EXPECT_EQ(answer["verdict"], nullptr);
    EXPECT_EQ(stored(), answer);

    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 1u);
    const auto& body = sent[0];
    EXPECT_EQ(body["messages"][0]["role"], "system");
    // Checks that the right card values reach the builder; the wording itself is covered by the
    // fixture test.
    EXPECT_EQ(
        body["messages"][0]["content"],
        card_content::build_answer_prompt("hurry", video, "We must hurry now.", 1500, 2250, "en"));
    EXPECT_EQ(
        body["messages"][1],
        json({{"role", "user"}, {"content", "The student did not provide a spoken attempt."}}));
    EXPECT_EQ(body["max_tokens"], 1024);
    // This is 0.4 held as a float and widened to double. Comparing with the double 0.4 would fail,
    // as the gap is far beyond the few last-place units that EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.4000000059604645);
    EXPECT_EQ(body["response_format"], json({{"type", "json_object"}}));
}

TEST_F(GenerateAnswer, SpokenAttemptWithCachedAnswerOnlyAsksForTheVerdict) {
    // Both examples use a form of "hurry" and a category is present, so nothing needs repair and
    // the verdict is the only request left.
    cache(cached_answer({"daily"}, {"Hurry up!", "They hurried home."}));
    replies({R"({"judgment":" Partial ","rationale":"close","suggested_correction":null})"});
    const auto answer = json::parse(this->answer(
        "vocab_generate_answer", {{"cardId", "c1"}, {"userInput", " it means hurrying "}}));
    EXPECT_EQ(answer["verdict"]["judgment"], "Partial");
    EXPECT_EQ(stored()["verdict"], nullptr) << "a verdict is never stored";

    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["messages"][1]["content"],
              "The student's spoken attempt (transcribed): \"it means hurrying\"");
    EXPECT_EQ(sent[0]["max_tokens"], 256);

    // A blank attempt is no attempt: nothing is asked at all.
    this->answer("vocab_generate_answer", {{"cardId", "c1"}, {"userInput", "   "}});
    // The bodies add up over the whole test, so a count still at 1 means the second call sent
    // nothing.
    EXPECT_EQ(bodies().size(), 1u);
}

TEST_F(GenerateAnswer, RepairsFillCategoriesAndKeepExamplesWhenTheRepairFails) {
    // Two gaps at once: there are no categories, and "Move quickly." does not use "hurry". Replies
    // are consumed in order, the topic request first and the examples request second.
    cache(cached_answer(json::array(), {"Hurry up!", "Move quickly."}));
    // The topic reply is prose: "general" is stored. The examples repair gives only one usable
    // sentence: the cached examples stay.
    replies({"It is about daily life.", R"({"example_sentences":["Don't hurry.","Go slowly."]})"});
    const auto answer = json::parse(this->answer("vocab_generate_answer", {{"cardId", "c1"}}));
    EXPECT_EQ(answer["categories"], json({"general"}));
    EXPECT_EQ(answer["exampleSentences"], json({"Hurry up!", "Move quickly."}));
    EXPECT_EQ(stored()["categories"], json({"general"}));

    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["messages"][1]["content"], "Return the categories as JSON.");
    EXPECT_EQ(sent[0]["max_tokens"], 64);
    EXPECT_EQ(sent[1]["messages"][1]["content"], "Return the example sentences as JSON.");
    EXPECT_EQ(sent[1]["max_tokens"], 320);

    // A repair with enough sentences replaces the examples; a repaired answer is not asked again.
    replies({R"({"example_sentences":["Hurry!","They hurried.","We hurry home.","No hurry."]})"});
    // The categories were stored by the first call, so only the examples are asked for again. One
    // usable sentence was too few to replace the old ones; four are enough.
    const auto repaired = json::parse(this->answer("vocab_generate_answer", {{"cardId", "c1"}}));
    EXPECT_EQ(repaired["exampleSentences"],
              json({"Hurry!", "They hurried.", "We hurry home.", "No hurry."}));
    this->answer("vocab_generate_answer", {{"cardId", "c1"}});
    // Two requests from the first call, one from the second and none from the third.
    EXPECT_EQ(bodies().size(), 3u);
}

TEST_F(GenerateAnswer, FailuresOfTheRequests) {
    // A cached answer with a blank definition is ignored; an unreadable fresh reply fails.
    cache(json{{"definition", "  "},
               {"contextualMeaning", ""},
               {"exampleSentences", json::array()},
               {"spokenAnswer", ""}});
    replies({"not json"});
    EXPECT_TRUE(error("vocab_generate_answer", {{"cardId", "c1"}})
                    .starts_with("Failed to parse LLM JSON answer: "));
    fake.on_chat({FakeLlmProvider::chat_answer("")});
    EXPECT_EQ(error("vocab_generate_answer", {{"cardId", "c1"}}), "Empty LLM response");
    EXPECT_EQ(error("vocab_generate_answer", {{"cardId", "nope"}}), "Query returned no rows");

    // A topic request that fails leaves the categories empty and the call succeeds.
    cache(cached_answer(json::array(), {"Hurry up!"}));
    // "Hurry up!" uses the target, so the topic request is the only one. Its failure is swallowed,
    // and unlike a prose reply it does not turn into "general".
    fake.on_chat({FakeLlmProvider::error(400, R"({"error":{"message":"bad"}})")});
    EXPECT_EQ(json::parse(this->answer("vocab_generate_answer", {{"cardId", "c1"}}))["categories"],
              json::array());
}

}  // namespace
}  // namespace vellumora::testing
