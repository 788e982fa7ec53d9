// Reading "card_tts.json": the required keys, the defaults, and a file that does not read whole.

#include "vocabulary/card_tts_spec.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora::vocabulary {
namespace {

// Writes texts to the settings path inside a temporary home, reads them back through
// `read_card_tts_spec` and compares the fields. The reader returns a plain value and not a result,
// so a bad file can be recognised only by the defaults it yields.
class CardTtsSpecFile : public testing::TempHomeTest {
  protected:
    void write(const std::string& text) { testing::write_file(card_tts_spec_path(), text); }
};

TEST_F(CardTtsSpecFile, MissingOrUnreadableFilesGiveTheDefaults) {
    auto check_defaults = [](const CardTtsSpec& s) {
        EXPECT_EQ(s.engine, "auto");
        EXPECT_EQ(s.voice_index, 0u);
        EXPECT_EQ(s.speed, 1.0f);
        EXPECT_EQ(s.volume, 1.0f);
        EXPECT_FALSE(s.cartesia_voice_id);
    };
    // Nothing has been written yet, so this covers the missing file.
    check_defaults(read_card_tts_spec());
    EXPECT_EQ(card_tts_spec_path(), home() / ".config" / "vellumora" / "card_tts.json");
    // Each text has one flaw, such as a missing speed, a negative or fractional index, a null
    // volume or text after the object. The engine "say" is readable in most of them, yet it must
    // not survive: the file counts whole or not at all.
    for (const char* text :
         {R"({"engine":"say","voice_index":1})", R"({"engine":"say","voice_index":-1,"speed":1})",
          R"({"engine":"say","voice_index":1,"speed":1,"volume":null})",
          R"({"engine":"say","voice_index":1.5,"speed":1})", R"(["say",1])", "\"say\"",
          R"({"engine":"say","voice_index":1,"speed":1} x)", "\xff"}) {
        write(text);
        // The checks run inside a lambda, so without the trace a failure would not tell which text
        // caused it.
        SCOPED_TRACE(text);
        check_defaults(read_card_tts_spec());
    }
}

TEST_F(CardTtsSpecFile, ReadsObjectsAndArrays) {
    // Whole numbers are accepted for the volume, and the unknown key "other" is ignored.
    write(R"({"engine":"cartesia","voice_index":2,"speed":0.8,"volume":2,"cartesia_voice_id":"v",)"
          R"("other":[1]})");
    auto s = read_card_tts_spec();
    EXPECT_EQ(s.engine, "cartesia");
    EXPECT_EQ(s.voice_index, 2u);
    EXPECT_FLOAT_EQ(s.speed, 0.8f);
    EXPECT_EQ(s.volume, 2.0f);
    EXPECT_EQ(s.cartesia_voice_id, "v");

    // An array is read by position as engine, voice index and speed; the volume left off at the
    // end takes its default.
    write(R"(["kokoro",3,0])");
    s = read_card_tts_spec();
    EXPECT_EQ(s.engine, "kokoro");
    EXPECT_EQ(s.speed, 0.0f);  // not clamped
    EXPECT_EQ(s.volume, 1.0f);

    // Parameters that are not set are left out of the object instead of being written as null.
    EXPECT_EQ(serialize_voice_params({}).dump(), "{}");
    EXPECT_EQ(serialize_voice_params({std::nullopt, std::nullopt, "calm"}).dump(),
              R"({"emotion":"calm"})");
}

}  // namespace
}  // namespace vellumora::vocabulary
