// The analysis request, the reading of the model's reply and the normalisation of analyses.

#include "card_content/lexical_analysis.hpp"

#include <gtest/gtest.h>

#include "scripted_model.hpp"

namespace vellumora::testing {
namespace {

using namespace vocabulary;
using namespace card_content;

TEST(AnalysisReply, ReadsTheReplyShapesModelsGive) {
    // The lemma carries its article and lexicalFeatures is empty, so the Gender expected below can
    // only come from "la".
    const std::string obj =
        R"({"entryKind":"word","lemma":"la moneta","upos":"NOUN","lexicalFeatures":{},"occurrenceFeatures":{"Number":"Sing"}})";
    // The last shape has a JSON object inside the think block, with a number as its lemma. The
    // block has to go before the object is looked for, or the wrong one would be read.
    for (const std::string& reply :
         {obj, "```json\n" + obj + "\n```", "```\n" + obj + "```",
          "Sure, here it is: " + obj + " Hope it helps.", "<think>{\"lemma\": 1}</think>" + obj}) {
        // Parsing includes normalisation for the given language: in Italian "la moneta" becomes
        // "moneta" and yields Gender=Fem.
        auto a = parse_analysis_reply(reply, "it");
        ASSERT_TRUE(a) << a.error().text() << "\n" << reply;
        EXPECT_EQ(a->lemma, "moneta");
        EXPECT_EQ(a->lexical_features, (FeatureMap{{"Gender", "Fem"}}));
        EXPECT_EQ(a->occurrence_features, (FeatureMap{{"Number", "Sing"}}));
    }
}

TEST(AnalysisReply, FailuresNameWhatWasWrong) {
    struct Case {
        std::string reply, lang, error;
    };
    // Tags are matched with their case, so "noun" is not NOUN. The first three replies have no
    // feature maps and still fail for another reason, as a missing map is allowed. A feature value
    // that is a number or null makes the whole reply unusable.
    const Case cases[] = {
        {R"({"entryKind":"word","lemma":"run","upos":"noun"})", "en",
         "unknown part of speech: noun"},
        {R"({"entryKind":"phrase","lemma":"run","upos":"VERB"})", "en",
         "unknown entry kind: phrase"},
        {R"({"entryKind":"word","lemma":"  ","upos":"VERB"})", "en", "empty lemma"},
        {R"({"entryKind":"word","lemma":"run","upos":"VERB","occurrenceFeatures":{"Person":3}})",
         "en", "unusable analysis response"},
        {R"({"entryKind":"word","lemma":"run","upos":"VERB","lexicalFeatures":{"Number":null}})",
         "en", "unusable analysis response"},
        {"   ", "en", "unusable analysis response"},
    };
    for (const auto& c : cases) {
        auto a = parse_analysis_reply(c.reply, c.lang);
        ASSERT_FALSE(a) << c.reply;
        EXPECT_EQ(a.error().text(), c.error) << c.reply;
    }
}

TEST(NormalizeAnalysis, CaseArticlesAndProfileFilters) {
    struct Case {
        Analysis in;
        std::string lang, lemma;
        FeatureMap lexical, occurrence;
    };
    // Lemmas are lower-cased except for proper nouns, so "Roma" keeps its capital. In the third
    // case the article "la" suggests Fem, but the Gender already given, Masc, wins; the article
    // only fills a gap.
    const Case cases[] = {
        {{"word", "Riuscire", "VERB", {}, {}, {}}, "it", "riuscire", {}, {}},
        {{"word", "Roma", "PROPN", {}, {}, {}}, "it", "Roma", {}, {}},
        {{"word", "la moneta", "NOUN", {{"Gender", "Masc"}}, {}, {}},
         "it",
         "moneta",
         {{"Gender", "Masc"}},
         {}},
        // English has no Gender; Tense is an occurrence feature only.
        {{"word", "ran", "VERB", {{"Gender", "Fem"}, {"Tense", "Past"}}, {{"Tense", "Past"}}, {}},
         "en",
         "ran",
         {},
         {{"Tense", "Past"}}},
    };
    for (const auto& c : cases) {
        auto a = normalize_analysis(c.in, c.lang);
        ASSERT_TRUE(a) << a.error().text();
        EXPECT_EQ(a->lemma, c.lemma);
        EXPECT_EQ(a->lexical_features, c.lexical) << c.in.lemma;
        EXPECT_EQ(a->occurrence_features, c.occurrence) << c.in.lemma;
    }
}

TEST(AnalyzeItem, SendsOneJsonRequestAndReadsItsAnswer) {
    ScriptedModel model;
    // The capital in "Run" shows that analyze_item returns a normalised analysis, even for the
    // language code "xx".
    model.steps = {ScriptedModel::answer(R"({"entryKind":"word","lemma":"Run","upos":"VERB"})")};
    auto a = analyze_item(model, "xx", "They run.", "run", "run", 0.4f);
    ASSERT_TRUE(a) << a.error().text();
    EXPECT_EQ(a->lemma, "run");
    const auto calls = model.recorded();
    ASSERT_EQ(calls.size(), 1u);
    const auto& call = calls.front();
    ASSERT_EQ(call.messages.size(), 2u);
    EXPECT_EQ(call.messages[0].role, "system");
    // With "xx" the prompt falls back to the words "the study language" in place of a language
    // name.
    EXPECT_NE(call.messages[0].content->find("a learner of the study language saved"),
              std::string::npos);
    EXPECT_NE(call.messages[0].content->find("Sentence: They run.\n"), std::string::npos);
    EXPECT_EQ(call.messages[1].content, "Return the analysis as JSON.");
    EXPECT_EQ(call.options.max_tokens, 300u);
    EXPECT_TRUE(call.options.json_mode);
    EXPECT_EQ(call.options.timeout_secs, 45u);
    EXPECT_FLOAT_EQ(call.options.temperature, 0.4f);

    // The recorded calls are not cleared, so the next chat is call 2. ScriptedModel caps its index
    // at the last step, so this single new step is the one used. An answer with no content has its
    // own error, distinct from the one for a blank string.
    model.steps = {card_content::ModelAnswer{std::nullopt, "stop"}};
    auto empty = analyze_item(model, "en", "s", "w", "w", 0.4f);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text(), "empty analysis response");
}

}  // namespace
}  // namespace vellumora::testing
