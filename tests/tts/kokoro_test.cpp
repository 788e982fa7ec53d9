// The local voice: sentence pieces, phoneme ids, the model files and the voice pack, and real
// syntheses through espeak-ng and ONNX Runtime on small generated models.

#include "tts/kokoro.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "llm/config.hpp"
#include "support/model_files.hpp"
#include "support/temp_home.hpp"
#include "tts/card_speech.hpp"
#include "tts/kokoro_files.hpp"

namespace vellumora::tts {
namespace {

namespace fs = std::filesystem;

TEST(SplitSpeechChunks, CutsAtSentenceEndsFollowedByABlank) {
    // A sentence mark cuts only before a blank, so "3.5" and "two:three" stay whole and "..."
    // stays together. A comma cuts only once the piece is long enough: 59 letters and the comma
    // make 60 characters and are cut, 58 and the comma make 59 and are not. Blank input gives no
    // pieces.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"Wait... what? Yes.", {"Wait...", "what?", "Yes."}},
        {"3.5 percent.", {"3.5 percent."}},
        {"One; two:three.\nFour", {"One;", "two:three.", "Four"}},
        {"short, comma", {"short, comma"}},
        {std::string(59, 'a') + ", rest", {std::string(59, 'a') + ",", "rest"}},
        {std::string(58, 'a') + ", rest", {std::string(58, 'a') + ", rest"}},
        {"  \n ", {}},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(split_speech_chunks(in), want) << in;
}

TEST(KokoroPhonemeIds, LinesBecomeBlanksAndUnknownCharactersVanish) {
    const auto ids = kokoro_phoneme_ids("h\u0259l\u02C8o\u028A\nw\u025C\u02D0ld#");
    // A 0 is set at each end, the line break becomes 16, the id of a blank, and # is dropped. The
    // twelve remaining symbols and two end marks make 14 ids.
    EXPECT_EQ(ids.ids, (std::vector<std::int64_t>{0, 50, 83, 54, 156, 57, 135, 16, 65, 87, 158, 54, 46, 0}));
    EXPECT_TRUE(ids.has_phoneme);
    // Blanks alone still give a non-empty id list, so has_phoneme, not the list's size, tells
    // whether there is anything to speak.
    const auto blank = kokoro_phoneme_ids("\n \n#");
    EXPECT_EQ(blank.ids, (std::vector<std::int64_t>{0, 16, 16, 16, 0}));
    EXPECT_FALSE(blank.has_phoneme);
}

// Gives each test a temporary home with an existing, empty models folder, and selects the ONNX
// Runtime library before any test loads a model.
class KokoroFiles : public vellumora::testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        vellumora::testing::use_test_ort_library();
        models = home() / "models";
        folder = {models};
        fs::create_directories(models);
    }
    void write(const fs::path& p, const std::string& bytes) { vellumora::testing::write_file(p, bytes); }
    fs::path models;
    llm::ModelsFolder folder;
};

TEST_F(KokoroFiles, ModelPathsFollowTheNameOrderAndThePackBesideTheModel) {
    EXPECT_FALSE(kokoro_model_paths(folder));
    write(models / "kokoro.onnx", "x");
    EXPECT_EQ(kokoro_model_paths(folder)->model, models / "kokoro.onnx");
    // A missing pack is no error: the model is found and voices stays empty.
    EXPECT_FALSE(kokoro_model_paths(folder)->voices);
    // Both model names now exist, and kokoro-v1.0.onnx is preferred over kokoro.onnx.
    write(models / "kokoro-v1.0.onnx", "x");
    // The five bytes after the second voice are ignored in the count.
    write(models / "kokoro-voices.bin", std::string(kVoiceBytes * 2 + 5, '\0'));
    const auto files = kokoro_model_paths(folder);
    EXPECT_EQ(files->model, models / "kokoro-v1.0.onnx");
    EXPECT_EQ(files->voices, models / "kokoro-voices.bin");
    EXPECT_EQ(kokoro_voice_count(*files->voices), 2u);
}

TEST_F(KokoroFiles, LoadingPicksTheVoiceAndFailsOnABadModel) {
    write(models / "echo.onnx", testing::style_echo_model());
    testing::write_voice_pack(models / "pack.bin", 3);
    auto model = kokoro_load_model(models / "echo.onnx", models / "pack.bin", 7, {});
    ASSERT_TRUE(model) << model.error().text();
    // Index 7 is cut to 2, and row 0 of voice 2 holds 2 × 1000 + 0.
    EXPECT_EQ(model->style.at(0), 2000.0f);  // voice 7 of 3 is the last one
    // A hundred bytes are less than one voice. Loading still succeeds, with a full 510 × 256 style
    // table filled with 0.01 in place of the pack's values.
    write(models / "small.bin", std::string(100, '\1'));
    auto plain = kokoro_load_model(models / "echo.onnx", models / "small.bin", 0, {});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->style.size(), 510u * 256u);
    EXPECT_EQ(plain->style.at(1234), 0.01f);
    write(models / "junk.onnx", "\x13\x37 not a model at all");
    EXPECT_EQ(kokoro_load_model(models / "junk.onnx", std::nullopt, 0, {}).error().text(), "Failed to load Kokoro model");
    // Unlike a pack that is too short, a pack path that cannot be read makes the load fail.
    EXPECT_EQ(kokoro_load_model(models / "echo.onnx", models / "missing.bin", 0, {}).error().text(), "Read voices.bin");
}

TEST_F(KokoroFiles, SynthesisRunsEspeakAndTheModel) {
    write(models / "small.onnx", testing::small_voice_model());
    auto model = kokoro_load_model(models / "small.onnx", std::nullopt, 0, {});
    ASSERT_TRUE(model) << model.error().text();
    const auto samples = kokoro_synthesize(*model, "Hello world.", 1.0f);
    ASSERT_TRUE(samples) << samples.error().text();
    ASSERT_FALSE(samples->empty());
    // The small model makes 300 samples per token, so any other remainder would mean samples were
    // lost or added on the way.
    EXPECT_EQ(samples->size() % 300, 0u);
    // Holds because the model ends in tanh and the speed is 1.
    for (float s : *samples) ASSERT_LE(std::fabs(s), 1.0f);
    const auto slow = kokoro_synthesize(*model, "Hello world.", 0.5f);
    ASSERT_TRUE(slow);
    // This model uses speed as a plain factor, so half speed gives equally many samples at half
    // the height. That shows the speed given here reaches the model's input.
    ASSERT_EQ(slow->size(), samples->size());
    EXPECT_FLOAT_EQ((*slow)[7], (*samples)[7] * 0.5f);
}

TEST_F(KokoroFiles, TheStyleRowFollowsTheTokenCountUpTo509) {
    write(models / "echo.onnx", testing::style_echo_model());
    testing::write_voice_pack(models / "pack.bin", 2);
    auto model = kokoro_load_model(models / "echo.onnx", models / "pack.bin", 1, {});
    ASSERT_TRUE(model);
    std::string longer;
    // The 60 repeats give far more tokens than the pack has rows. The row is held at the last one,
    // 509, which in voice 1 reads 1000 + 509.
    for (int i = 0; i < 60; ++i) longer += "Remarkable conversation. ";
    const auto long_out = kokoro_synthesize(*model, longer, 1.0f);
    ASSERT_TRUE(long_out) << long_out.error().text();
    EXPECT_EQ(long_out->at(0), 1509.0f);
    const auto short_out = kokoro_synthesize(*model, "a", 1.0f);
    ASSERT_TRUE(short_out);
    // One letter gives only a few tokens, so the row must lie between 3 and 9. The exact number is
    // left open because it depends on the phonemes espeak-ng returns.
    EXPECT_GT(short_out->at(0), 1002.0f);
    EXPECT_LT(short_out->at(0), 1010.0f);
}

TEST_F(KokoroFiles, AnEmptyDataFolderGivesNoPhonemesWithWhatEspeakSaid) {
    const fs::path resources = dir->path() / "res";
    // The data folder exists but has nothing in it, so it is picked over "none", which was never
    // created, and the failure appears only when espeak-ng runs.
    fs::create_directories(resources / "espeak-ng-data");
    const EspeakData empty{pick_resources_dir({dir->path() / "none", resources})};
    ASSERT_EQ(empty.folder, resources);
    write(models / "small.onnx", testing::small_voice_model());
    auto model = kokoro_load_model(models / "small.onnx", std::nullopt, 0, empty);
    // Loading does not notice the empty data; the error comes from the synthesis.
    ASSERT_TRUE(model);
    const auto out = kokoro_synthesize(*model, "Hello", 1.0f);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().text().starts_with(
        "espeak produced no phonemes (empty IPA — check espeak-ng data path) — espeak-ng said: "))
        << out.error().text();
    // The folder belongs to that model alone: one loaded afterwards in the same process with
    // espeak-ng's own data still speaks.
    auto plain = kokoro_load_model(models / "small.onnx", std::nullopt, 0, {});
    ASSERT_TRUE(plain);
    EXPECT_TRUE(kokoro_synthesize(*plain, "Hello", 1.0f));
}

TEST_F(KokoroFiles, CachedClipsAreMadeOnceAndABadModelWritesNothing) {
    write(models / "kokoro.onnx", testing::small_voice_model());
    vocabulary::EffectiveTts tts{"kokoro", 0, 1.0f, 1.0f, std::nullopt};
    const auto first = kokoro_cached_wav(folder, {}, "Hi there.", "card1", tts, false);
    ASSERT_TRUE(first) << first.error().text();
    // The write time is kept because an equal path alone would not show that the second call left
    // the file untouched.
    const auto made = fs::last_write_time(*first);
    // A plain WAV header takes 44 bytes, so a larger file holds samples.
    EXPECT_GT(fs::file_size(*first), 44u);
    const auto again = kokoro_cached_wav(folder, {}, "Hi there.", "card1", tts, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(fs::last_write_time(*again), made);

    // The engine is checked before any clip is made, so cloud settings are refused here instead of
    // being spoken by the local voice.
    tts.engine = "cartesia";
    EXPECT_EQ(kokoro_cached_wav(folder, {}, "Hi", "card1", tts, false).error().text(),
              "card clips for the cartesia engine are not written by the local synthesizer");
    tts.engine = "kokoro";
    // The text has to be new: the clip for "Hi there." is already cached, while this one needs the
    // model, which is now unreadable.
    write(models / "kokoro.onnx", "random bytes, not a model");
    EXPECT_EQ(kokoro_cached_wav(folder, {}, "Other text.", "card1", tts, false).error().text(),
              "Kokoro init: Failed to load Kokoro model");
    EXPECT_TRUE(fs::exists(*first));
    // Still one file: neither refused call left a clip or a partial file in the cache folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(tts_cache_dir())) ++files;
    EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace vellumora::tts
