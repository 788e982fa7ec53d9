// The card answer, translation, IPA and grammar records: the reading rules and the written form.

#include "vocabulary/answer_records.hpp"

#include <gtest/gtest.h>

namespace vellumora::vocabulary {
namespace {

// Runs the readers of card answers, translations, IPA and grammar over accepted and refused JSON,
// and compares the written form of answers and translations with exact strings. Stored answers are
// read strictly with camelCase keys, while raw replies have their own readers with looser
// judgments and more defaults. The answer tests build their input from kBase, which holds the four
// required keys without braces, and answer(), which closes the object around any extra members.
constexpr const char* kBase =
    R"("definition":"d","contextualMeaning":"c","exampleSentences":[],"spokenAnswer":"s")";

// The extra text goes after the base members with a comma only when there is some, so a key that
// kBase already has can be passed to produce a duplicate.
std::string answer(const std::string& more) {
    return "{" + std::string(kBase) + (more.empty() ? "" : "," + more) + "}";
}

TEST(LlmAnswerRecord, AcceptsAndRefusesByTheRules) {
    struct Case {
        std::string text;
        bool ok;
    };
    // The verdict may be null or absent, but categories may only be absent. A judgment is a
    // case-sensitive name, or an object with that name as key and null as value. Outer whitespace
    // is fine, but any other trailing text is refused. The array form needs all six elements, with
    // categories and verdict before the spoken answer.
    const Case cases[] = {
        {answer(""), true},
        {answer(R"("verdict":null)"), true},
        {answer(R"("confidence":{"deep":[1,{"x":null}]})"), true},
        {answer(R"("verdict":{"judgment":"Partial","rationale":"r"})"), true},
        {answer(R"("verdict":{"judgment":{"Partial":null},"rationale":"r"})"), true},
        {" \n" + answer("") + "\t ", true},
        {answer(R"("categories":null)"), false},
        {answer(R"("verdict":{})"), false},
        {answer(R"("verdict":{"judgment":"correct","rationale":"r"})"), false},
        {R"({"definition":"d","contextualMeaning":"c","exampleSentences":"one","spokenAnswer":"s"})",
         false},
        {R"({"definition":null,"contextualMeaning":"c","exampleSentences":[],"spokenAnswer":"s"})",
         false},
        {R"({"definition":"d","contextual_meaning":"c","exampleSentences":[],"spokenAnswer":"s"})",
         false},
        {R"({"definition":"d","contextualMeaning":"c","exampleSentences":[1],"spokenAnswer":"s"})",
         false},
        {R"({"definition":"d","contextualMeaning":"c","exampleSentences":[]})", false},
        {answer(R"("definition":"again")"), false},
        {answer("") + " x", false},
        {R"(["d","c",["e"],["daily"],null,"s"])", true},
        {R"(["d","c",["e"]])", false},
        {R"(["d","c",["e"],[],null])", false},
    };
    for (const auto& c : cases) {
        auto a = parse_llm_answer(c.text);
        // The error text is added only on refusal, because a successful result has no error to
        // read.
        EXPECT_EQ(a.has_value(), c.ok) << c.text << (a ? "" : " -> " + a.error().text());
    }
}

TEST(LlmAnswerRecord, WritesEveryKeyWithEscapes) {
    auto a = parse_llm_answer(
        answer(R"("verdict":{"judgment":"Incorrect","rationale":"r","suggestedCorrection":null})"));
    ASSERT_TRUE(a);
    // The quote and the line break must come out escaped, while é stays as plain UTF-8.
    a->definition = "say \"hi\"\nthen café";
    // Categories were not in the input, yet the writer still gives them as an empty array.
    EXPECT_EQ(*llm_answer_to_json(*a),
              R"({"definition":"say \"hi\"\nthen café","contextualMeaning":"c",)"
              R"("exampleSentences":[],"categories":[],"verdict":{"judgment":"Incorrect",)"
              R"("rationale":"r","suggestedCorrection":null},"spokenAnswer":"s"})");
    // What is written reads back the same.
    auto again = parse_llm_answer(*llm_answer_to_json(*a));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->definition, a->definition);
    EXPECT_EQ(again->verdict->judgment, Judgment::Incorrect);
}

TEST(RawReplyRecords, SnakeCaseKeysAndFreeJudgments) {
    auto raw = parse_raw_answer(
        R"({"definition":"d","contextual_meaning":"c","example_sentences":["e"],)"
        R"("spoken_answer":"s","verdict":{"judgment":" Correct ","rationale":"r"}})");
    ASSERT_TRUE(raw) << raw.error().text();
    // The raw reader keeps " Correct " as it came; trimming and case folding happen in
    // judgment_from_raw.
    EXPECT_EQ(judgment_from_raw(raw->verdict->judgment), Judgment::Correct);
    // The whole text has to be a known name: "Mostly correct" contains one but still falls back to
    // Incorrect, as does an empty text.
    EXPECT_EQ(judgment_from_raw("Mostly correct"), Judgment::Incorrect);
    EXPECT_EQ(judgment_from_raw("PARTIAL"), Judgment::Partial);
    EXPECT_EQ(judgment_from_raw(""), Judgment::Incorrect);
    // A camelCase key is unknown in a raw reply.
    EXPECT_FALSE(parse_raw_answer(R"({"definition":"d","contextualMeaning":"c",)"
                                  R"("example_sentences":[],"spoken_answer":"s"})"));

    auto verdict = parse_raw_verdict_only(R"({"judgment":"eh","rationale":"r"})");
    ASSERT_TRUE(verdict);
    EXPECT_FALSE(verdict->suggested_correction);
    // As an object the verdict may leave out the correction, but the array form has to carry all
    // three elements.
    auto short_verdict = parse_raw_verdict_only(R"(["eh"])");
    ASSERT_FALSE(short_verdict);
    EXPECT_NE(short_verdict.error().text().find("struct RawVerdictOnly with 3 elements"),
              std::string::npos);

    EXPECT_EQ(parse_raw_examples_only("[]")->size(), 0u);
    // The inner array is taken as the list itself, so the size is 2, not 1.
    EXPECT_EQ(parse_raw_examples_only(R"([["a","b"]])")->size(), 2u);
    EXPECT_EQ(parse_raw_categories_only("{}")->size(), 0u);
}

TEST(CardTranslationRecord, RoundTripAndRequiredKeys) {
    CardTranslation t{"ko", "문장", "d", "c", {"e1", "e2"}};
    const auto text = card_translation_to_json(t);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"lang":"ko","sentence":"문장","definition":"d","contextualMeaning":"c",)"
                     R"("examples":["e1","e2"]})");
    auto back = parse_card_translation(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->examples, t.examples);
    // Without "lang" the record is refused, although the other four keys are there.
    EXPECT_FALSE(parse_card_translation(
        R"({"sentence":"s","definition":"d","contextualMeaning":"c","examples":[]})"));
}

TEST(IpaGrammarTranslationReplies, ReadingRules) {
    // The extra "note" is ignored, but both accents are required.
    EXPECT_TRUE(parse_raw_ipa(R"({"ipa_us":"a","ipa_uk":"b","note":1})"));
    EXPECT_FALSE(parse_raw_ipa(R"({"ipa_us":"a"})"));

    EXPECT_TRUE(parse_raw_grammar(R"({"readings":[]})")->empty());
    EXPECT_TRUE(parse_raw_grammar("{}")->empty());
    EXPECT_FALSE(parse_raw_grammar(R"({"readings":null})"));
    // A reading may omit any of its keys, and even an empty array counts as a reading made of
    // defaults, so two come back. A null value is still refused, as the pos case below shows.
    auto g = parse_raw_grammar(R"({"readings":[{"pos":"verb"},[]]})");
    ASSERT_TRUE(g);
    ASSERT_EQ(g->size(), 2u);
    EXPECT_EQ((*g)[0].form, "");
    EXPECT_FALSE(parse_raw_grammar(R"({"readings":[{"pos":null}]})"));

    EXPECT_TRUE(parse_grammar_readings("[]"));
    // Stored readings are stricter than raw ones: a pos alone, accepted above, is not enough here.
    EXPECT_FALSE(parse_grammar_readings(R"([{"pos":"noun"}])"));

    EXPECT_FALSE(parse_raw_translation(
        R"({"sentence":"s","definition":"d","contextual_meaning":"c","examples":[]})"));
    // Unlike the raw answer, this reply uses the camelCase contextualMeaning.
    EXPECT_TRUE(parse_raw_translation(
        R"({"sentence":"s","definition":"d","contextualMeaning":"c","examples":["x"]})"));
}

}  // namespace
}  // namespace vellumora::vocabulary
