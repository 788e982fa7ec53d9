// Card speech: the settings writer, the cache key and its clean-up, the WAV writer, and cloud
// clips made once through a fake service.

#include "tts/card_speech.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "fakes/http_fake.hpp"
#include "support/temp_home.hpp"
#include "tts/voice_speaker.hpp"

namespace vellumora::tts {
namespace {

namespace fs = std::filesystem;
using vellumora::testing::read_file;
using vellumora::testing::write_file;

using CardSpeechFiles = vellumora::testing::TempHomeTest;

// Neutral settings: voice 0, speed and volume 1.0, no cloud voice id. Tests change one field of a
// copy, so a different cache name can come only from that field.
vocabulary::EffectiveTts defaults(std::string engine = "kokoro") {
    return vocabulary::EffectiveTts{std::move(engine), 0, 1.0f, 1.0f, std::nullopt};
}

TEST_F(CardSpeechFiles, SettingsAreClampedAndWrittenInOrder) {
    // Speed 3.0 is held to the upper limit 2.0. A volume that is not given is written as 1.0 and a
    // missing voice id as null, so every key is present in the file.
    ASSERT_TRUE(card_tts_set_spec("kokoro", 3, 3.0f, std::nullopt, std::nullopt));
    EXPECT_EQ(read_file(vocabulary::card_tts_spec_path()),
              R"({"engine":"kokoro","voice_index":3,"speed":2.0,"volume":1.0,"cartesia_voice_id":null})");
    // The other ends of the ranges: speed 0.1 rises to 0.5 and volume 5.0 drops to 3.0. The second
    // call replaces the whole file, so voice 3 of the first does not linger.
    ASSERT_TRUE(card_tts_set_spec("x", 0, 0.1f, 5.0f, "id"));
    EXPECT_EQ(read_file(vocabulary::card_tts_spec_path()),
              R"({"engine":"x","voice_index":0,"speed":0.5,"volume":3.0,"cartesia_voice_id":"id"})");
    const auto back = vocabulary::read_card_tts_spec();
    EXPECT_EQ(back.speed, 0.5f);
    EXPECT_EQ(back.cartesia_voice_id, "id");
}

TEST_F(CardSpeechFiles, CacheKeysFollowTextSettingsAndLanguage) {
    const fs::path dir = home() / "cache";
    auto name = [&](const vocabulary::EffectiveTts& t, const std::string& lang) {
        // Only the file name is compared, since the folder lies in a temporary home. The folder
        // does not exist yet either: working out a name needs no disk.
        return speech_cache_entry(dir, "card7", "Hello", t, lang).path.filename().string();
    };
    // Fixed names pin the key itself. A change to what is hashed, or to its order, would pass a
    // test that only compared keys with each other, yet leave each stored clip unfound.
    EXPECT_EQ(name(defaults(), "en"), "card7-daa794598f418550.wav");
    // The language is hashed as written, so "EN" and "en" get separate clips.
    EXPECT_EQ(name(defaults(), "EN"), "card7-7f14c039588b2080.wav");
    EXPECT_NE(name(defaults(), ""), name(defaults(), "en"));
    auto at = [](float speed) {
        auto t = defaults();
        t.speed = speed;
        return t;
    };
    // Speed counts to two decimals: 1.004 becomes 1.00 and shares the clip of 1.0, while 1.006
    // becomes 1.01 and does not. 1.125 is exact in binary, a true tie, and goes to the even digit,
    // 1.12.
    EXPECT_EQ(name(at(1.004f), "en"), name(defaults(), "en"));
    EXPECT_NE(name(at(1.006f), "en"), name(defaults(), "en"));
    EXPECT_EQ(name(at(1.125f), "en"), name(at(1.12f), "en"));
    auto unknown_voice = defaults();
    unknown_voice.cartesia_voice_id = "not-a-voice";
    // An id that matches no voice leaves the key as if none were set.
    EXPECT_EQ(name(unknown_voice, "en"), name(defaults(), "en"));

    fs::create_directories(dir);
    const auto entry = speech_cache_entry(dir, "card7", "Hello", defaults(), "en");
    // A missing file and an empty one both ask for synthesis, so a clip cut off at zero bytes is
    // made again. Four bytes are enough to count as present: the content is not parsed here.
    EXPECT_TRUE(entry.needs_synthesis);
    write_file(entry.path, "");
    EXPECT_TRUE(speech_cache_entry(dir, "card7", "Hello", defaults(), "en").needs_synthesis);
    write_file(entry.path, "RIFF");
    EXPECT_FALSE(speech_cache_entry(dir, "card7", "Hello", defaults(), "en").needs_synthesis);
}

TEST_F(CardSpeechFiles, PruningDeletesOnlyOutdatedClipsOfThePrefix) {
    const fs::path dir = home() / "cache";
    fs::create_directories(dir);
    // The flag says whether the file survives. To be deleted, a name must be the bare prefix, or
    // the prefix, a dash and 16 hex digits in either case. "notes" is no key, "card70" has no dash
    // after the prefix, and the last name ends in g.
    const std::pair<std::string, bool> files[] = {
        {"card7-0123456789abcdef.wav", true},  // the one kept
        {"card7.wav", false},
        {"card7-0123456789ABCDEF.wav", false},
        {"card7-notes.wav", true},
        {"card70-0123456789abcdef.wav", true},
        {"card8-0123456789abcdef.wav", true},
        {"card7-0123456789abcdeg.wav", true},
    };
    for (const auto& [n, kept] : files) write_file(dir / n, "x");
    prune_speech_cache(dir, "card7", dir / "card7-0123456789abcdef.wav");
    for (const auto& [n, kept] : files) EXPECT_EQ(fs::exists(dir / n), kept) << n;
    // A folder that does not exist is no error; the call only has to return without throwing.
    prune_speech_cache(home() / "missing", "card7", dir / "x.wav");
}

TEST_F(CardSpeechFiles, WavSamplesAreScaledLimitedAndTruncated) {
    const fs::path wav = home() / "a.wav";
    // Samples are multiplied by 32767, limited to the 16-bit range, then cut toward zero. 1.5
    // gives 49150.5 and stops at 32767; -2.0 stops at -32768, one lower than -1.0 reaches. 0.00002
    // gives 0.66 and becomes 0, where rounding would give 1; 0.5 gives 16383.5 and becomes 16383.
    ASSERT_TRUE(write_wav_pcm16(std::vector<float>{1.0f, -1.0f, 1.5f, -2.0f, 0.00002f, 0.5f}, 24000, wav));
    const std::string bytes = read_file(wav);
    // A 44-byte header, then six samples of two bytes.
    ASSERT_EQ(bytes.size(), 44u + 12u);
    std::int16_t v[6];
    std::memcpy(v, bytes.data() + 44, sizeof v);
    EXPECT_EQ(std::vector<std::int16_t>(v, v + 6), (std::vector<std::int16_t>{32767, -32767, 32767, -32768, 0, 16383}));
    const auto back = read_wav_samples(wav);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->sample_rate, 24000u);
    EXPECT_EQ(back->samples.size(), 6u);
    // Nothing is left under the final name or a temporary one when the folder is missing.
    const auto failed = write_wav_pcm16(std::vector<float>{0.1f}, 24000, home() / "no" / "b.wav");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().text().starts_with("WAV create: ")) << failed.error().text();
}

// A reply body of n raw 32-bit float samples, all 0.5, four bytes each.
std::string f32_body(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const float v = 0.5f;
        char b[4];
        std::memcpy(b, &v, 4);
        out.append(b, 4);
    }
    return out;
}

TEST_F(CardSpeechFiles, CloudClipsAreMadeOnceAndRemadeOnRefresh) {
    vellumora::testing::FakeHttpServer server;
    // The address comes from the running server, so the server is declared first and outlives this
    // override.
    vellumora::testing::ScopedEnv base("CARTESIA_API_BASE_URL", server.base_url());
    server.on("POST", "/tts/bytes", vellumora::testing::Reply{.body = f32_body(441)});
    const auto tts = defaults("cartesia");
    const std::string voice = "f786b574-daa5-4673-aa0c-cbe3e8534c02";
    const auto first = cartesia_card_wav("key", "*smiles*", "card9", voice, "en", tts, false);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_TRUE(first->made);
    // The asterisks count as characters and reach the service unchanged.
    EXPECT_EQ(first->chars, 8u);
    EXPECT_EQ(Json::parse(server.requests().at(0).body)["transcript"], "*smiles*");
    // 441 floats arrive as 1764 bytes and are stored as 16-bit samples, half that size.
    EXPECT_EQ(fs::file_size(first->path), 44u + 441u * 2u);

    const auto second = cartesia_card_wav("key", "*smiles*", "card9", voice, "en", tts, false);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->made);
    EXPECT_EQ(second->path, first->path);
    // Still one request: the second call was answered from the file.
    EXPECT_EQ(server.requests().size(), 1u);

    server.on("POST", "/tts/bytes", vellumora::testing::Reply{.body = ""});
    // The last argument forces a new request though the clip exists.
    const auto refreshed = cartesia_card_wav("key", "*smiles*", "card9", voice, "en", tts, true);
    ASSERT_TRUE(refreshed);
    EXPECT_TRUE(refreshed->made);
    EXPECT_EQ(fs::file_size(refreshed->path), 44u);  // an empty answer is an empty clip

    server.on("POST", "/tts/bytes", vellumora::testing::Reply{.status = 500, .body = "down"});
    // A new text has a new key, so the call cannot be answered from the cache and must meet the
    // 500.
    const auto failed = cartesia_card_wav("key", "Other.", "card9", voice, "en", tts, false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "Cartesia API 500 Internal Server Error: down");
    // The failed call shares the prefix card9, so a clean-up run before the new clip was written
    // would have deleted this one.
    EXPECT_TRUE(fs::exists(first->path));
}

}  // namespace
}  // namespace vellumora::tts
