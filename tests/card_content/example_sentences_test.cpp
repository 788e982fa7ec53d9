// Example sentences: the prompt, the cleaning of the reply, the guarded store of the background
// way, the generator registered for new cards, and vocab_regen_sentence.

#include "card_content/example_sentences.hpp"

#include <mutex>

#include <gtest/gtest.h>

#include "content_fixture.hpp"
#include "support/wait.hpp"
#include "vocabulary/card_speech.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;
namespace voc = vocabulary;
namespace fs = std::filesystem;

// Records what is voiced and hands back a path under the card's key.
class RecordingSpeech final : public voc::CardSpeech {
  public:
    bool local_voice_available() override { return true; }
    // No file is written; the path is built from the key alone, so c1 gives /cache/c1.wav, which
    // is all the tests compare.
    Result<fs::path> synthesize_card_clip(const std::string& text, const std::string& key,
                                          const voc::EffectiveTts&, bool) override {
        // Guards the list, so clips requested from different threads can be recorded without a
        // race.
        std::scoped_lock guard(lock);
        spoken.push_back(key + ": " + text);
        return fs::path("/cache/" + key + ".wav");
    }
    // Fails on purpose, so a path that ends up on a card can only have come from the local voice
    // above.
    Result<voc::CloudClip> cloud_card_clip(const std::string&, const std::string&,
                                           const std::string&, const std::string&,
                                           const voc::EffectiveTts&, bool) override {
        return fail("unused");
    }
    // Playback reports success without making a sound, which keeps these tests free of any audio
    // device.
    Result<void> play_wav_file(const fs::path&, float) override { return {}; }
    Result<void> speak_with_os_voice(const std::string&, std::uint32_t, float) override {
        return {};
    }
    Result<void> speak_card_fallback(const std::string&, std::uint32_t, float) override {
        return {};
    }
    void raise_stop_flag() override {}
    Result<std::string> cloud_credential(const std::optional<std::string>&) override {
        return fail("unused");
    }
    void record_usage(const std::optional<std::string>&, std::uint64_t) override {}

    std::mutex lock;
    // One entry for each clip in the form "key: text", in the order the clips were asked for.
    std::vector<std::string> spoken;
};

TEST(SentencePrompt, PiecesAndLanguage) {
    // The source spelling differs from the headword only in case, which is enough to bring in the
    // spelling line. The padded sense shows up trimmed in the expected text.
    card_content::SentencePromptInput in{"nasa", "We talked about NASA today.", "ko",
                                         "NASA", "  the space agency  ",        "I like NASA."};
    // The whole prompt is pinned, blank lines and dashes included, so any change of wording must
    // be repeated here. The previous sentence comes last, after the output instructions.
    EXPECT_EQ(card_content::build_sentence_prompt(in),
              "You are generating a short example sentence for a language-learning flashcard.\n\n"
              "Original context (transcribed speech — it may start or end mid-sentence, and may "
              "contain transcription errors):\n\"We talked about NASA today.\"\n\n"
              "Target word: \"nasa\"\n"
              "Spelling used in the source: \"NASA\" — reproduce this capitalization (the headword "
              "is lowercased for storage; the source may be an acronym or a proper noun)\n"
              "Sense this card teaches: the space agency\n"
              "\nTask: Write ONE short, natural-sounding example sentence in Korean that:\n"
              "- Uses the target word, inflected however the sentence needs\n"
              "- Uses it in the SAME sense as the original context. This outranks every rule "
              "below: if the context is too fragmentary to tell, or reads as broken speech, write "
              "a plainly correct sentence for that sense rather than reusing the fragment's "
              "wording\n"
              "- Is a complete, grammatical sentence — never stitch together pieces of the "
              "context\n"
              "- Is shorter and simpler than the original context\n"
              "- Does not directly copy the original sentence\n\n"
              "Wrap the target word, exactly as you wrote it in the sentence, in double square "
              "brackets — for example: She [[delved]] into the archives. Mark it once. If the "
              "target is several words, wrap the whole stretch from its first word to its "
              "last.\n\n"
              "Return only the sentence. No explanation, no quotation marks.\n\n"
              "Previous sentence (choose a different situation, but do NOT change the sense of "
              "the target word):\n\"I like NASA.\"");

    // Same spelling and a blank sense add nothing; an unknown code writes English.
    card_content::SentencePromptInput plain{"run", "ctx", "xx", "run", "   ", std::nullopt};
    // Checked by pieces, since only the missing lines and the fallback language matter for this
    // input.
    const auto text = card_content::build_sentence_prompt(plain);
    EXPECT_EQ(text.find("Spelling used"), std::string::npos);
    EXPECT_EQ(text.find("Sense this card"), std::string::npos);
    EXPECT_EQ(text.find("Previous sentence"), std::string::npos);
    EXPECT_NE(text.find("example sentence in English that:"), std::string::npos);
}

class SentenceTest : public CardContentTest {
  protected:
    void SetUp() override {
        CardContentTest::SetUp();
        video = add_video();
        insert(make_card("c1", video, "delve", "They delve into the past."));
        // A marker value: storing a new sentence clears the cached answer, so "{}" still being
        // there later proves that nothing was stored.
        exec("UPDATE vocab_cards SET cached_answer = '{}' WHERE card_id = 'c1'");
    }
    // A column name cannot be bound as an SQL parameter, so it is pasted into the query; pass
    // literal names only. A NULL column comes back as nullopt.
    std::optional<std::string> column(const std::string& name) {
        return text("SELECT " + name + " FROM vocab_cards WHERE card_id = ?1", "c1");
    }
    std::int64_t video = 0;
};

TEST_F(SentenceTest, RegenStoresTheCleanedSentenceAndAsksAwayFromThePreviousOne) {
    // The outer quotes and the double brackets are stripped from the sentence, and the marked word
    // becomes the target, here "delved" and not the headword "delve".
    replies({"\"She [[delved]] into the archives.\""});
    EXPECT_EQ(answer("vocab_regen_sentence", {{"cardId", "c1"}}),
              R"({"sentence":"She delved into the archives.","target":"delved"})");
    EXPECT_EQ(column("generated_sentence"), "She delved into the archives.");
    EXPECT_EQ(column("generated_target"), "delved");
    EXPECT_EQ(column("audio_path"), std::nullopt) << "no speech service in this host";
    // The "{}" from the setup is gone: the cached answer does not outlive the sentence it was
    // stored beside.
    EXPECT_EQ(column("cached_answer"), std::nullopt);
    // The time is set even though no audio path could be stored.
    EXPECT_TRUE(column("audio_generated_at"));

    auto sent = bodies();
    ASSERT_EQ(sent.size(), 1u);
    // A single user message with no response format, because the reply is read as plain text and
    // not as JSON.
    EXPECT_EQ(sent[0]["messages"].size(), 1u);
    EXPECT_EQ(sent[0]["messages"][0]["role"], "user");
    EXPECT_EQ(sent[0]["max_tokens"], 150);
    EXPECT_FALSE(sent[0].contains("response_format"));
    // The card already has its original sentence, but only an earlier generated one counts as
    // previous.
    EXPECT_EQ(sent[0]["messages"][0]["content"].get<std::string>().find("Previous sentence"),
              std::string::npos);

    // The second time the old sentence is named; a mark that is not in the sentence is dropped.
    replies({"<think>hm</think> He [[delves  deep]] into it. "});
    // The think block is removed and the double space inside the mark shrinks to one in the
    // sentence. The mark still reads "delves  deep" with two spaces, which the cleaned sentence no
    // longer contains, so the target is null.
    EXPECT_EQ(answer("vocab_regen_sentence", {{"cardId", "c1"}}),
              R"({"sentence":"He delves deep into it.","target":null})");
    // Scripting new replies does not clear the recorded requests, so the second call is at index
    // 1.
    sent = bodies();
    EXPECT_NE(sent[1]["messages"][0]["content"].get<std::string>().find(
                  "\n\nPrevious sentence (choose a different situation, but do NOT change the "
                  "sense of the target word):\n\"She delved into the archives.\""),
              std::string::npos);
}

TEST_F(SentenceTest, EmptyRepliesFailAndStoreNothing) {
    // Quotes, blanks and empty brackets are not an empty reply, but cleaning leaves nothing of
    // them. That gives a different error from the reply below, which has no content to begin with.
    replies({"  \"[[ ]]\" "});
    EXPECT_EQ(error("vocab_regen_sentence", {{"cardId", "c1"}}), "LLM returned empty sentence");
    fake.on_chat({FakeLlmProvider::chat_answer("")});
    EXPECT_EQ(error("vocab_regen_sentence", {{"cardId", "c1"}}), "Empty sentence response");
    EXPECT_EQ(column("generated_sentence"), std::nullopt);
}

// With a recording card speech in place of the real one, registered before setup as the
// registry keeps the first.
class SentenceSpeechTest : public SentenceTest {
  protected:
    void before_setup() override { host->app().states().manage<voc::CardSpeech>(speech); }
    // Shared with the host, so the test can read what was spoken through its own pointer.
    std::shared_ptr<RecordingSpeech> speech = std::make_shared<RecordingSpeech>();
};

TEST_F(SentenceSpeechTest, GuardedStoreSkipsACardChangedMeanwhile) {
    // The job carries the card as it was when the work was planned, with no generated sentence
    // yet. The store compares that with the row as it is once the model has answered.
    card_content::CardSentenceJob job{"c1",         "delve",      "They delve into the past.",
                                      "ctx",        std::nullopt, "delve",
                                      std::nullopt, 0.6f};

    // Another generation stored a sentence while this one waited for the model.
    fake.on_chat([this](const RecordedRequest&) {
        // Changing the row inside the handler places the change exactly between the request and
        // the store, so the clash happens on each run without relying on timing.
        exec("UPDATE vocab_cards SET generated_sentence = 'Other.' WHERE card_id = 'c1'");
        return FakeLlmProvider::chat_answer("We [[delve]] deeper.");
    });
    // Losing to another generation counts as success: the result is dropped, and both the other
    // sentence and the cached answer stay untouched.
    ASSERT_TRUE(card_content::generate_card_sentence(host->app(), job));
    EXPECT_EQ(column("generated_sentence"), "Other.");
    EXPECT_EQ(column("cached_answer"), "{}");

    // Unchanged: stored with the speech file the seam made.
    job.prior_generated = "Other.";
    // The job now names "Other.", which is what the row holds, so the same reply that was dropped
    // before is stored.
    replies({"We [[delve]] deeper."});
    ASSERT_TRUE(card_content::generate_card_sentence(host->app(), job));
    EXPECT_EQ(column("generated_sentence"), "We delve deeper.");
    EXPECT_EQ(column("audio_path"), "/cache/c1.wav");
    // Looks at the last clip only, so it does not matter whether the skipped run above voiced one
    // too.
    EXPECT_EQ(speech->spoken.back(), "c1: We delve deeper.");

    // A deleted card is no error.
    exec("DELETE FROM vocab_cards WHERE card_id = 'c1'");
    EXPECT_TRUE(card_content::generate_card_sentence(host->app(), job));
}

TEST_F(SentenceTest, TheRegisteredGeneratorWritesASentenceForANewCard) {
    auto spawner = card_content::make_card_sentence_spawner(host->app());
    // Has to be scripted before the task is spawned, as the task may send its request at once.
    replies({"A [[delve]] here."});
    spawner->spawn_card_sentence_task("c1", "delve", "delve", "They delve into the past.");
    // The task runs on its own after the spawn call returns, so the stored column is the sign that
    // it got through. By then its request has been recorded as well, which the look at the first
    // body below relies on.
    ASSERT_TRUE(wait_until([&] { return column("generated_sentence").has_value(); }));
    EXPECT_EQ(column("generated_sentence"), "A delve here.");
    // The surface form stands as the context of a card made by hand.
    EXPECT_NE(bodies()[0]["messages"][0]["content"].get<std::string>().find(
                  "errors):\n\"delve\"\n\nTarget word: \"delve\"\n"),
              std::string::npos);
}

}  // namespace
}  // namespace vellumora::testing
