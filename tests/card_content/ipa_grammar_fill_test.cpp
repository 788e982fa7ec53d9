// Filling IPA and grammar through the host against a scripted provider.

#include "card_content/ipa_grammar_fill.hpp"

#include <gtest/gtest.h>

#include "content_fixture.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;
namespace voc = vocabulary;

TEST(FillPrompts, MatchTheTypedTexts) {
    EXPECT_EQ(card_content::build_ipa_prompt("run"), prompt_fixture("ipa.txt"));
    EXPECT_EQ(card_content::build_grammar_prompt("run", "running", "She is running."),
              prompt_fixture("grammar.txt"));
}

TEST(IpaReplies, ObjectIsExtractedAndBothValuesMustBeUsable) {
    using Pair = std::pair<std::string, std::string>;
    // The object is taken out of the surrounding prose and the later {"x":1} has no effect.
    // Enclosing slashes and square brackets are stripped from the values, so "/ˈrʌn/" becomes
    // "ˈrʌn", with the stress mark kept.
    EXPECT_EQ(
        card_content::parse_ipa_reply(R"(Here: {"ipa_us":"/ˈrʌn/","ipa_uk":"[rʌn]"} and {"x":1})"),
        (Pair{"ˈrʌn", "rʌn"}));
    // One bad value costs the whole pair: the US value would do, but a UK value of 41 characters
    // gives nullopt, as does leaving the UK key out.
    EXPECT_EQ(card_content::parse_ipa_reply(R"({"ipa_us":"ok","ipa_uk":")" + std::string(41, 'a') +
                                            "\"}"),
              std::nullopt);
    EXPECT_EQ(card_content::parse_ipa_reply(R"({"ipa_us":"ok"})"), std::nullopt);
    EXPECT_EQ(card_content::parse_ipa_reply("ˈrʌn"), std::nullopt);
}

TEST(GrammarReplies, ReadingsAreNormalisedAndLimited) {
    using List = std::vector<voc::GrammarReading>;
    // The think block and the code fence are removed before parsing. " Verb " is trimmed and
    // lower-cased, and verb with plural is dropped because the form does not belong to that part
    // of speech, leaving one reading of two.
    EXPECT_EQ(card_content::parse_grammar_reply(
                  "<think>hm</think>```json\n{\"readings\":[{\"pos\":\" Verb \",\"form\":"
                  "\"gerund_participle\"},{\"pos\":\"verb\",\"form\":\"plural\"}]}\n```"),
              (List{{"verb", "gerund_participle"}}));
    // Four readings go in and two come out. The repeated past collapses into one, and the noun
    // plural is left out although the same pair is valid as a stored reading in the host test
    // below.
    EXPECT_EQ(card_content::parse_grammar_reply(
                  R"({"readings":[{"pos":"verb","form":"past"},{"pos":"verb","form":"past"},)"
                  R"({"pos":"verb","form":"past_participle"},{"pos":"noun","form":"plural"}]})"),
              (List{{"verb", "past"}, {"verb", "past_participle"}}));
    // A reply whose readings are all dropped gives an empty list here. The host command is where
    // this becomes an error, "unusable grammar response".
    EXPECT_TRUE(
        card_content::parse_grammar_reply(R"({"readings":[{"pos":"verb","form":"plural"}]})")
            .empty());
}

// GoogleTest builds a new fixture object for each test, so every test adds its own video and its
// cards cannot meet those of another test. The base SetUp comes first so that add_video runs on a
// prepared fixture.
class FillTest : public CardContentTest {
  protected:
    void SetUp() override {
        CardContentTest::SetUp();
        video = add_video();
    }
    std::int64_t video = 0;
};

TEST_F(FillTest, IpaAsksOnlyWhatIsMissingForEnglishCards) {
    auto full = make_card("full", video, "run", "I run.");
    full.ipa_us = "rʌn";
    full.ipa_uk = "rʌn";
    insert(full);
    insert(make_card("es", video, "correr", "Yo corro.", std::string("es")));
    auto uk = make_card("uk", video, "run", "We run.");
    uk.ipa_us = "rʌn";
    insert(uk);

    EXPECT_EQ(answer("vocab_fill_card_ipa", {{"cardId", "full"}}),
              R"({"ipaUs":"rʌn","ipaUk":"rʌn"})");
    EXPECT_EQ(answer("vocab_fill_card_ipa", {{"cardId", "es"}}), R"({"ipaUs":null,"ipaUk":null})");
    // Neither call may reach the provider: the first card has both values stored, and the second
    // is Spanish, for which nulls are a normal answer and not an error.
    EXPECT_TRUE(bodies().empty());

    // Only the UK value is missing: the reply must still give two usable values; only UK is
    // written.
    replies({R"({"ipa_us":"/ˈrʌn/","ipa_uk":"[ˈrʌn]"})"});
    // The reply's US value carries a stress mark and the stored one does not, so getting "rʌn"
    // back for US proves that the stored value was not overwritten.
    EXPECT_EQ(answer("vocab_fill_card_ipa", {{"cardId", "uk"}}),
              R"({"ipaUs":"rʌn","ipaUk":"ˈrʌn"})");
    EXPECT_EQ(text("SELECT ipa_uk FROM vocab_cards WHERE card_id = ?1", "uk"), "ˈrʌn");
    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["messages"][0]["content"], card_content::build_ipa_prompt("run"));
    EXPECT_EQ(sent[0]["messages"][1]["content"], "Return the transcriptions as JSON.");
    EXPECT_EQ(sent[0]["max_tokens"], 64);

    insert(make_card("bad", video, "walk", "We walk."));
    // The US value is usable alone, yet nothing may be written when its partner is not; the column
    // must stay null.
    replies({R"({"ipa_us":"wɔk","ipa_uk":")" + std::string(41, 'a') + "\"}"});
    EXPECT_EQ(error("vocab_fill_card_ipa", {{"cardId", "bad"}}), "unusable IPA response");
    EXPECT_EQ(text("SELECT ipa_us FROM vocab_cards WHERE card_id = ?1", "bad"), std::nullopt);
}

TEST_F(FillTest, AWordEditedDuringTheRequestWins) {
    insert(make_card("c", video, "run", "I run."));
    int edits = 0;
    // The handler runs while the command waits for its reply, so each edit lands between reading
    // the card and storing the result. The counter gives a new word each time: "run" becomes
    // "word1" in the IPA call and "word2" in the grammar call. Without it the second update would
    // change nothing. One reply carries both kinds of data, so it serves both commands.
    fake.on_chat([&](const RecordedRequest&) {
        exec("UPDATE vocab_cards SET target_word = ?1 WHERE card_id = 'c'",
             "word" + std::to_string(++edits));
        return FakeLlmProvider::chat_answer(
            R"({"ipa_us":"rʌn","ipa_uk":"rʌn","readings":[{"pos":"verb","form":"base"}]})");
    });
    // A reply for a word that has since changed is discarded without an error, and the answer
    // shows what the card holds: nothing.
    EXPECT_EQ(answer("vocab_fill_card_ipa", {{"cardId", "c"}}), R"({"ipaUs":null,"ipaUk":null})");
    EXPECT_EQ(text("SELECT ipa_us FROM vocab_cards WHERE card_id = ?1", "c"), std::nullopt);
    EXPECT_EQ(answer("vocab_fill_card_grammar", {{"cardId", "c"}}), "[]");
    EXPECT_EQ(text("SELECT grammar FROM vocab_cards WHERE card_id = ?1", "c"), std::nullopt);
}

TEST_F(FillTest, GrammarFillsInvalidStoredReadingsAndKeepsValidOnes) {
    auto invalid = make_card("inv", video, "running", "She is running.");
    // Verb with plural is not a valid pair, so this stored value counts as missing and the command
    // asks again.
    invalid.grammar = R"([{"pos":"verb","form":"plural"}])";
    insert(invalid);
    auto valid = make_card("ok", video, "dogs", "Dogs bark.");
    valid.grammar = R"([{"pos":"noun","form":"plural"}])";
    insert(valid);

    EXPECT_EQ(answer("vocab_fill_card_grammar", {{"cardId", "ok"}}),
              R"([{"pos":"noun","form":"plural"}])");
    EXPECT_TRUE(bodies().empty());

    replies(
        {R"({"readings":[{"pos":" Verb ","form":"gerund_participle"},{"pos":"verb","form":"plural"}]})"});
    EXPECT_EQ(answer("vocab_fill_card_grammar", {{"cardId", "inv"}}),
              R"([{"pos":"verb","form":"gerund_participle"}])");
    EXPECT_EQ(text("SELECT grammar FROM vocab_cards WHERE card_id = ?1", "inv"),
              R"([{"pos":"verb","form":"gerund_participle"}])");
    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 1u);
    // The card was made with one word only, so the prompt gets "running" in both word positions,
    // unlike the "run" and "running" pair in FillPrompts.
    EXPECT_EQ(sent[0]["messages"][0]["content"],
              card_content::build_grammar_prompt("running", "running", "She is running."));
    EXPECT_EQ(sent[0]["max_tokens"], 96);

    insert(make_card("none", video, "walk", "We walk."));
    replies({R"({"readings":[{"pos":"adverb","form":"plural"}]})"});
    EXPECT_EQ(error("vocab_fill_card_grammar", {{"cardId", "none"}}), "unusable grammar response");
}

}  // namespace
}  // namespace vellumora::testing
