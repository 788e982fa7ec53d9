// The session evaluation: cutting the verdict out of the model's answer, reading it with its
// defaults, and the request sent to the model.

#include "voice/evaluation.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "fakes/fake_llm_provider.hpp"

namespace vellumora::voice {
namespace {

// Follows a session's verdict from the request to the typed result. The first object is cut out of
// the model's free text, read with defaults for what is left out, and joined with the measurements
// the caller supplied. Those measurements go into the prompt and return in the result, but are
// never taken from the model's answer. The last tests run the whole path against a fake provider
// and look at the request it received.
TEST(ExtractJsonObject, FindsTheFirstBalancedObjectOutsideStrings) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"(Here you go: {"a":{"b":1}} thanks {"c":2})", R"({"a":{"b":1}})"},
        {"```json\n{\"overallBand\":7}\n```", R"({"overallBand":7})"},
        {R"({"f":"use } and { freely","b":1} tail)", R"({"f":"use } and { freely","b":1})"},
        {R"({"f":"a \"quoted}\" word"})", R"({"f":"a \"quoted}\" word"})"},
        {R"({"f":"ends in backslash\\"} x)", R"({"f":"ends in backslash\\"})"},
        {"only { an opening", std::nullopt},
        {"no object at all", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        const auto got = extract_json_object(text);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, want) << text;
    }
}

TEST(StripThink, RemovesClosedSectionsOnly) {
    EXPECT_EQ(voice_strip_think("<think>plan</think>Hi there."), "Hi there.");
    // The space after the closing tag goes too, or two spaces would be left between a and b.
    EXPECT_EQ(voice_strip_think("a <think>x</think> b"), "a b");
    // A section that is never closed stays, so a reply cut short is not emptied.
    EXPECT_EQ(voice_strip_think("a <think>x"), "a <think>x");
}

TEST(EvalFromReply, FillsWhatTheModelLeftOutAndKeepsTheGivenMeasurements) {
    // The brace inside the feedback must not end the object, and the measurements of 1 are there
    // to be ignored.
    auto r = eval_from_reply(R"(Sure. {"overallBand":6.5,"fluencyFeedback":"Pause less }.",)"
                             R"("acoustic":{"speechRateWpm":1,"longPauseCount":1,"avgPauseMs":1,)"
                             R"("fillerCount":1,"userSpeechSeconds":1,"userWordCount":1}})",
                             std::nullopt);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->overall_band, 6.5f);
    // Each band the model left out reads as 5.0.
    for (float band : {r->fluency_band, r->lexical_band, r->grammar_band, r->pronunciation_band}) {
        EXPECT_EQ(band, 5.0f);
    }
    EXPECT_EQ(r->fluency_feedback, "Pause less }.");
    // Missing feedback becomes a Korean note saying that the model omitted it, so the gap is
    // visible to the learner.
    EXPECT_EQ(r->overall_feedback, "(LLM이 이 항목 피드백을 누락함)");
    EXPECT_FALSE(r->acoustic.has_value());  // the model's own measurements are dropped

    const auto written = to_json(*r).dump();
    EXPECT_TRUE(written.starts_with(R"({"fluencyBand":5.0,"fluencyFeedback":"Pause less }.",)"))
        << written;
    // Without measurements the key is left out altogether, not written as null.
    EXPECT_EQ(written.find("acoustic"), std::string::npos);
}

TEST(EvalFromReply, ReportsAMissingOrInvalidVerdict) {
    // A missing key is filled in, but a present one must have the right type: a band given as text
    // or a null feedback is an error. The model's measurements must be complete too, although they
    // are then dropped.
    const std::pair<std::string, std::string> cases[] = {
        {"I think band 7 {", "LLM returned no JSON. Response: I think band 7 {"},
        {R"({"overallBand":"7"})", "JSON parse: "},
        {R"({"overallFeedback":null})", "JSON parse: "},
        {R"({"acoustic":{"speechRateWpm":1,"longPauseCount":1,"avgPauseMs":1,"fillerCount":1,)"
         R"("userSpeechSeconds":1}})",
         "JSON parse: missing field `userWordCount`"},
    };
    for (const auto& [reply, prefix] : cases) {
        auto r = eval_from_reply(reply, std::nullopt);
        ASSERT_FALSE(r) << reply;
        // Only the start is compared, as the parser's own wording may follow it.
        EXPECT_TRUE(r.error().text().starts_with(prefix)) << r.error().text();
    }
    // The preview is the first 300 characters, not bytes.
    const std::string long_reply = std::string(400, 'x');
    auto r = eval_from_reply(long_reply, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "LLM returned no JSON. Response: " + std::string(300, 'x'));
}

TEST(EvalPrompt, PlacesTheMeasurementsBeforeTheTranscript) {
    const std::string bare = eval_prompt("I like tea.", std::nullopt);
    // This 6.0 is an instruction to the model; the 5.0 that eval_from_reply fills in applies when
    // the model leaves a band out.
    EXPECT_NE(bare.find("no acoustic data given, default to 6.0 and note the limitation.\n"
                        "- overallBand"),
              std::string::npos);
    EXPECT_TRUE(bare.ends_with("improvement target.\n\nTranscript:\nI like tea.")) << bare;

    // Chosen to show the rounding: 132.4 becomes 132, 812.6 becomes 813, and 41.25, an exact tie
    // in binary, becomes 41.2 at one decimal.
    AcousticFeatures a{132.4f, 3, 812.6f, 2, 41.25f, 91};
    const std::string with = eval_prompt("I like tea.", a);
    EXPECT_NE(with.find("improvement target.\n\nAcoustic measurements (objective evidence):\n"
                        "- speech rate: 132 wpm (typical native: 130–160)\n"
                        "- long pauses (>1.5s): 3 occurrences\n- average pause: 813 ms\n"
                        "- filler tokens (um/uh/er/hmm): 2\n"
                        "- total speaking time: 41.2 s, 91 words\n\nTranscript:\nI like tea."),
              std::string::npos)
        << with;
}

TEST(VoiceLlmEval, SendsOneUserMessageAndAnswersTheVerdict) {
    testing::FakeLlmProvider fake;
    // The think section holds an opening brace. Were it not removed before the search, the object
    // would start there and never balance, and the answer would count as having no JSON.
    fake.on_chat({testing::FakeLlmProvider::chat_answer(
        "<think>hmm {</think>```json\n{\"overallBand\":7,\"overallFeedback\":\"Good.\"}\n```")});
    const llm::ActiveProvider provider{fake.base_url(), "gpt-4o", "k", llm::ProviderKind::OpenAi};
    const AcousticFeatures a{120, 1, 500, 0, 30, 60};

    auto r = voice_llm_eval(provider, "Hello there.", a);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->overall_band, 7.0f);
    EXPECT_EQ(r->overall_feedback, "Good.");
    ASSERT_TRUE(r->acoustic);
    // The reply has no measurements, so the 60 comes from the caller's.
    EXPECT_EQ(r->acoustic->user_word_count, 60u);

    const auto requests = fake.chat_requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& body = requests[0].body;
    // Instructions, measurements and transcript share one message; there is no system message.
    ASSERT_EQ(body["messages"].size(), 1u);
    EXPECT_EQ(body["messages"][0]["role"], "user");
    EXPECT_TRUE(body["messages"][0]["content"].get<std::string>().ends_with(
        "Transcript:\nHello there."));
    EXPECT_EQ(body["max_tokens"], 700);
    // The tolerance allows for a temperature held in single precision, where 0.3 is not the same
    // number as in double.
    EXPECT_NEAR(body["temperature"].get<double>(), 0.3, 1e-6);
}

TEST(VoiceLlmEval, AModelFailureIsAnsweredUnchanged) {
    testing::FakeLlmProvider fake;
    fake.on_chat({testing::FakeLlmProvider::error(400, R"({"error":{"message":"bad model"}})")});
    const llm::ActiveProvider provider{fake.base_url(), "gpt-4o", "k", llm::ProviderKind::OpenAi};
    auto r = voice_llm_eval(provider, "Hello.", std::nullopt);
    ASSERT_FALSE(r);
    // A failed request must not be taken for a bad verdict, so neither prefix of the reading stage
    // may appear in its text.
    EXPECT_EQ(r.error().text().find("LLM returned no JSON"), std::string::npos) << r.error().text();
    EXPECT_EQ(r.error().text().find("JSON parse"), std::string::npos);
}

}  // namespace
}  // namespace vellumora::voice
