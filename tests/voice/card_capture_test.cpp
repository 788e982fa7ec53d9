// A card's spoken answer through the program's own parts: the scripted microphone speaks a tone,
// the voice area's capture cuts the utterance by the end-of-turn rules, and the speech area's
// recogniser (here the scripted engine) hears it.

#include <gtest/gtest.h>

#include "llm/config.hpp"
#include "platform/headless/scripted_audio_input.hpp"
#include "speech/generation_fixture.hpp"

namespace vellumora::testing {
namespace {

class CardVoiceCapture : public SpeechHostTest {
  protected:
    void SetUp() override {
        microphone = humming_microphone();
        SpeechHostTest::SetUp();
        engine->runs = {FakeRunScript{{{" Boats float.", 0, 100}}}};
    }
    int streams() { return std::static_pointer_cast<platform::ScriptedAudioInput>(microphone)->streams_built(); }
};

TEST_F(CardVoiceCapture, TheUtteranceIsHeardAndTranscribed) {
    add_model("ggml-base.en.bin");
    const auto heard = ok("vocab_capture_voice", {{"cardId", "no-such-card"}});
    EXPECT_EQ(heard["transcript"], "Boats float.");
    EXPECT_EQ(heard["vadApplied"], false) << "no voice-activity model is installed here";
    EXPECT_EQ(streams(), 1);
    ASSERT_EQ(engine->calls().size(), 1u);
    EXPECT_GE(engine->calls()[0].samples, 16000u) << "the whole second of speech reaches the recogniser";
}

TEST_F(CardVoiceCapture, WithoutAModelTheRecognisersTextIsTheAnswer) {
    EXPECT_EQ(error("vocab_capture_voice", {{"cardId", "c"}}), "No Whisper model found");
}

}  // namespace
}  // namespace vellumora::testing
