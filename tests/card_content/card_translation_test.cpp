// Card translation: the fingerprint, the prompt, the reply check, and both commands through the
// host against a scripted provider.

#include "card_content/card_translation.hpp"

#include <gtest/gtest.h>

#include "content_fixture.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;
namespace voc = vocabulary;

// Tests card translation on two levels: direct calls to the fingerprint, the prompt and the reply
// check, then the two host commands against a scripted provider. The answer built here serves
// both. Its two example sentences set how many a translated reply must bring, and the quotes in
// the second have to survive JSON escaping. The fixture writes it into card c1 as the cached
// answer, which the commands then translate. The command tests change the language or the answer
// and count requests, which shows when a stored translation is served and when the provider is
// asked again.
voc::LlmAnswer spanish_answer() {
    voc::LlmAnswer a;
    a.definition = "Gastar todo.";
    a.contextual_meaning = "Se quedaron sin leche.";
    a.example_sentences = {"Me quedé sin pan.", "Nos quedamos \"sin\" tiempo."};
    return a;
}

TEST(TranslationText, FingerprintPromptAndReplyCheck) {
    const auto answer = spanish_answer();
    // The digest is pinned as a literal, so a change in field order, escaping or hashing fails
    // here even when the code still agrees with itself.
    EXPECT_EQ(card_content::translation_fingerprint("Nos quedamos sin leche.", answer),
              "048274c20d8b77664ab57db811247ebc674e6681007954a02c1497bca9a462e7");
    // Control characters are escaped as the compact form writes them; no examples is [].
    voc::LlmAnswer bare;
    EXPECT_EQ(card_content::translation_fingerprint("a\tb\x01", bare),
              "173cf3995a629ad23b977b6c423df2ed75950764d668ed1517f842feaa3e6f37");
    // 0x00 and 0x0f need their leading zero, while 0xa0 and 0xff have the top bit set and must not
    // be widened as negative numbers.
    const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(card_content::hex_string(bytes), "000fa0ff");

    // Compared as a whole, so any change to the prompt's wording has to be made in translation.txt
    // too.
    EXPECT_EQ(card_content::build_translation_prompt("ko", "es", "Nos quedamos sin leche.", answer),
              prompt_fixture("translation.txt"));
    // The unknown study language "qq" falls back to English instead of failing.
    EXPECT_NE(card_content::build_translation_prompt("ko", "qq", "s", answer)
                  .find("beginner learning English."),
              std::string::npos);

    // Chatter before the fence, the fence itself, padding spaces and the extra key "x" are all
    // tolerated. The two examples match the two in the answer.
    const auto ok = card_content::parse_translation_reply(
        "Sure!\n```json\n{\"sentence\":\" 우유가 떨어졌다. \",\"definition\":\"다 쓰다\","
        "\"contextualMeaning\":\"우유가 없다\",\"examples\":[\" 빵이 없다 \",\"시간이 "
        "없다\"],\"x\":1}\n```",
        "ko", answer);
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(ok->sentence, "우유가 떨어졌다.");
    EXPECT_EQ(ok->examples, (std::vector<std::string>{"빵이 없다", "시간이 없다"}));

    // Each reply breaks one rule: no JSON at all, one example where the answer has two, a blank
    // definition, a blank example, and a missing contextualMeaning. They all end in the same error
    // text.
    const std::string bad[] = {
        "not json",
        R"({"sentence":"s","definition":"d","contextualMeaning":"c","examples":["one"]})",
        R"({"sentence":"s","definition":" ","contextualMeaning":"c","examples":["a","b"]})",
        R"({"sentence":"s","definition":"d","contextualMeaning":"c","examples":["a"," "]})",
        R"({"sentence":"s","definition":"d","examples":["a","b"]})",
    };
    for (const auto& reply : bad) {
        auto r = card_content::parse_translation_reply(reply, "ko", answer);
        ASSERT_FALSE(r) << reply;
        EXPECT_EQ(r.error().text(), "unusable translation");
    }
}

class TranslateTest : public CardContentTest {
  protected:
    void SetUp() override {
        CardContentTest::SetUp();
        video = add_video(std::string("es"));
        // The card gets no language of its own, so "es" can only come from the video.
        insert(make_card("c1", video, "quedarse sin", "Nos quedamos sin leche.", std::nullopt));
        set_answer("Gastar todo.");
    }
    // Writes the column directly and leaves any stored translation in place, so staleness has to
    // be noticed when the translation is read.
    void set_answer(const std::string& definition) {
        auto a = spanish_answer();
        a.definition = definition;
        exec("UPDATE vocab_cards SET cached_answer = ?1 WHERE card_id = 'c1'",
             *voc::llm_answer_to_json(a));
    }
    // Brings two examples because the stored answer has two. Just the sentence varies, which tells
    // the tests which scripted reply they got.
    static std::string reply(const std::string& sentence) {
        return json{{"sentence", sentence},
                    {"definition", "d"},
                    {"contextualMeaning", "c"},
                    {"examples", {"e1", "e2"}}}
            .dump();
    }
    json translate(const std::string& lang) {
        return json::parse(answer("vocab_translate_card", {{"cardId", "c1"}, {"lang", lang}}));
    }
    std::int64_t video = 0;
};

TEST_F(TranslateTest, CachedPerLanguageAndContent) {
    // The last reply repeats, so a fifth request would still bring "ko 3"; the request count at
    // the end is what rules it out.
    replies({reply("ko 1"), reply("ja 1"), reply("ko 2"), reply("ko 3")});
    const auto ko = translate("ko");
    EXPECT_EQ(ko, json({{"lang", "ko"},
                        {"sentence", "ko 1"},
                        {"definition", "d"},
                        {"contextualMeaning", "c"},
                        {"examples", {"e1", "e2"}}}));
    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["messages"][1]["content"], "Return the translation as JSON.");
    EXPECT_EQ(sent[0]["max_tokens"], 800);
    // This is 0.2 held as a float and widened to double; comparing with the double 0.2 would fail.
    EXPECT_DOUBLE_EQ(sent[0]["temperature"].get<double>(), 0.20000000298023224);
    EXPECT_NE(sent[0]["messages"][0]["content"].get<std::string>().find("learning Spanish"),
              std::string::npos)
        << "a card without its own language takes its item's";

    EXPECT_EQ(translate("ko"), ko);
    EXPECT_EQ(
        json::parse(answer("vocab_card_translation_saved", {{"cardId", "c1"}, {"lang", "ko"}})),
        ko);
    EXPECT_EQ(bodies().size(), 1u);

    // Another language replaces the row; the first language is asked again.
    EXPECT_EQ(translate("ja")["sentence"], "ja 1");
    auto conn = db::db_conn(pool());
    EXPECT_EQ(*(*conn)->query_scalar<std::int64_t>("SELECT COUNT(*) FROM vocab_card_translations"),
              1);
    EXPECT_EQ(text("SELECT lang FROM vocab_card_translations WHERE card_id = ?1", "c1"), "ja");
    EXPECT_EQ(answer("vocab_card_translation_saved", {{"cardId", "c1"}, {"lang", "ko"}}), "null");
    EXPECT_EQ(translate("ko")["sentence"], "ko 2");

    // An edited answer makes the stored translation stale.
    set_answer("Gastarlo todo.");
    EXPECT_EQ(answer("vocab_card_translation_saved", {{"cardId", "c1"}, {"lang", "ko"}}), "null");
    EXPECT_EQ(translate("ko")["sentence"], "ko 3");
    // Four requests: ko, ja, ko after ja took the row, and ko after the edit. The repeated call
    // and the lookups of saved translations add none.
    EXPECT_EQ(bodies().size(), 4u);
}

TEST_F(TranslateTest, Refusals) {
    // The translate command gets an unknown card here and still answers bad-lang, so the language
    // is checked before the card is looked up. For the same reason the refusal of "es" does not
    // depend on the card's own language.
    for (const char* lang : {"KO", "kor", "", "es"}) {
        EXPECT_EQ(error("vocab_translate_card", {{"cardId", "unknown"}, {"lang", lang}}),
                  "bad-lang");
        EXPECT_EQ(error("vocab_card_translation_saved", {{"cardId", "c1"}, {"lang", lang}}),
                  "bad-lang");
    }
    EXPECT_EQ(error("vocab_translate_card", {{"cardId", "unknown"}, {"lang", "ko"}}),
              "Query returned no rows");
    // Blanks count as no answer: translating is refused, while the saved lookup just finds
    // nothing.
    set_answer("   ");
    EXPECT_EQ(error("vocab_translate_card", {{"cardId", "c1"}, {"lang", "ko"}}), "no-answer");
    EXPECT_EQ(answer("vocab_card_translation_saved", {{"cardId", "c1"}, {"lang", "ko"}}), "null");

    set_answer("Gastar todo.");
    replies(
        {R"({"sentence":"s","definition":"d","contextualMeaning":"c","examples":["only one"]})"});
    EXPECT_EQ(error("vocab_translate_card", {{"cardId", "c1"}, {"lang", "ko"}}),
              "unusable translation");
    // Empty content has its own error, apart from content that arrives but cannot be used.
    fake.on_chat({FakeLlmProvider::chat_answer("")});
    EXPECT_EQ(error("vocab_translate_card", {{"cardId", "c1"}, {"lang", "ko"}}),
              "empty translation response");
    // The answer is valid again at this point, so null means that neither failed attempt stored
    // anything.
    EXPECT_EQ(answer("vocab_card_translation_saved", {{"cardId", "c1"}, {"lang", "ko"}}), "null");
}

}  // namespace
}  // namespace vellumora::testing
