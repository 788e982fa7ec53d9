// The voice-profile commands through the headless host, on the real data folder of a fresh HOME.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "host/setup.hpp"
#include "practice/fixture.hpp"
#include "practice/voice_profile.hpp"

namespace vellumora::testing {
namespace {

// Drives the voice-profile commands through a host::Host and compares the answers as exact JSON
// text, so key order and the form of numbers (0.0 against 0) count. The fixture builds the host
// after the base fixture has run and drops it before the base tears down. Tests and commands meet
// in voice_profile.json: a test writes it to set up a state, or looks for it after a command. The
// enrolment tests differ in which models are installed, and a call stops at the first one it
// lacks.
const std::string kNoProfile =
    R"({"exists":false,"centroid":null,"total_duration_secs":0.0,"segment_count":0,"updated_at":0})";
// The form on disk, which holds more than the answer does: user_id, embeddings and created_at are
// left out there. The non-zero updated_at shows that the answered value comes from the file.
const std::string kEmptyProfile =
    R"({"user_id":"current_user","embeddings":[],"centroid":[],"total_duration_secs":0.0,"segment_count":0,"created_at":1700000000,"updated_at":1700000000})";

class VoiceProfileCommands : public VoiceTest {
  protected:
    void SetUp() override {
        VoiceTest::SetUp();
        host = std::make_unique<host::Host>();
        // A failure here makes GoogleTest skip the test body, so the tests can use host without
        // checking it.
        ASSERT_TRUE(host->setup());
    }
    void TearDown() override {
        host.reset();
        VoiceTest::TearDown();
    }
    Outcome call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        return host->call(name, std::move(args));
    }
    std::filesystem::path profile() const { return data_dir() / "voice_profile.json"; }

    std::unique_ptr<host::Host> host;
};

TEST_F(VoiceProfileCommands, GetReportsTheStoredProfileOrNone) {
    auto r = call("get_voice_profile");
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, kNoProfile);

    write_file(profile(), kEmptyProfile);
    r = call("get_voice_profile");
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(
        r.body,
        R"({"exists":true,"centroid":null,"total_duration_secs":0.0,"segment_count":0,"updated_at":1700000000})");

    // Three kinds of bad file: text after the closing brace, a profile cut before created_at so
    // that both times are missing, and a negative segment_count. They are answered like a missing
    // file, with ok set and no error.
    for (
        const std::string& bad :
        {kEmptyProfile + "x", kEmptyProfile.substr(0, kEmptyProfile.find(",\"created_at\"")) + "}",
         std::string(
             R"({"user_id":"current_user","embeddings":[],"centroid":[],"total_duration_secs":0.0,"segment_count":-1,"created_at":1,"updated_at":1})")}) {
        write_file(profile(), bad);
        r = call("get_voice_profile");
        ASSERT_TRUE(r.ok) << r.body;
        EXPECT_EQ(r.body, kNoProfile) << bad;
    }
}

TEST_F(VoiceProfileCommands, DeleteRemovesTheFileAndIsQuietWithoutOne) {
    auto r = call("delete_voice_profile");
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, "null");
    write_file(profile(), kEmptyProfile);
    r = call("delete_voice_profile");
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, "null");
    EXPECT_FALSE(std::filesystem::exists(profile()));
}

TEST_F(VoiceProfileCommands, RecordingsMustBeCanonicalBase64AndDataUrlsAreRead) {
    // Seven characters without padding: canonical base64 has a length that is a multiple of four.
    auto r = call("enroll_voice_from_recording", {{"dataBase64", "aGVsbG8"}, {"ext", "webm"}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.body.rfind("Failed to decode audio data: ", 0), 0u) << r.body;

    // A data URL of real speech gets as far as the models, which are not there.
    const std::string clip = read_file(speech_wav("speech.wav"));
    r = call("enroll_voice_from_recording",
             {{"dataBase64", "data:audio/wav;base64," + base64_encode(clip)}, {"ext", ".wav"}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.body.rfind("Silero VAD model not found at " + home().string() +
                               "/.cache/vellumora/models/silero_vad.onnx.\n",
                           0),
              0u)
        << r.body;
    EXPECT_EQ(temporary_entries(), 0u);
}

TEST_F(VoiceProfileCommands, MissingModelsAreNamedInFourLines) {
    const auto wav = speech_wav("speech.wav");
    auto r = call("enroll_voice_from_file", {{"audioPath", wav.string()}});
    ASSERT_FALSE(r.ok);
    const std::string folder = home().string() + "/.cache/vellumora/models";
    // Three line breaks make four lines, the last one without a break.
    EXPECT_EQ(std::count(r.body.begin(), r.body.end(), '\n'), 3) << r.body;
    EXPECT_EQ(r.body.rfind("Silero VAD model not found at " + folder +
                               "/silero_vad.onnx.\nDownload silero_vad.onnx from:\n",
                           0),
              0u)
        << r.body;

    // With this partial set the Silero check passes and ECAPA-TDNN is the next model named, so the
    // order of the checks shows in the message.
    install_models(false);
    r = call("enroll_voice_from_file", {{"audioPath", wav.string()}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.body.substr(0, r.body.find('\n')),
              "ECAPA-TDNN model not found at " + folder + "/ecapa_tdnn.onnx.");
    EXPECT_FALSE(std::filesystem::exists(profile()));
}

TEST_F(VoiceProfileCommands, EnrolmentAnswersTheSavedStatus) {
    install_models();
    const auto wav = speech_wav("speech.wav");
    auto r = call("enroll_voice_from_file", {{"audioPath", wav.string()}});
    ASSERT_TRUE(r.ok) << r.body;
    const auto status = nlohmann::json::parse(r.body);
    EXPECT_EQ(status["exists"], true);
    EXPECT_EQ(status["centroid"].size(), 192u);
    // Reading the file back with the program's own loader proves that the answer describes what
    // was saved. The assertion must be fatal, since stored is dereferenced next.
    const auto stored = practice::load_voice_profile(profile());
    ASSERT_TRUE(stored);
    EXPECT_EQ(status["segment_count"], stored->segment_count);
    EXPECT_EQ(status["updated_at"], stored->updated_at);

    auto got = call("get_voice_profile");
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.body, r.body);
}

}  // namespace
}  // namespace vellumora::testing
