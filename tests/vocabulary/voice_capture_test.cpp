// The card voice capture on a scripted microphone and recogniser: the wait for speech, the
// speech filter, the language, the transcript rules; and the real Silero model on silence.

#include "vocabulary/voice_capture.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "support/model_files.hpp"
#include "vocabulary/fixture.hpp"

namespace vellumora::vocabulary {
namespace {

namespace fs = std::filesystem;

// Drives capture_card_voice with a scripted microphone, speech detector and recogniser, so its
// rules can be checked without a device or a speech model. The fixture builds a context around its
// three members; a test changes a member, makes the call and then reads back what the recogniser
// was given. The last two tests go below that level: one cuts samples by segment times, the other
// loads the real detector model.
class ScriptedCapture final : public UtteranceCapture {
  public:
    // When false, capture_utterance returns only after the caller sets the stop flag.
    bool speaks = true;
    // One second at 16 kHz, so a time in seconds times 16000 gives the sample index.
    std::vector<float> samples = std::vector<float>(16000, 0.1f);
    Result<std::vector<float>> capture_utterance(const CaptureRequest& r) override {
        silence_frames = r.silence_frames;
        if (speaks) {
            r.speech_started->store(true);
            return samples;
        }
        // A learner who never speaks: the capture runs until it is stopped.
        while (!r.stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // This text does not reach the user: a silent learner is reported as "No speech detected".
        return fail("Aborted");
    }
    std::uint32_t silence_frames = 0;
};

class ScriptedRecognizer final : public SpeechRecognizer {
  public:
    // The padding shows that the transcript is trimmed.
    std::string reply = " hola ";
    std::string lang;
    std::size_t heard = 0;
    Result<fs::path> find_model(const std::string& l) override {
        // Refusing one language lets a test tell from the error alone which language was asked
        // for.
        if (l == "ko") return fail("multilingual-model-missing: no multilingual Whisper model");
        return fs::path("/models/" + l + ".bin");
    }
    Result<std::string> transcribe(const fs::path&, std::span<const float> s,
                                   const std::string& l) override {
        lang = l;
        heard = s.size();
        return reply;
    }
};

class ScriptedVad final : public VoiceActivity {
  public:
    // Covers samples 4000 to 8000 of the one-second recording.
    std::vector<SpeechSegment> found{{0.25f, 0.5f}};
    Result<std::vector<SpeechSegment>> segments(const fs::path&, std::span<const float>) override {
        return found;
    }
};

class VoiceCaptureTest : public testing::CardStoreTest {
  protected:
    // The detector's model path lies in the test's own directory, where no file exists until a
    // test writes one.
    VoiceCaptureContext ctx() {
        return {pool,
                capture,
                vad,
                recognizer,
                [](std::function<void()> job) -> Result<void> {
                    // Runs inline, so the job is finished before the caller goes on.
                    job();
                    return {};
                },
                dir.path() / "silero_vad.onnx",
                std::chrono::milliseconds(50)};
    }
    // Folds both outcomes into one string; the "ok: " prefix makes an unexpected success show its
    // transcript in the failed comparison.
    std::string error(std::string_view card) {
        auto r = capture_card_voice(ctx(), card);
        return r ? "ok: " + r->transcript : r.error().text();
    }
    ScriptedCapture capture;
    ScriptedRecognizer recognizer;
    ScriptedVad vad;
};

TEST_F(VoiceCaptureTest, TranscribesInTheCardsLanguageWithoutFilterWhenTheModelIsMissing) {
    card("c", add_video("Film", "es"));
    // With the card's own language cleared, "es" can come only from its video.
    sql("UPDATE vocab_cards SET lang = NULL, lang_source = NULL");
    auto r = capture_card_voice(ctx(), "c");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->transcript, "hola");
    EXPECT_FALSE(r->vad_applied);
    EXPECT_EQ(recognizer.lang, "es");
    EXPECT_EQ(recognizer.heard, 16000u);
    EXPECT_EQ(capture.silence_frames, kCaptureSilenceFrames);

    // An unknown card is heard in the target language.
    sql("INSERT INTO app_settings (key, value) VALUES ('target_language', 'ko')");
    EXPECT_EQ(error("nope"), "multilingual-model-missing: no multilingual Whisper model");
}

TEST_F(VoiceCaptureTest, FiltersToSpeechWhenTheModelIsThere) {
    // The content is irrelevant, as the scripted detector never opens the file; its presence alone
    // turns the filter on.
    testing::write_file(dir.path() / "silero_vad.onnx", "model");
    auto r = capture_card_voice(ctx(), "nope");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(r->vad_applied);
    EXPECT_EQ(recognizer.heard, 4000u);  // 0.25 s to 0.5 s
    vad.found.clear();
    EXPECT_EQ(error("nope"), "No speech detected");
}

TEST_F(VoiceCaptureTest, SilenceAndEmptyTranscripts) {
    capture.speaks = false;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(error("nope"), "No speech detected");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    capture.speaks = true;
    recognizer.reply = " \n ";
    // A transcript that is blank once trimmed has its own message, distinct from the one for
    // silence.
    EXPECT_EQ(error("nope"), "음성이 감지되지 않았습니다.");
}

TEST(SpeechSamples, SegmentsAreCutAndJoinedInOrder) {
    std::vector<float> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
    // The second segment ends before it starts; the third runs past the end of the recording.
    auto out = speech_samples(samples, {{0.0f, 0.125f}, {0.5f, 0.25f}, {0.75f, 2.0f}});
    // The segments give samples 0 to 2000, nothing, and 12000 to 16000 after clamping. Each sample
    // holds its own index, so the values below show where it was cut from.
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 2000u + 4000u);
    EXPECT_EQ((*out)[2000], 12000.0f);
    EXPECT_EQ(out->back(), 15999.0f);
    EXPECT_EQ(speech_samples(samples, {}).error().text(), "No speech detected");
}

TEST(SileroVoiceActivityModel, SilenceHasNoSpeechAndAMissingModelFailsToLoad) {
    testing::use_test_ort_library();
    SileroVoiceActivity vad;
    const std::vector<float> silence(16000 * 2, 0.0f);
    EXPECT_EQ(isolate_speech(vad, testing::test_silero_model(), silence).error().text(),
              "No speech detected");
    auto missing = vad.segments("/nowhere/silero_vad.onnx", silence);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().text().starts_with("VAD init: ")) << missing.error().text();
}

}  // namespace
}  // namespace vellumora::vocabulary
