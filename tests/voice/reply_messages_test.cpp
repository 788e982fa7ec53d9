// The messages of the tutor's next reply and the history kept beside them.

#include "voice/reply_messages.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vellumora::voice {
namespace {

// A code that is not matched gives the prompt back unchanged, with no section and no extra
// newline. Matching is case-sensitive, so "ES" counts as unknown although "es" is Spanish.
TEST(StudyLanguagePrompt, AddsTheLanguageSectionExceptForEnglishOrUnknownCodes) {
    const std::string es = study_language_prompt("Be kind.", "es");
    EXPECT_TRUE(es.starts_with("Be kind.\n\n# Study language: Spanish\nThe learner is practicing "
                               "Spanish. Speech recognition listens for Spanish"))
        << es;
    EXPECT_TRUE(es.ends_with("Keep your Spanish natural and suited to the learner's level."));
    for (const char* code : {"en", "xx", "ES", ""}) {
        EXPECT_EQ(study_language_prompt("Be kind.", code), "Be kind.") << code;
    }
}

TEST(BuildLlmMessages, SendsTheSystemTextAndTheLatestFortyMessages) {
    std::vector<llm::WireMessage> history;
    for (int i = 0; i < 45; ++i) {
        history.push_back({i % 2 ? "assistant" : "user", std::to_string(i), {}, {}});
    }
    // The blank document adds nothing to the system text. Of messages 0 to 44 the latest forty are
    // 5 to 44; the system message comes on top of that limit, which makes 41.
    const auto messages = build_llm_messages("Tutor.", " \n ", history);
    ASSERT_EQ(messages.size(), 41u);
    EXPECT_EQ(messages[0].role, "system");
    EXPECT_EQ(messages[0].content, "Tutor.");
    EXPECT_EQ(messages[1].content, "5");
    EXPECT_EQ(messages.back().content, "44");

    // The document is trimmed before it goes between the two rules, and with no history the system
    // message stands alone.
    const auto with_doc = build_llm_messages("Tutor.", "  My essay  ", {});
    ASSERT_EQ(with_doc.size(), 1u);
    EXPECT_NE(with_doc[0].content->find("latest version):\n\n---\nMy essay\n---\n\nRead it"),
              std::string::npos);
}

TEST(PushAssistantMessage, AnEmptyReplyTakesTheUnansweredTurnBack) {
    std::vector<llm::WireMessage> history{{"user", "Hi", {}, {}}};
    // Blank text counts as no reply: the user message is popped again, so the next request does
    // not carry two user turns in a row.
    EXPECT_FALSE(push_assistant_message(history, "  "));
    EXPECT_TRUE(history.empty());
    history.push_back({"user", "Hi", {}, {}});
    EXPECT_TRUE(push_assistant_message(history, " Hello! "));
    ASSERT_EQ(history.size(), 2u);
    // Trimming decides only whether the reply is blank; the stored text keeps its spaces.
    EXPECT_EQ(history[1].content, " Hello! ");
}

}  // namespace
}  // namespace vellumora::voice
