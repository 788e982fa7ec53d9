// Making text speakable: stage directions, clean-up for the cloud voice, emotions from tags and
// emoji.

#include "tts/tts_preprocess.hpp"

#include <gtest/gtest.h>

namespace vellumora::tts {
namespace {

TEST(PreprocessForTts, RewritesDirectionsAndTidiesPunctuation) {
    // Laughs and sighs become speakable sounds and other short directions vanish, while the
    // six-word aside and the one of 41 letters stay, stars included. Runs of blanks and tabs
    // shrink to one space, but an empty line between paragraphs is kept. The emoji goes, though
    // the joiner character after it remains.
    const std::pair<std::string, std::string> cases[] = {
        {"I *LAUGHS* loudly", "I haha, loudly"},
        {"So *sighs* ok", "So ... ok"},
        {"*smiles* Hi", "Hi"},
        {"a *laughs* b *laughs* c", "a haha, b haha, c"},
        {"*looks at you*", ""},
        {"*this is a really long aside*", "*this is a really long aside*"},
        {"x *" + std::string(41, 'a') + "* y", "x *" + std::string(41, 'a') + "* y"},
        {"Great!. Yes ,, no", "Great! Yes, no"},
        {"He said \u201Chi\u201D \u2014 then left\u2026", "He said \"hi\", then left\u2026"},
        {"it\u2019s **bold** and __under__", "it's bold and under"},
        {"ok \U0001F44D\u200D done", "ok \u200D done"},
        {"a  \t b\n\nc", "a b\n\nc"},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(preprocess_for_tts(in), want) << in;
}

TEST(CleanTextForSpeech, RemovesMarkupAndMarksLaughter) {
    struct Case {
        std::string in;
        std::string want;
        bool slow;
    };
    // Double stars lose only the marks, but single stars take their words with them, so "*really*
    // good" becomes "good". Neighbouring laughs merge into one [laughter] mark, matched without
    // regard to case or word borders. Code blocks and think blocks disappear with their contents.
    const Case cases[] = {
        {"<think>plan</think>**Hello** there", "Hello there", false},
        {"Well... hahaha lol okay", "Well... [laughter] okay", true},
        {"Lollipop and wheel", "[laughter]lipop and w[laughter]l", false},
        {"before\n```py\nx = 1\n```\nafter `code` end", "before after code end", false},
        {"*whispers* hi", "hi", false},
        {"*really* good", "good", false},
        {"## Title\nbody", "Title body", false},
        {"<think>a\nb</think>x", "x", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        const auto got = clean_text_for_speech(c.in);
        EXPECT_EQ(got.text, c.want) << c.in;
        // Only the text with an ellipsis asks for a slower voice; in the other cases speed stays
        // unset, which leaves the choice to the caller.
        EXPECT_EQ(got.params.speed.has_value(), c.slow) << c.in;
        if (c.slow) {
            EXPECT_EQ(*got.params.speed, 0.9f);
        }
        EXPECT_FALSE(got.params.emotion);
        EXPECT_FALSE(got.params.volume);
    }
}

TEST(ExtractEmotion, TagsThenEmojiThenMarkup) {
    struct Case {
        std::string in;
        std::string text;
        std::optional<std::string> emotion;
    };
    // A tag's value is trimmed and lower-cased, and a known one wins over an emoji in the text.
    // "joyful" is not a known value, so the crying emoji decides and gives "sad"; with no emoji
    // there is no emotion. Tags and emoji are removed from the text in either case, and the gaps
    // they leave are closed.
    const Case cases[] = {
        {"[EMOTION: Happy ] Great news!", "Great news!", "happy"},
        {"[EMOTION:joyful] \U0001F62D oh", "oh", "sad"},
        {"Nice <emotion value='Calm'/> \U0001F44D", "Nice", "calm"},
        {"[EMOTION:\U0001F525]", "", "excited"},
        {"plain   words", "plain words", std::nullopt},
        {"<emotion value=\"joyful\"/>hi", "hi", std::nullopt},
        {"\U0001F44D then \U0001F621 then \U0001F600", "then then", "angry"},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = extract_emotion(c.in);
        EXPECT_EQ(got.text, c.text) << c.in;
        EXPECT_EQ(got.emotion, c.emotion) << c.in;
    }
}

TEST(ExtractEmotion, IllFormedUtf8DoesNotBreakTheCleanUp) {
    const std::string bad = "ok \xff\xfe *laughs*";
    // Each of the two invalid bytes becomes one replacement character, and the direction after
    // them is still recognised. The second function drops the laugh where the first one writes it
    // out.
    EXPECT_EQ(preprocess_for_tts(bad), "ok \uFFFD\uFFFD haha,");
    EXPECT_EQ(clean_text_for_speech(bad).text, "ok \uFFFD\uFFFD");
}

}  // namespace
}  // namespace vellumora::tts
