// Enrolment end to end with ffmpeg, the real Silero model and a generated speaker model: the
// profile it builds, concurrent enrolments, and the private temporary folder.

#include "practice/voice_enrollment.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "media/ffmpeg.hpp"
#include "practice/fixture.hpp"

namespace vellumora::practice {
namespace {

// Runs whole enrolments from audio files and from recorded bytes, then reads the stored profile
// back, so that the returned status and the file are both checked. Tests install the models before
// enrolling, because a missing speaker model ends an enrolment with an error. They share one
// profile path, which is how a later enrolment finds what an earlier one stored, and count
// temporary entries after successes and failures alike. The RecordingInput tests need no models:
// they call the checks on a recording's extension and base64 text directly.
class VoiceEnrollment : public testing::VoiceTest {
  protected:
    std::string ffmpeg() {
        auto f = media::ffmpeg_path();
        EXPECT_TRUE(f);
        return f.value_or("ffmpeg");
    }
    std::filesystem::path profile() const { return dir->path() / "data" / kVoiceProfileFile; }
};

TEST_F(VoiceEnrollment, TwoEnrolmentsExtendOneProfile) {
    install_models();
    const auto wav = speech_wav("speech.wav");

    auto first = enroll_voice_file(ffmpeg(), wav.string(), profile());
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_TRUE(first->exists);
    EXPECT_GT(first->segment_count, 0u);
    EXPECT_GT(first->total_duration_secs, 2.0);
    ASSERT_TRUE(first->centroid);
    EXPECT_EQ(first->centroid->size(), 192u);
    const auto stored = load_voice_profile(profile());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->user_id, "current_user");
    EXPECT_EQ(stored->segment_count, stored->embeddings.size());
    EXPECT_EQ(stored->created_at, stored->updated_at);
    EXPECT_EQ(temporary_entries(), 0u);

    // Backdate the profile to see which times the second enrolment keeps.
    auto backdated = *stored;
    // Times are whole seconds, so two quick enrolments could get the same one. A value far in the
    // past makes a renewed updated_at visible.
    backdated.created_at = 1700000000;
    backdated.updated_at = 1700000000;
    ASSERT_TRUE(save_voice_profile(backdated, profile()));

    auto second = enroll_voice_file(ffmpeg(), wav.string(), profile());
    ASSERT_TRUE(second) << second.error().text();
    const auto again = load_voice_profile(profile());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->created_at, 1700000000u);
    EXPECT_GT(again->updated_at, 1700000000u);
    EXPECT_EQ(second->updated_at, again->updated_at);
    EXPECT_EQ(again->segment_count, again->embeddings.size());
    EXPECT_EQ(second->segment_count, again->segment_count);
    // The same speech twice: the same prints again, none pruned.
    EXPECT_EQ(again->segment_count, 2 * stored->segment_count);
    EXPECT_DOUBLE_EQ(again->total_duration_secs, 2 * stored->total_duration_secs);
    EXPECT_EQ(stored_voice_profile_status(profile()).segment_count, again->segment_count);
}

// An enrolment extends the profile already on disk. If two of them read the same old profile and
// then both saved, the later save would drop the other's prints. The enrolment into one.json gives
// the unit of comparison: three threads must end at three times its seconds and segments.
TEST_F(VoiceEnrollment, ConcurrentEnrolmentsBothLand) {
    install_models();
    const auto wav = speech_wav("speech.wav");
    const auto single = enroll_voice_file(ffmpeg(), wav.string(), dir->path() / "one.json");
    ASSERT_TRUE(single) << single.error().text();

    const std::string program = ffmpeg();
    // Each slot starts as a failure, so a result that was never stored cannot pass for a success.
    // Each thread writes only its own element, and the vector is not resized.
    std::vector<Result<VoiceProfileStatus>> results(3, fail("not run"));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back(
            [&, i] { results[i] = enroll_voice_file(program, wav.string(), profile()); });
    }
    // Joining comes before the assertions on the results, because an early return would destroy
    // joinable threads, and that calls std::terminate.
    for (auto& t : threads) t.join();
    for (const auto& r : results) ASSERT_TRUE(r) << r.error().text();
    const auto stored = load_voice_profile(profile());
    ASSERT_TRUE(stored);
    EXPECT_DOUBLE_EQ(stored->total_duration_secs, 3 * single->total_duration_secs);
    EXPECT_EQ(stored->segment_count, 3 * single->segment_count);
    EXPECT_EQ(temporary_entries(), 0u);
}

TEST_F(VoiceEnrollment, RecordingsGoThroughTheirOwnFolder) {
    install_models();
    const auto wav = speech_wav("speech.wav");
    const std::string clip = testing::read_file(wav);
    auto status = enroll_voice_recording(ffmpeg(), clip, "../../evil/x", profile());
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_GT(status->segment_count, 0u);
    EXPECT_EQ(temporary_entries(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir->path() / "evil"));
}

TEST_F(VoiceEnrollment, FailuresLeaveTheProfileAndNoTemporaryFiles) {
    install_models();
    ASSERT_TRUE(save_voice_profile(new_voice_profile(1700000000), profile()));
    const std::string before = testing::read_file(profile());

    auto missing = enroll_voice_file(ffmpeg(), (work / "none.mp4").string(), profile());
    ASSERT_FALSE(missing);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(missing.error().text().rfind("ffmpeg: ", 0), 0u) << missing.error().text();

    const auto silence = work / "silence.wav";
    testing::write_wav(silence, std::vector<float>(16000 * 3, 0.0f));
    auto quiet = enroll_voice_file(ffmpeg(), silence.string(), profile());
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error().text(), "No speech detected in enrollment audio");

    auto garbage = enroll_voice_recording(ffmpeg(), "not audio at all", "", profile());
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().text().rfind("ffmpeg: ", 0), 0u) << garbage.error().text();

    // The silent file gave the speech error above. Getting the model's error for the same file
    // shows that a missing model is reported ahead of missing speech.
    std::filesystem::remove(speech::ecapa_model_path());
    auto no_model = enroll_voice_file(ffmpeg(), silence.string(), profile());
    ASSERT_FALSE(no_model);
    EXPECT_EQ(no_model.error().text().rfind("ECAPA-TDNN model not found at ", 0), 0u);

    EXPECT_EQ(testing::read_file(profile()), before);
    EXPECT_EQ(temporary_entries(), 0u);

    // The private folder is made in the system's temporary folder, nowhere else.
    const auto not_a_folder = work / "tmpfile";
    testing::write_file(not_a_folder, "");
    // TMPDIR now names a plain file, in which no folder can be made. The speaker model is still
    // missing here, yet the folder's error comes back, so the folder is made before the model is
    // looked for.
    testing::ScopedEnv tmpdir("TMPDIR", not_a_folder.string());
    auto nowhere = enroll_voice_file(ffmpeg(), silence.string(), profile());
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().text().rfind("cannot make a private temporary folder: ", 0), 0u)
        << nowhere.error().text();
}

// Silence ends with a different message, so this clip fails at another point than a file with no
// speech at all. There is no profile beforehand, and neither failure may create one.
TEST_F(VoiceEnrollment, SpeechTooShortForAPrintTouchesNothing) {
    install_models();
    const auto wav = speech_wav("short.wav", "Hi.");
    auto status = enroll_voice_file(ffmpeg(), wav.string(), profile());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), "No speech detected in the audio file");
    auto clip = enroll_voice_recording(ffmpeg(), testing::read_file(wav), "wav", profile());
    ASSERT_FALSE(clip);
    EXPECT_EQ(clip.error().text(), "No speech detected in recording");
    EXPECT_FALSE(std::filesystem::exists(profile()));
}

// Leading dots are dropped, and the rest must be 1 to 10 ASCII letters or digits; otherwise "webm"
// is used. So "...M4A" gives "M4A" with its case kept, "../x" fails on the slash left after its
// dots, and an eleventh character is one too many.
TEST(RecordingInput, ExtensionsAreKeptOnlyWhenPlain) {
    const std::pair<const char*, const char*> cases[] = {
        {"webm", "webm"},
        {".ogg", "ogg"},
        {"...M4A", "M4A"},
        {"", "webm"},
        {".", "webm"},
        {"a/b", "webm"},
        {"../x", "webm"},
        {"mp3 ", "webm"},
        {"0123456789", "0123456789"},
        {"01234567890", "webm"},
        {"w\xC3\xA9", "webm"},
    };
    for (const auto& [ext, want] : cases) EXPECT_EQ(recording_extension(ext), want) << ext;
}

TEST(RecordingInput, Base64MustBeCanonical) {
    // In "aGVsbG8=" the last group has three characters, 18 bits, for two bytes, 16 bits, so two
    // bits are left over and must be zero. The character 8 has the value 60, binary 111100, and
    // passes; 9 has 61, binary 111101, and is refused.
    struct Case {
        const char* text;
        // Without a value, decoding must fail. An empty string could not mark that, since the
        // empty text decodes successfully to no bytes.
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"aGVsbG8=", "hello"},
        {"data:audio/webm;base64,aGVsbG8=", "hello"},
        {"a,b,aGk=", std::nullopt},  // only the first comma ends the prefix
        {"x,aGk=", "hi"},
        {"", ""},
        {"aGVsbG8", std::nullopt},    // no padding
        {"aGVsbG8==", std::nullopt},  // too much
        {"aGVs bG8=", std::nullopt},  // white space
        {"aGVsbG9=", std::nullopt},   // bits past the end
        {"aG=sbG8=", std::nullopt},   // padding inside
        {"a-_b", std::nullopt},       // the URL alphabet
    };
    for (const auto& c : cases) {
        auto r = decode_recording(c.text);
        if (c.bytes) {
            ASSERT_TRUE(r) << c.text << ": " << r.error().text();
            EXPECT_EQ(*r, *c.bytes) << c.text;
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().text().rfind("Failed to decode audio data: ", 0), 0u);
        }
    }
}

}  // namespace
}  // namespace vellumora::practice
