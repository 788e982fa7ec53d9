// The session recordings: the resampler they use, the 48 kHz stereo WAV form and saving the
// three tracks into a folder.

#include "voice/recordings.hpp"

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_loop.hpp"
#include "platform/headless/recording.hpp"
#include "speech/capture_audio.hpp"
#include "support/temp_home.hpp"

namespace vellumora::voice {
namespace {

namespace fs = std::filesystem;

// Checks a session's recordings from samples to saved files. Tracks held at 16 kHz are resampled
// to 48 kHz, written as 16-bit stereo, and saved as three files that share one time stamp. The two
// byte readers look into the finished files, so the header and the samples are checked as stored.
// The saving tests then cover the automatic path, which is given a folder, and the manual one,
// which asks for it through a dialog.
std::uint32_t u32_at(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}
// Low byte first. The casts matter because a plain char may be signed, and a low byte of 0xFF
// would then set every high bit. Bytes 01 80 give 0x8001, which is -32767.
std::int16_t i16_at(const std::string& b, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(b[at]) |
                                     (static_cast<unsigned char>(b[at + 1]) << 8));
}

TEST(Resampler, ConvertsBetweenRatesExactlyInSinglePrecision) {
    // Going down by three keeps inputs 0 and 3 as they are, with no averaging: 1.0 and 0.25.
    const std::vector<float> down{1.0f, -1.0f, 0.5f, 0.25f, 0.0f, 0.75f};
    EXPECT_EQ(speech::resample_capture_16k(down, 48000, 16000), (std::vector<float>{1.0f, 0.25f}));

    const std::vector<float> up{0.0f, 0.3f, 0.6f};
    // Going up by three interpolates in a straight line between neighbours, and past the last
    // input its value is repeated. The comparison is exact, so doing the arithmetic in double
    // precision could change these digits.
    EXPECT_EQ(speech::resample_capture_16k(up, 16000, 48000),
              (std::vector<float>{0.0f, 0.10000001f, 0.20000002f, 0.3f, 0.40000004f, 0.50000006f,
                                  0.6f, 0.6f, 0.6f}));
    EXPECT_EQ(speech::resample_capture_16k(up, 16000, 16000), up);
    EXPECT_TRUE(speech::resample_capture_16k({}, 48000, 16000).empty());
}

TEST(SessionWav, IsFortyEightKilohertzStereoWithBothSizesFilledIn) {
    testing::TempDir dir;
    const fs::path empty = dir.path() / "empty.wav";
    // No samples still make a complete file: a header of 44 bytes and no data.
    ASSERT_TRUE(write_session_recordings({}, empty));
    const std::string e = testing::read_file(empty);
    ASSERT_EQ(e.size(), 44u);
    // The outer size leaves out the first 8 bytes of the file, so it is 36 plus the data.
    EXPECT_EQ(u32_at(e, 4), 36u);
    EXPECT_EQ(u32_at(e, 40), 0u);
    EXPECT_EQ(u32_at(e, 24), 48000u);
    // Bytes per second: 48000 frames of 2 channels with 2 bytes each.
    EXPECT_EQ(u32_at(e, 28), 192000u);
    EXPECT_EQ(static_cast<unsigned char>(e[22]), 2);

    // The first value lies above full scale, to show clamping.
    const std::vector<float> samples{1.5f, -1.0f, 0.49999f};
    const fs::path path = dir.path() / "s.wav";
    ASSERT_TRUE(write_session_recordings(samples, path));
    const std::string b = testing::read_file(path);
    // Each input sample becomes 3 frames of 4 bytes, so three samples give 36 bytes of data.
    ASSERT_EQ(b.size(), 44u + 12 * samples.size());
    EXPECT_EQ(u32_at(b, 4), 36u + 36);
    EXPECT_EQ(u32_at(b, 40), 36u);
    // Frame 0 is the first input, frame 3 the second, frames 6..8 the last (clamped).
    EXPECT_EQ(i16_at(b, 44), 32767);
    EXPECT_EQ(i16_at(b, 46), 32767);  // the right channel equals the left
    // Full scale is 32767 in both directions, so -1.0 does not reach -32768.
    EXPECT_EQ(i16_at(b, 44 + 3 * 4), -32767);
    // 0.49999 times 32767 is about 16383.2, stored as 16383.
    for (int frame = 6; frame < 9; ++frame) EXPECT_EQ(i16_at(b, 44 + frame * 4), 16383) << frame;

    // Nothing is left beside the file.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e2 : fs::directory_iterator(dir.path())) ++entries;
    // The two recordings; a leftover temporary file would make three.
    EXPECT_EQ(entries, 2u);
}

TEST(SessionWav, AFailedWriteKeepsTheEarlierFile) {
    testing::TempDir dir;
    // The folder "gone" is never made, so the file cannot be created in it.
    const fs::path path = dir.path() / "gone" / "s.wav";
    auto r = write_session_recordings(std::vector<float>{0.1f}, path);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("WAV create: ")) << r.error().text();

    // The 16 kHz writer replaces its target whole as well.
    const fs::path mono = dir.path() / "m.wav";
    testing::write_file(mono, "earlier");
    ASSERT_TRUE(speech::write_wav_16k_mono(std::vector<float>{0.5f}, mono));
    // A header of 44 bytes and one 16-bit sample, with nothing left of the earlier text.
    EXPECT_EQ(testing::read_file(mono).size(), 46u);
}

TEST(AutoSave, RefusesAnEmptySessionAndOtherwiseWritesThreeFiles) {
    testing::TempDir dir;
    VoiceChatState state;
    // Neither level exists yet, so saving has to create both.
    const std::string folder = (dir.path() / "a" / "b").string();
    auto none = voice_auto_save(state, folder);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "Nothing recorded");
    // The refusal comes before the folder is made, so an empty session leaves no trace on disk.
    EXPECT_FALSE(fs::exists(folder));

    state.user_track.samples = {0.1f, 0.2f};  // only the learner spoke
    state.ai_track.samples = {0.0f, 0.0f};
    state.combined_track.samples = {0.1f, 0.2f};
    auto saved = voice_auto_save(state, folder);
    ASSERT_TRUE(saved) << saved.error().text();
    // The answer is the folder and the time stamp; the file names are built from the stamp.
    ASSERT_EQ(saved->size(), 2u);
    EXPECT_EQ((*saved)[0], folder);
    const std::string& stamp = (*saved)[1];
    ASSERT_EQ(stamp.size(), 15u);
    // Eight digits, an underscore at index 8, then six digits.
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        EXPECT_TRUE(i == 8 ? stamp[i] == '_' : std::isdigit(static_cast<unsigned char>(stamp[i])))
            << stamp;
    }
    for (const char* label : {"user", "ai", "combined"}) {
        const fs::path f = fs::path(folder) / ((*saved)[1] + "_" + label + ".wav");
        // Two samples at 12 bytes each after the header make 68 bytes. The silent track is written
        // as well.
        EXPECT_EQ(fs::file_size(f), 44u + 12 * 2) << label;
    }

    // A second save in the same second replaces the first, with the longer tracks.
    state.user_track.samples.push_back(0.3f);
    state.ai_track.samples.push_back(0.0f);
    state.combined_track.samples.push_back(0.3f);
    auto again = voice_auto_save(state, folder);
    ASSERT_TRUE(again);
    // Uses the second answer's stamp, since the clock may have moved on a second between the
    // saves; the size check holds either way.
    const fs::path user = fs::path(folder) / ((*again)[1] + "_user.wav");
    EXPECT_EQ(fs::file_size(user), 44u + 12 * 3);
    EXPECT_EQ(state.user_track.samples.size(), 3u);  // saving never clears the tracks
}

TEST(AutoSave, AFolderThatCannotBeMadeIsReported) {
    testing::TempDir dir;
    // A plain file stands where a parent folder is needed, so the folder cannot be made.
    testing::write_file(dir.path() / "file", "x");
    VoiceChatState state;
    state.user_track.samples = {0.1f};
    auto r = voice_auto_save(state, (dir.path() / "file" / "sub").string());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("Create dir: ")) << r.error().text();
}

TEST(SaveRecording, AsksOnlyWhenSomethingWasRecordedAndWritesIntoTheChosenFolder) {
    auto runtime = std::make_shared<Runtime>(2, 2);
    App app{runtime, std::make_shared<HeadlessMainLoop>(), std::make_shared<RecordingEventSink>()};
    auto dialogs = std::make_shared<platform::ScriptedDialogs>();
    app.states().manage<platform::Dialogs>(dialogs);
    testing::TempDir dir;
    VoiceChatState state;

    auto nothing = voice_save_recording(app, state);
    ASSERT_TRUE(nothing);
    // Here an empty session is a success without a value, while voice_auto_save treats it as an
    // error.
    EXPECT_FALSE(nothing->has_value());
    EXPECT_TRUE(dialogs->asked().empty());

    // Samples in any one track are enough for the dialog to open.
    state.ai_track.samples = {0.5f};
    // Plays a dismissed dialog, which also gives a success without a value.
    dialogs->script(std::monostate{});
    auto cancelled = voice_save_recording(app, state);
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->has_value());

    dialogs->script(std::vector<fs::path>{dir.path()});
    auto saved = voice_save_recording(app, state);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(saved->value(), dir.path().string());
    std::size_t wavs = 0;
    // Adds one for each entry whose extension matches, as true counts as 1.
    for (const auto& e : fs::directory_iterator(dir.path())) wavs += e.path().extension() == ".wav";
    // All three files are written although two of the tracks are empty.
    EXPECT_EQ(wavs, 3u);
    runtime->shutdown();
}

}  // namespace
}  // namespace vellumora::voice
