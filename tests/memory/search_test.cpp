// The memory search's filters, its Korean detection and the translation of a Korean query by the
// active model (a loopback provider), with the fallbacks the learner never notices.

#include "memory/search.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "core/logging.hpp"
#include "fakes/fake_llm_provider.hpp"
#include "llm/fixture.hpp"
#include "platform/headless/services.hpp"

namespace vellumora::memory {
namespace {

using vellumora::testing::FakeLlmProvider;

TEST(MemorySearchFilter, KeepsKnownTrimmedTypesAndAddsTheVideo) {
    using Types = std::optional<std::vector<std::string>>;
    // `filter` is the expected condition; an empty optional means that the search is not
    // restricted at all, which is also what an empty type list gives.
    struct Case {
        Types types;
        std::optional<std::int64_t> video;
        std::optional<std::string> filter;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {Types{std::vector<std::string>{}}, std::nullopt, std::nullopt},
        {Types{{" study_note ", "Study_Note", "foo"}}, std::nullopt, "source_type = 'study_note'"},
        {Types{{"subtitle_memory", "study_note"}}, 7,
         "source_type IN ('subtitle_memory', 'study_note') AND video_id = 7"},
        {Types{{"subtitle_note", "subtitle_note"}}, std::nullopt,
         "source_type IN ('subtitle_note', 'subtitle_note')"},
        {Types{{"foo"}}, 7, "video_id = 7"},
        {std::nullopt, -3, "video_id = -3"},
    };
    // Types are trimmed but matched with their case, so " study_note " stays and "Study_Note"
    // goes. One remaining type gives `=`, several give `IN`, and repeats are not merged. When no
    // known type remains, as with "foo" alone, the type condition disappears and only the video
    // restricts the search.
    for (const auto& c : cases) {
        EXPECT_EQ(with_video_filter(memory_source_filter(c.types), c.video), c.filter)
            << c.filter.value_or("(none)");
    }
}

TEST(MemorySearchFilter, HangulIsAnySyllableOrJamo) {
    // The cases sit on the edges of the ranges: syllables from U+AC00 to U+D7A3, jamo from U+1100
    // to U+11FF, and compatibility jamo up to U+318F. U+3190 and U+D7A4 lie just outside. One such
    // character among other text is enough.
    struct Case {
        const char* text;
        bool korean;
    } cases[] = {
        {"river stones", false}, {"", false},       {"\u3042 kana", false}, {"a \uAC00 b", true},
        {"\uD7A3", true},        {"\u1100", true},  {"\u11FF", true},       {"\u3131 jamo", true},
        {"\u318F", true},        {"\u3190", false}, {"\uD7A4", false},
    };
    for (const auto& c : cases) EXPECT_EQ(contains_hangul(c.text), c.korean) << c.text;
}

class KoreanQuery : public vellumora::testing::LlmTest {
  protected:
    void SetUp() override {
        LlmTest::SetUp();
        // Logging goes to the file alone, which is where `warnings` looks for the messages.
        logging::init_logging({.to_stdout = false, .to_stderr = false, .dir = logs()});
        select("local", std::nullopt, model.base_url());
    }
    // Logging is set up again before the base class tears down, while `logs()` can still name its
    // folder.
    void TearDown() override {
        logging::init_logging({.to_stdout = false, .to_stderr = true, .dir = logs()});
        LlmTest::TearDown();
    }
    std::filesystem::path logs() const { return dir->path() / "logs"; }
    // Counts the log lines that hold both the text and the WARN level. The whole file is read each
    // time, so a test compares the count before and after a call.
    std::size_t warnings(std::string_view text) const {
        std::istringstream in(vellumora::testing::read_file(logs() / "vellumora.log"));
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.find(text) != std::string::npos && line.find("WARN") != std::string::npos) ++n;
        }
        return n;
    }

    FakeLlmProvider model;
    platform::MemoryCredentialStore secrets;
};

TEST_F(KoreanQuery, EnglishNeverReachesTheModel) {
    // Without Hangul the query comes back as it was, and no request is sent.
    EXPECT_EQ(translate_query_to_english(secrets, folder(), "river stones"), "river stones");
    EXPECT_TRUE(model.chat_requests().empty());
}

TEST_F(KoreanQuery, IsTranslatedWholeWithTheFixedPrompt) {
    model.on_chat({FakeLlmProvider::chat_answer("  the weather today \n")});
    // One syllable makes the whole query go to the model, its English word included.
    const std::string query = "\uB0A0 weather";
    EXPECT_EQ(translate_query_to_english(secrets, folder(), query), "the weather today");
    const auto sent = model.chat_requests();
    ASSERT_EQ(sent.size(), 1u);
    const auto& body = sent[0].body;
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    // The next check compares the prompt with its own constant and would follow any edit to it;
    // the fixed length makes a change in size show up here.
    EXPECT_EQ(body["messages"][0]["content"].get<std::string>().size(), 149u);
    EXPECT_EQ(body["messages"][0]["content"], std::string(kTranslatePrompt));
    EXPECT_EQ(body["messages"][1]["role"], "user");
    EXPECT_EQ(body["messages"][1]["content"], query);
    EXPECT_EQ(body["max_tokens"], 256);
    EXPECT_EQ(body["temperature"], 0.0);
}

TEST_F(KoreanQuery, AnUnusableAnswerLeavesTheQueryAsTyped) {
    struct Case {
        // The first two replies succeed but hold no usable text: one is blank, the other nothing
        // but a thinking block. The third is an HTTP error, and its expected warning ends at the
        // bracket, where the details begin.
        vellumora::testing::Reply reply;
        const char* warning;
    };
    const Case cases[] = {
        {FakeLlmProvider::chat_answer(" \n "),
         "memory: KO->EN translation empty; using original query"},
        {FakeLlmProvider::chat_answer("<think>which words?</think>"),
         "memory: KO->EN translation empty; using original query"},
        {FakeLlmProvider::error(400, R"({"error":{"message":"bad request"}})"),
         "memory: KO->EN translation failed ("},
    };
    for (const auto& c : cases) {
        model.on_chat({c.reply});
        // The log grows over the cases, and the first two expect the same message, so only an
        // increase of one proves that this case wrote it.
        const std::size_t before = warnings(c.warning);
        EXPECT_EQ(translate_query_to_english(secrets, folder(), "\uAC00"), "\uAC00");
        EXPECT_EQ(warnings(c.warning), before + 1) << c.warning;
    }
}

}  // namespace
}  // namespace vellumora::memory
