// The voice session's controls on VoiceChatState and the saved-conversation folder file.

#include "voice/voice_control.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora::voice {
namespace {

namespace fs = std::filesystem;

TEST(VoiceControl, StopWhileIdleRaisesTheStopFlagsAndDropsTheDocument) {
    VoiceChatState state;
    // Set beforehand so that the check below shows the stop clearing a pending end of turn, not
    // just leaving it unset.
    state.end_turn_now = true;
    set_doc_context(state, std::string("notes"));
    // The generation is a counter, so the test compares it with its earlier value and does not
    // expect a particular number.
    const auto generation = state.preview_stop_generation.load();

    stop_voice_session(state);
    EXPECT_TRUE(state.stop_requested);
    EXPECT_TRUE(state.interrupt);
    EXPECT_FALSE(state.end_turn_now);
    EXPECT_GT(state.preview_stop_generation.load(), generation);
    EXPECT_FALSE(state.doc_context.has_value());
    EXPECT_FALSE(state.running);
}

TEST(VoiceControl, InterruptOnlyActsOnARunningSessionAndForceTurnAlways) {
    VoiceChatState state;
    // With running still false the call must leave the flag down; the same call raises it once
    // running is set.
    interrupt_speaking(state);
    EXPECT_FALSE(state.interrupt);
    state.running = true;
    interrupt_speaking(state);
    EXPECT_TRUE(state.interrupt);

    force_end_of_turn(state);
    EXPECT_TRUE(state.end_turn_now);
}

TEST(VoiceControl, FramesAreQueuedAtSixteenKilohertz) {
    struct Case {
        std::uint32_t rate;
        std::size_t in;
        std::size_t queued;
    };
    // The queued count is the length scaled to 16 kHz: 960 samples at 48 kHz become 320, and 1024
    // at 44.1 kHz come to 371.5 and so 372. A rate of 0 queues nothing and leaves source_rate at
    // 0.
    const Case cases[] = {{16000, 320, 320}, {48000, 960, 320}, {44100, 1024, 372}, {0, 960, 0}};
    for (const auto& c : cases) {
        VoiceChatState state;
        const std::vector<float> frame(c.in, 0.25f);
        push_voice_frame(state, frame, c.rate);
        EXPECT_EQ(state.capture.samples.size(), c.queued) << c.rate;
        EXPECT_EQ(state.capture.source_rate, c.queued ? c.rate : 0u) << c.rate;
    }
    VoiceChatState state;
    // An empty frame must not record its rate either, even though the rate itself is valid.
    push_voice_frame(state, std::vector<float>{}, 48000);
    EXPECT_EQ(state.capture.source_rate, 0u);

    // A 16 kHz frame is queued exactly as sent.
    const std::vector<float> exact{0.1f, -0.2f, 0.3f};
    push_voice_frame(state, exact, 16000);
    EXPECT_EQ(std::vector<float>(state.capture.samples.begin(), state.capture.samples.end()),
              exact);
}

TEST(VoiceControl, AnUndrainedQueueKeepsOnlyTheLatestMinute) {
    VoiceChatState state;
    std::vector<float> frame(16000, 0.0f);
    for (int second = 0; second < 61; ++second) {
        // Every second is filled with its own number, so the first and last samples tell which
        // seconds survived. After 61 pushes the queue holds seconds 1 to 60.
        frame.assign(16000, static_cast<float>(second));
        push_voice_frame(state, frame, 16000);
    }
    ASSERT_EQ(state.capture.samples.size(), kMaxQueuedCaptureSamples);
    EXPECT_EQ(state.capture.samples.front(), 1.0f);  // the first second was dropped
    EXPECT_EQ(state.capture.samples.back(), 60.0f);
}

TEST(VoiceControl, TheDocumentIsStoredTrimmedAndBlankClearsIt) {
    VoiceChatState state;
    // Only the ends are trimmed; the space inside the text stays. Text that is blank after
    // trimming counts as no document, the same as nullopt.
    set_doc_context(state, std::string("  A text \n"));
    EXPECT_EQ(state.doc_context, "A text");
    set_doc_context(state, std::string(" \n\t "));
    EXPECT_FALSE(state.doc_context.has_value());
    set_doc_context(state, std::string("x"));
    set_doc_context(state, std::nullopt);
    EXPECT_FALSE(state.doc_context.has_value());
}

class VoiceSavePath : public testing::TempHomeTest {};

TEST_F(VoiceSavePath, TheFileHoldsThePathAsGivenAndReadsBackTrimmed) {
    const fs::path file = home() / ".config" / "vellumora" / "voice_save_path.txt";
    EXPECT_EQ(voice_save_path_file(), file);
    EXPECT_EQ(read_voice_save_path(), std::nullopt);  // no file yet

    ASSERT_TRUE(write_voice_save_path("/srv/talks"));
    EXPECT_EQ(testing::read_file(file), "/srv/talks");  // no line end
    EXPECT_EQ(read_voice_save_path(), "/srv/talks");

    // Trimming happens on reading, so a line end added by hand does no harm, and a file holding
    // nothing but blanks means no folder is set.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/x\n", "/x"}, {"   ", std::nullopt}, {"", std::nullopt}};
    for (const auto& [content, want] : cases) {
        testing::write_file(file, content);
        EXPECT_EQ(read_voice_save_path(), want) << content;
    }
    // An empty path clears the setting: the file stays, with no content, and reads back as
    // nullopt.
    ASSERT_TRUE(write_voice_save_path(""));
    EXPECT_EQ(testing::read_file(file), "");
    EXPECT_EQ(read_voice_save_path(), std::nullopt);
}

TEST_F(VoiceSavePath, AConfigFolderThatCannotBeMadeIsReported) {
    fs::create_directories(home() / ".config");
    // A regular file sits where the folder has to be, so creating the folder fails. Writing
    // reports that, while reading treats it as no saved path.
    testing::write_file(home() / ".config" / "vellumora", "a file in the way");
    auto r = write_voice_save_path("/x");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("Config dir: ")) << r.error().text();
    EXPECT_EQ(read_voice_save_path(), std::nullopt);
}

}  // namespace
}  // namespace vellumora::voice
