// Card speech on a recording speech engine: which source a card is heard from, the fallbacks,
// examples, selections with their "hear-word" events and the stop.

#include "vocabulary/hear.hpp"

#include <filesystem>
#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vocabulary/answer_records.hpp"
#include "vocabulary/card_media.hpp"
#include "vocabulary/card_tts_spec.hpp"
#include "vocabulary/fixture.hpp"

namespace vellumora::vocabulary {
namespace {

namespace fs = std::filesystem;

// Records every request; synthesis answers a clip path or the scripted failure.
class RecordingSpeech final : public CardSpeech {
  public:
    // Answers whether a local voice exists; it matters when the settings name no engine.
    bool local = false;
    // While one of these errors is set, each matching call fails with that text; a test resets it
    // to let calls succeed again.
    std::optional<std::string> synth_error;
    std::optional<std::string> cloud_error;
    std::optional<std::string> credential_error;
    // Runs while a clip is being "played", which lets a test act in the middle of playback.
    std::function<void()> on_play;
    fs::path clip_dir;
    // One line per request in the order made, so tests can check which source was tried first and
    // what followed.
    std::vector<std::string> calls;

    bool local_voice_available() override { return local; }
    Result<fs::path> synthesize_card_clip(const std::string& text, const std::string& key,
                                          const EffectiveTts& tts, bool regen) override {
        // Logged before the scripted failure, so a refused attempt still shows up in the calls.
        log(fmt::format("local {} {} {} regen={}", tts.engine, key, text, regen));
        if (synth_error) return fail(*synth_error);
        return clip(key);
    }
    Result<CloudClip> cloud_card_clip(const std::string& text, const std::string& credential,
                                      const std::string& key, const std::string& lang,
                                      const EffectiveTts&, bool regen) override {
        log(fmt::format("cloud {} {} {} {} regen={}", credential, key, lang, text, regen));
        if (cloud_error) return fail(*cloud_error);
        // The character count is the byte length of the text, and this is the number that later
        // appears as usage.
        return CloudClip{clip(key), text.size()};
    }
    Result<void> play_wav_file(const fs::path& wav, float gain) override {
        log(fmt::format("play {} {}", wav.filename().string(), gain));
        // Runs after log() has released its lock. The hook may raise the stop flag, which logs
        // again; with the plain mutex still held, that would lock up.
        if (on_play) on_play();
        return {};
    }
    Result<void> speak_with_os_voice(const std::string& text, std::uint32_t voice,
                                     float speed) override {
        log(fmt::format("say {} {} {}", text, voice, speed));
        return {};
    }
    Result<void> speak_card_fallback(const std::string& text, std::uint32_t, float) override {
        log("fallback " + text);
        return {};
    }
    void raise_stop_flag() override { log("stop"); }
    // Leaves no line in the calls, so a test sees a credential problem only through the returned
    // error.
    Result<std::string> cloud_credential(const std::optional<std::string>& token) override {
        if (credential_error) return fail(*credential_error);
        return "cred:" + token.value_or("none");
    }
    void record_usage(const std::optional<std::string>&, std::uint64_t chars) override {
        log(fmt::format("usage {}", chars));
    }

  private:
    void log(std::string s) {
        std::scoped_lock g(lock);
        calls.push_back(std::move(s));
    }
    // Writes a real, non-empty file, because an empty clip is treated as no clip and would be
    // synthesised again.
    fs::path clip(const std::string& key) {
        const fs::path p = clip_dir / (key + ".wav");
        testing::write_file(p, "RIFF");
        return p;
    }
    std::mutex lock;
};

class HearTest : public testing::CardStoreTest {
  protected:
    void SetUp() override {
        CardStoreTest::SetUp();
        // Both variables must point into the temporary directory before settings or recordings are
        // written, or the tests would touch the user's own files.
        home = std::make_unique<testing::ScopedEnv>("HOME", (dir.path() / "home").string());
        data =
            std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", (dir.path() / "data").string());
        speech.clip_dir = dir.path();
        video = add_video();
        card("c", video, "run");
    }
    // Runs each job at once on the calling thread, so every effect is there when the play call
    // returns. Word events and pauses are recorded, and no time is spent waiting.
    HearContext ctx() {
        return {pool, speech,
                [](std::function<void()> job) -> Result<void> {
                    job();
                    return {};
                },
                [this](const HearWord& w) { events.push_back(w.index); },
                [this](std::chrono::milliseconds d) { pauses.push_back(d); }};
    }
    void settings(const std::string& json) { testing::write_file(card_tts_spec_path(), json); }
    void set(const std::string& assignments) {
        sql("UPDATE vocab_cards SET " + assignments + " WHERE card_id = 'c'");
    }
    // Has no WHERE clause, which works only because SetUp creates the single card "c".
    std::string field(const std::string& column) {
        return text("SELECT COALESCE(" + column + ", 'NULL') FROM vocab_cards").value_or("");
    }

    std::unique_ptr<testing::ScopedEnv> home, data;
    RecordingSpeech speech;
    std::vector<std::uint64_t> events;
    std::vector<std::chrono::milliseconds> pauses;
    std::int64_t video = 0;
};

TEST_F(HearTest, FrontPlaysAKeptClipElseSynthesisesAndKeepsTheNewClip) {
    settings(R"({"engine":"kokoro","voice_index":1,"speed":1.5,"volume":0.5})");
    set("generated_sentence = 'Run fast.'");
    // The generated sentence is spoken in place of the card's own, and the volume of 0.5 arrives
    // as the gain of the playback.
    ASSERT_TRUE(play_card_front(ctx(), "c", std::nullopt, false));
    EXPECT_EQ(speech.calls,
              (std::vector<std::string>{"local kokoro c Run fast. regen=false", "play c.wav 0.5"}));
    EXPECT_EQ(field("audio_path"), (dir.path() / "c.wav").string());

    speech.calls.clear();
    // The stored path now leads to a usable file, so nothing is synthesised.
    ASSERT_TRUE(play_card_front(ctx(), "c", std::nullopt, false));
    EXPECT_EQ(speech.calls, std::vector<std::string>{"play c.wav 0.5"});

    // An empty kept clip, or regeneration, synthesise again.
    testing::write_file(dir.path() / "c.wav", "");
    speech.calls.clear();
    ASSERT_TRUE(play_card_front(ctx(), "c", std::nullopt, false));
    EXPECT_EQ(speech.calls.front(), "local kokoro c Run fast. regen=false");
    speech.calls.clear();
    // The clip was just written afresh and is not empty; only the regenerate flag forces another
    // synthesis.
    ASSERT_TRUE(play_card_front(ctx(), "c", std::nullopt, true));
    EXPECT_EQ(speech.calls.front(), "local kokoro c Run fast. regen=true");

    settings(R"({"engine":"say","voice_index":2,"speed":1})");
    speech.calls.clear();
    // The "say" engine speaks directly and makes no clip: no synthesis and no file playback are
    // logged, even with regeneration asked for.
    ASSERT_TRUE(play_card_front(ctx(), "c", std::nullopt, true));
    EXPECT_EQ(speech.calls, std::vector<std::string>{"say Run fast. 2 1"});
}

TEST_F(HearTest, EngineChoiceAndFallbacks) {
    // No settings file, no local voice: the engine is "none", the synthesis fails, the fallback
    // speaks the card's sentence.
    speech.synth_error = "Kokoro model not found";
    ASSERT_TRUE(play_card_front(ctx(), "c", std::nullopt, false));
    EXPECT_EQ(speech.calls.front(), "local none c A run here. regen=false");
    EXPECT_EQ(speech.calls.back(), "fallback A run here.");
    // A failed synthesis stores no path, so the next play tries again.
    EXPECT_EQ(field("audio_path"), "NULL");

    settings(R"({"engine":"cartesia","voice_index":0,"speed":1})");
    speech.cloud_error = "Cartesia API 500: down";
    set("lang = 'es'");
    // For a Spanish card the fallback voice is not used; the caller gets an error naming the
    // language and the cause.
    auto es = play_card_front(ctx(), "c", std::string("tok"), false);
    ASSERT_FALSE(es);
    EXPECT_EQ(es.error().text(),
              "card-tts-cloud-failed: the Tavrel voice could not speak this es card (Cartesia API "
              "500: down)");
    set("lang = 'en'");
    speech.calls.clear();
    // The same cloud failure on an English card ends in the fallback and counts as success.
    ASSERT_TRUE(play_card_front(ctx(), "c", std::string("tok"), false));
    EXPECT_EQ(speech.calls, (std::vector<std::string>{"cloud cred:tok c en A run here. regen=false",
                                                      "fallback A run here."}));

    // A credential failure is final, in any language.
    speech.credential_error = "Cartesia auth not set";
    // The card is English here, so the fallback would have been open to it; a missing credential
    // must still reach the caller.
    auto denied = play_card_front(ctx(), "c", std::nullopt, false);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().text(), "Cartesia auth not set");

    // Usage is reported only when the service was asked.
    speech.credential_error.reset();
    speech.cloud_error.reset();
    speech.calls.clear();
    ASSERT_TRUE(play_card_front(ctx(), "c", std::nullopt, true));
    // Usage comes right after the cloud call, and 11 is the length of "A run here.".
    EXPECT_EQ(speech.calls[1], "usage 11");
}

TEST_F(HearTest, Examples) {
    // Folds success and failure into one string, so each case below is a single comparison.
    const auto error = [&](std::uint64_t index) {
        auto r = play_example_tts(ctx(), "c", index, std::nullopt);
        return r ? std::string("ok") : r.error().text();
    };
    EXPECT_EQ(error(0), "card has no generated answer yet");
    set("cached_answer = '{'");
    // Only the prefix is checked, since the rest depends on the parser's message.
    EXPECT_TRUE(error(0).starts_with("cached answer is unreadable: ")) << error(0);
    LlmAnswer a{"d", "c", {"  ", "One run.", "Two runs."}, {}, std::nullopt, "s"};
    set("cached_answer = '" + *llm_answer_to_json(a) + "'");
    // Index 0 exists but holds only blanks, which counts as missing just like index 3, one past
    // the end. Blank entries keep their place, so "Two runs." stays at index 2.
    EXPECT_EQ(error(0), "card has no example sentence at index 0");
    EXPECT_EQ(error(3), "card has no example sentence at index 3");
    settings(R"({"engine":"kokoro","voice_index":0,"speed":1})");
    EXPECT_EQ(error(2), "ok");
    EXPECT_EQ(speech.calls.front(), "local kokoro c-ex2 Two runs. regen=false");
    EXPECT_EQ(field("audio_path"), "NULL");  // nothing is stored for examples
}

TEST_F(HearTest, SelectionsSpeakWordByWordUntilStopped) {
    settings(R"({"engine":"kokoro","voice_index":0,"speed":1})");
    set("sentence = 'Hello, world! Don’t stop—believing!'");
    // Matching against the sentence ignores case and repeated spaces.
    ASSERT_TRUE(play_selection_tts(ctx(), "c", "Hello,   WORLD", std::nullopt));
    EXPECT_EQ(events, (std::vector<std::uint64_t>{0, 1}));
    // Two words give one pause: it falls between them and not after the last.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{kWordPause});
    // The clip key is built from the language and the bare word, without the comma, so the same
    // word can be recognised in another card of that language.
    EXPECT_EQ(speech.calls[0],
              "local kokoro " + word_clip_key("en", "Hello") + " Hello regen=false");

    // The curly apostrophe becomes a straight one and the outer "!" is dropped, while the dash
    // inside keeps its two halves together as one word.
    EXPECT_EQ(selection_words("Don’t stop—believing!"),
              (std::vector<std::string>{"Don't", "stop—believing"}));
    EXPECT_EQ(play_selection_tts(ctx(), "c", "planet", std::nullopt).error().text(),
              "selection is not in this card's sentence");
    // "!" does occur in the sentence and passes that check; it fails later because no word is left
    // once punctuation is removed.
    EXPECT_EQ(play_selection_tts(ctx(), "c", "!", std::nullopt).error().text(), "nothing to speak");
    // 200 characters is the longest selection accepted; 201 is refused although the sentence
    // contains it.
    EXPECT_FALSE(selection_in_sentence(std::string(201, 'a'), std::string(300, 'a')));
    EXPECT_TRUE(selection_in_sentence(std::string(200, 'a'), std::string(300, 'a')));

    // A stop while the first word plays: no further word is announced.
    events.clear();
    // Raises the stop from inside the playback of "Hello". Since "stop" is also the last call
    // logged, "world" is neither synthesised nor played.
    speech.on_play = [this] { stop_card_tts(&speech); };
    ASSERT_TRUE(play_selection_tts(ctx(), "c", "Hello, world", std::nullopt));
    EXPECT_EQ(events, std::vector<std::uint64_t>{0});
    EXPECT_EQ(speech.calls.back(), "stop");
}

TEST_F(HearTest, RecordedPronunciation) {
    EXPECT_EQ(play_word_tts(ctx(), "c", "US").error().text(), "unknown accent: US");
    EXPECT_EQ(play_word_tts(ctx(), "nope", "us").error().text(), "Query returned no rows");
    // The recording has to exist in the media store, as playback looks for the file and not just
    // the column. 'gone.wav' has no file behind it.
    const std::string name = *store_card_wav("RIFF....");
    set("audio_us_file = '" + name + "', audio_uk_file = 'gone.wav'");
    ASSERT_TRUE(play_word_tts(ctx(), "c", "us"));
    EXPECT_EQ(speech.calls, std::vector<std::string>{"play " + name + " 1"});
    EXPECT_EQ(play_word_tts(ctx(), "c", "uk").error().text(),
              "no recording for the uk pronunciation");
    // The name of a lost recording is cleared from the card, and the second call, now with an
    // empty column, gives the same error.
    EXPECT_EQ(field("audio_uk_file"), "NULL");
    EXPECT_EQ(play_word_tts(ctx(), "c", "uk").error().text(),
              "no recording for the uk pronunciation");
}

TEST(HearKeys, ClipKeysAndEngineResolution) {
    EXPECT_EQ(example_clip_key("vc_1", 2), "vc_1-ex2");
    EXPECT_TRUE(word_clip_key("en", "run").starts_with("wd_"));
    // The length is fixed: 3 characters of "wd_" and 16 more.
    EXPECT_EQ(word_clip_key("en", "run").size(), 19u);
    // The language is part of the key, so words spelled alike in two languages do not share a
    // clip.
    EXPECT_NE(word_clip_key("en", "run"), word_clip_key("es", "run"));
    CardTtsSpec spec;
    // With no engine in the settings the two flags decide: the first leads to "kokoro", the second
    // to "say", neither to "none".
    EXPECT_EQ(parse_tts_engine(spec, false, false).engine, "none");
    EXPECT_EQ(parse_tts_engine(spec, true, false).engine, "kokoro");
    EXPECT_EQ(parse_tts_engine(spec, false, true).engine, "say");
    spec.engine = "cartesia";
    // An engine named in the settings is kept even when both flags are false.
    EXPECT_EQ(parse_tts_engine(spec, false, false).engine, "cartesia");
}

}  // namespace
}  // namespace vellumora::vocabulary
