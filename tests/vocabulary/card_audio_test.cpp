// Card pronunciation: recordings decoded, audio converted by the real ffmpeg into 24 kHz mono
// WAV and stored by content name, temporary files kept private, and IPA normalisation.

#include "vocabulary/card_audio.hpp"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/private_folder.hpp"
#include "media/ffmpeg.hpp"
#include "support/speech_audio.hpp"
#include "vocabulary/card_media.hpp"
#include "vocabulary/card_updates.hpp"
#include "vocabulary/fixture.hpp"

namespace vellumora::vocabulary {
namespace {

namespace fs = std::filesystem;

// Blocking work run in place.
const BlockingRunner kInPlace = [](std::function<void()> job) -> Result<void> {
    // The job runs on the calling thread and is done before the runner returns, so a test can look
    // at the stored files straight after the call.
    job();
    return {};
};

TEST(CardRecording, DecodingRules) {
    const std::string data = base64_encode("audio");
    struct Case {
        std::string text;
        std::string ext;
        const char* error;  // nullptr: decodes to "audio"
    };
    // The extension loses its leading dots and its case. The text may carry a data URL prefix and
    // outer whitespace, but a space inside it is refused, and so is "YQ", which lacks its "=="
    // padding.
    const Case cases[] = {
        {data, ".WebM", nullptr},
        {"data:audio/webm;base64," + data, "webm", nullptr},
        {"  " + data + "\n", "..mp4", nullptr},
        {data, "ogg", "unsupported recording type: ogg"},
        {data, "", "unsupported recording type: "},
        {"", "webm", "the recording is empty"},
        {"data:audio/webm;base64,", "webm", "the recording is empty"},
        {"a b", "webm", "could not decode the recording: "},
        {"YQ", "webm", "could not decode the recording: "},
    };
    for (const auto& c : cases) {
        auto r = decode_recording(c.text, c.ext);
        if (c.error) {
            ASSERT_FALSE(r) << c.text;
            // Decoding failures have details after the colon, so just the start of the message is
            // compared.
            EXPECT_TRUE(r.error().text().starts_with(c.error)) << r.error().text();
        } else {
            ASSERT_TRUE(r) << c.text << ": " << r.error().text();
            EXPECT_EQ(r->bytes, "audio");
        }
    }
    // The returned extension is the normalised one, not the caller's spelling.
    EXPECT_EQ(decode_recording(data, ".WebM")->ext, "webm");
    // One byte over the limit is refused. The size is shown in whole megabytes, so the message
    // gives the same figure twice.
    const std::string big = base64_encode(std::string(kMaxCardAudioBytes + 1, 'x'));
    EXPECT_EQ(decode_recording(big, "mp4").error().text(),
              "recording is 10 MB; the limit is 10 MB");
}

TEST(CardRecording, TemporaryNamesKeepOnlySafeCharactersOfTheCardId) {
    // Dots, slashes and the backslash are dropped from the id, while letters, digits, "_" and "-"
    // stay, which leaves "xvc_1-A". An id therefore cannot lead the file into another folder.
    const auto a = card_audio_temp_name("../x/..\\vc_1-A", "us", "wav");
    EXPECT_TRUE(a.starts_with("card_audio_xvc_1-A_us_")) << a;
    EXPECT_TRUE(a.ends_with(".wav"));
    EXPECT_EQ(a.find('/'), std::string::npos);
    // Equal arguments still give different names, so two conversions for the same card and accent
    // do not share a file.
    EXPECT_NE(card_audio_temp_name("c", "us", "wav"), card_audio_temp_name("c", "us", "wav"));

    fs::path kept;
    {
        // The folder lives as long as temp, and the inner block ends it before the check below.
        // The path is copied out because temp is gone by then.
        auto temp = PrivateFolder::create("card-audio");
        ASSERT_TRUE(temp);
        kept = temp->path();
        // Owner-only access keeps other users of the machine from reading recordings; the mask
        // leaves out special bits such as set-group-id.
        EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);
        testing::write_file(kept / "f", "x");
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(CardIpa, Normalisation) {
    EXPECT_EQ(clean_ipa_text(" /tɛst/ "), "tɛst");
    EXPECT_EQ(clean_ipa_text("[ˈa  b]"), "ˈa b");
    // Nested wrappers are peeled one after another: the slashes first, then the brackets.
    EXPECT_EQ(clean_ipa_text("/[x]/"), "x");
    // Nothing remains between the slashes, which counts as empty, not as a transcription.
    EXPECT_EQ(normalize_ipa_checked("//").error(), IpaProblem::Empty);
    EXPECT_EQ(normalize_ipa_checked(std::string(41, 'a')).error(), IpaProblem::TooLong);
    EXPECT_TRUE(normalize_ipa_checked(std::string(40, 'a')));
    // Characters, not bytes: forty two-byte letters fit.
    std::string wide;
    // Each ɛ takes two bytes in UTF-8, so the text is 80 bytes long but exactly 40 characters.
    for (int i = 0; i < 40; ++i) wide += "ɛ";
    EXPECT_TRUE(normalize_ipa(wide));
}

// Gives each test one card, "a", and a data folder inside the test's own directory, so that
// converted files can be counted and inspected. It needs ffmpeg and ffprobe on the path.
class CardAudioTest : public testing::CardStoreTest {
  protected:
    void SetUp() override {
        CardStoreTest::SetUp();
        // Kept in a member and not a local, so the redirected data folder stays in force for the
        // whole test and not just for SetUp.
        data =
            std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", (dir.path() / "data").string());
        card("a", add_video());
    }
    // Sample rate, channels and codec of a stored file, as ffprobe reports them.
    std::string probe(const fs::path& file) {
        // std::system returns just an exit status, so the output goes through a file. ffprobe
        // prints the fields in its own order, codec first, whatever order the command asks for.
        const fs::path out = dir.path() / "probe.txt";
        const std::string cmd =
            "ffprobe -v error -show_entries stream=sample_rate,channels,codec_name -of csv=p=0 '" +
            file.string() + "' > '" + out.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return testing::read_file(out);
    }
    // The card holds a file name relative to the media folder. The accent must have audio: the two
    // dereferences pass through the result and then the optional.
    fs::path stored(const std::string& accent) {
        return *card_media_dir() / **get_card_accent_audio(pool, "a", accent);
    }
    std::unique_ptr<testing::ScopedEnv> data;
};

TEST_F(CardAudioTest, UploadConvertsToMono24kAndReplacesTheAccentsFile) {
    const fs::path source = dir.path() / "take.wav";
    std::vector<float> stereo;
    // 44100 / 4 gives 11025 frames, a quarter of a second. Each turn adds a left and a right
    // sample, so both the rate and the channel count have to change in the conversion.
    for (int i = 0; i < 44100 / 4; ++i) {
        stereo.push_back(0.3f * static_cast<float>(i % 100) / 100.0f);
        stereo.push_back(-0.2f);
    }
    testing::write_wav(source, stereo, {.sample_rate = 44100, .channels = 2});
    ASSERT_TRUE(upload_card_audio(pool, "a", "us", source, kInPlace));
    const fs::path first = stored("us");
    EXPECT_EQ(first.extension(), ".wav");
    EXPECT_EQ(first.stem().string().size(), 16u);
    EXPECT_EQ(probe(first), "pcm_s16le,24000,1\n");
    // The upload works on a copy: the user's own file stays where it was.
    EXPECT_TRUE(fs::exists(source));

    // The same audio again keeps the file; other audio releases it.
    ASSERT_TRUE(upload_card_audio(pool, "a", "us", source, kInPlace));
    // Equal audio gives an equal content name, so replacing the old file must not delete the one
    // just stored.
    EXPECT_TRUE(fs::exists(first));
    const fs::path other = dir.path() / "other.ogg";
    // ffmpeg generates the tone itself, so no sample file is needed, but its build must include
    // the Vorbis encoder.
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=duration=0.3 "
                           "-c:a libvorbis '" +
                           other.string() + "'")
                              .c_str()),
              0);
    ASSERT_TRUE(upload_card_audio(pool, "a", "us", other, kInPlace));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(probe(stored("us")), "pcm_s16le,24000,1\n");

    ASSERT_TRUE(clear_card_audio(pool, "a", "us"));
    EXPECT_FALSE(*get_card_accent_audio(pool, "a", "us"));
    // An empty folder shows that the file behind the cleared accent was removed along with the
    // card's reference.
    EXPECT_TRUE(fs::is_empty(*card_media_dir()));
}

TEST_F(CardAudioTest, UploadRefusals) {
    // The file is created empty and then stretched to the wanted size, so large inputs need no
    // audio: these refusals depend on accent, name and size.
    const auto file = [&](const std::string& name, std::uintmax_t size) {
        const fs::path p = dir.path() / name;
        testing::write_file(p, "");
        fs::resize_file(p, size);
        return p;
    };
    struct Case {
        std::string accent;
        fs::path source;
        const char* error;
    };
    // The accent is case-sensitive but the extension is not: "big.OGG" passes the type check and
    // fails on its size.
    const Case cases[] = {
        {"US", file("a.wav", 10), "unknown accent: US"},
        {"us", file("a.flac", 10), "unsupported audio type; allowed: wav, mp3, m4a, ogg"},
        {"uk", file("big.OGG", kMaxCardAudioBytes + 1), "audio is 10 MB; the limit is 10 MB"},
    };
    for (const auto& c : cases) {
        auto r = upload_card_audio(pool, "a", c.accent, c.source, kInPlace);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.error);
    }
    // A file of exactly the limit is accepted as far as the size goes (ffmpeg then refuses it).
    auto limit =
        upload_card_audio(pool, "a", "uk", file("limit.ogg", kMaxCardAudioBytes), kInPlace);
    ASSERT_FALSE(limit);
    EXPECT_TRUE(limit.error().text().starts_with("ffmpeg audio conversion failed: "))
        << limit.error().text();
}

TEST_F(CardAudioTest, ARecordingFromThePageIsConvertedAndLeavesNoTemporaryFile) {
    const fs::path webm = dir.path() / "rec.webm";
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=duration=0.3 "
                           "-c:a libopus '" +
                           webm.string() + "'")
                              .c_str()),
              0);
    // Temporary files get a folder of their own, so finding it empty at the end shows that both
    // recordings cleaned up. It has to exist before the first recording.
    testing::ScopedEnv tmp("TMPDIR", (dir.path() / "tmp").string());
    fs::create_directories(dir.path() / "tmp");
    const std::string b64 = "data:audio/webm;base64," + base64_encode(testing::read_file(webm));
    // The id "../a" matches no card, yet the call succeeds, so success alone does not mean that a
    // card was updated.
    ASSERT_TRUE(record_card_audio(pool, b64, "webm", "../a", "uk", kInPlace).has_value());
    // An unknown card: the file is stored, the card table is not changed.
    EXPECT_FALSE(*get_card_accent_audio(pool, "a", "uk"));
    ASSERT_TRUE(record_card_audio(pool, b64, "webm", "a", "uk", kInPlace));
    EXPECT_EQ(probe(stored("uk")), "pcm_s16le,24000,1\n");
    EXPECT_TRUE(fs::is_empty(dir.path() / "tmp"));

    // This runner returns an error without running the job. The caller must pass that error on
    // with its prefix, and not assume that a conversion took place.
    const auto failing = [](std::function<void()>) -> Result<void> { return fail("dropped"); };
    auto r = record_card_audio(pool, b64, "webm", "a", "uk", failing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Conversion thread: dropped");
}

TEST_F(CardAudioTest, IpaCommandRules) {
    ASSERT_TRUE(set_card_ipa_checked(pool, "a", "us", std::string(" /tɛst/ ")));
    // The fixture has a single card, so the query needs no WHERE.
    EXPECT_EQ(text("SELECT ipa_us FROM vocab_cards"), "tɛst");
    // Bare slashes are an error and leave the stored value alone, whereas a blank text, further
    // down, clears it to NULL.
    EXPECT_EQ(set_card_ipa_checked(pool, "a", "us", std::string("//")).error().text(),
              "empty transcription");
    EXPECT_EQ(set_card_ipa_checked(pool, "a", "us", std::string(41, 'a')).error().text(),
              "transcription is too long (max 40 characters)");
    ASSERT_TRUE(set_card_ipa_checked(pool, "a", "us", std::string("  ")));
    EXPECT_FALSE(text("SELECT ipa_us FROM vocab_cards"));
}

}  // namespace
}  // namespace vellumora::vocabulary
