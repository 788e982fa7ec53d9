// The engine report and the chosen local voice, against real model folders and espeak-ng.

#include "tts/engines.hpp"

#include <gtest/gtest.h>

#include "llm/config.hpp"
#include "support/temp_home.hpp"
#include "tts/kokoro.hpp"

namespace vellumora::tts {
namespace {

namespace fs = std::filesystem;
using vellumora::testing::read_file;
using vellumora::testing::write_file;

// Gives each test its own home folder and unsets CARTESIA_API_KEY, so a key in the developer's
// environment cannot change the report. A test that needs a key sets one over it.
class Engines : public vellumora::testing::TempHomeTest {
  protected:
    void SetUp() override {
        // The base set-up has to run first, because the models path is built from home().
        TempHomeTest::SetUp();
        models = home() / "models";
        folder = {models};
    }
    // The model file holds just the word "model", which is enough for the report because it does
    // not load the file. The pack's size alone sets the voice count. Calling this again overwrites
    // both files.
    void install(std::uint64_t pack_bytes) {
        fs::create_directories(models);
        write_file(models / "kokoro-v1.0.onnx", "model");
        write_file(models / "kokoro-voices.bin", std::string(pack_bytes, '\0'));
    }
    fs::path models;
    llm::ModelsFolder folder;
    vellumora::testing::ScopedEnv no_key{"CARTESIA_API_KEY", std::nullopt};
};

TEST_F(Engines, ReportWithoutAModel) {
    const Json s = tts_engine_status(folder);
    EXPECT_EQ(s["kokoroVoices"], Json::array());
    EXPECT_EQ(s["voices"], Json::array());
    // Without a model the voice list is empty, yet the count reads 10.
    EXPECT_EQ(s["voiceCount"], 10);
    EXPECT_EQ(s["kokoro"], false);
    EXPECT_EQ(s["kokoroModel"], false);
    // Needs espeak-ng to be found on the machine that runs the tests.
    EXPECT_EQ(s["espeak"], true);
    EXPECT_EQ(s["cartesiaHasKey"], false);
    EXPECT_EQ(s["ttsModels"][0].dump(),
              R"j({"available":false,"hint":"~/models/kokoro-v1.0.onnx + espeak-ng 필요","id":"kokoro","label":"Kokoro-82M (ONNX)"})j");
    EXPECT_EQ(s["ttsModels"][2]["hint"], "Settings에서 API Key 입력 필요");
    EXPECT_EQ(s["cartesiaVoices"].size(), 10u);
    EXPECT_EQ(s["cartesiaVoices"][9].dump(), R"({"id":"26403c37-80c1-4a1a-8692-540551ca2ae5","label":"Marian"})");
    EXPECT_EQ(s["say"], false);
}

TEST_F(Engines, ReportWithAModelAndAPack) {
    install(kVoiceBytes * 3);
    vellumora::testing::ScopedEnv key("CARTESIA_API_KEY", "k");
    const Json s = tts_engine_status(folder);
    // The list of names stays at 11 whatever the pack holds; voiceCount is what follows the pack,
    // three voices' worth of bytes giving 3.
    EXPECT_EQ(s["kokoroVoices"].size(), 11u);
    EXPECT_EQ(s["kokoroVoices"][10].dump(), R"j({"id":"bm_lewis","index":10,"label":"Lewis (British M)"})j");
    EXPECT_EQ(s["voices"], s["kokoroVoices"]);
    EXPECT_EQ(s["voiceCount"], 3);
    EXPECT_EQ(s["kokoro"], true);
    EXPECT_EQ(s["ttsModels"][0]["hint"], "");
    EXPECT_EQ(s["ttsModels"][2]["hint"], "");
    EXPECT_EQ(s["cartesiaHasKey"], true);
    // One byte short of a single voice counts as none, since only whole voices are counted.
    install(kVoiceBytes - 1);
    EXPECT_EQ(tts_engine_status(folder)["voiceCount"], 0);
    EXPECT_EQ(tts_engine_status(folder)["kokoroVoices"].size(), 11u);
}

TEST_F(Engines, TheActiveVoiceStaysWithinThePack) {
    // With no pack the wanted 7 is stored as 0, and the call still succeeds.
    EXPECT_TRUE(set_active_voice(folder, 7));
    EXPECT_EQ(read_file(selected_voice_path()), "0");
    EXPECT_EQ(get_active_voice(folder), 0u);
    install(kVoiceBytes * 3);
    // The limit is applied before saving: of three voices the last index is 2, so 9 is written as
    // 2.
    EXPECT_TRUE(set_active_voice(folder, 9));
    EXPECT_EQ(read_file(selected_voice_path()), "2");
    EXPECT_TRUE(set_active_voice(folder, 1));
    EXPECT_EQ(get_active_voice(folder), 1u);
    install(kVoiceBytes * 5);
    // Reading applies the limit again, as the file may be older than the pack: with five voices
    // "99" becomes 4. Blanks around the number and a leading plus are accepted. Text that is no
    // number, a negative one, or one too large for 64 bits gives 0, not the last voice.
    const std::pair<std::string, std::uint64_t> stored[] = {
        {" 4\n", 4}, {"+4", 4}, {"-4", 0}, {"4a", 0}, {"", 0}, {"+", 0}, {"99", 4}, {"99999999999999999999999", 0}};
    for (const auto& [text, want] : stored) {
        write_file(selected_voice_path(), text);
        EXPECT_EQ(get_active_voice(folder), want) << text;
    }
}

TEST_F(Engines, SavingTheVoiceReportsTheFileSystemError) {
    fs::create_directories(selected_voice_path());  // a folder where the file should go
    const auto saved = set_active_voice(folder, 1);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().text().starts_with("Save voice: ")) << saved.error().text();
}

}  // namespace
}  // namespace vellumora::tts
