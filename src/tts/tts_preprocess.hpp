#pragma once
// Making text speakable: stage directions, Markdown, reasoning blocks, code and pictographs out,
// laughter marked, and the emotion of a streamed piece read from its tags and emoji.
//
// Every function is pure, never fails (ill-formed UTF-8 is repaired first) and is safe from any
// thread.

#include <optional>
#include <string>
#include <string_view>

namespace vellumora::tts {

// The generation settings of one cloud-voice request; a field that is none is not sent.
struct VoiceParams {
    std::optional<std::string> emotion;  // one of kEmotionNames
    std::optional<float> speed;
    std::optional<float> volume;
    bool operator==(const VoiceParams&) const = default;
};

struct SpeechText {
    std::string text;
    VoiceParams params;  // speed 0.9 when the text holds "...", nothing else
};

// Whether `lower_name` is one of the 58 emotion names the cloud voice accepts.
[[nodiscard]] bool is_emotion_name(std::string_view lower_name);

// Stage directions become sounds ("*laughs*" -> "haha,"), short starred asides, emphasis
// markers and pictographs go, typographic quotes and dashes become plain ones, punctuation and
// blanks are tidied, and the ends trimmed.
[[nodiscard]] std::string preprocess_for_tts(std::string_view text);

// Reasoning blocks, Markdown markers, code and starred spans out, laughter as "[laughter]",
// white space runs as one blank.
[[nodiscard]] SpeechText clean_text_for_speech(std::string_view text);

struct EmotionPiece {
    std::string text;
    std::optional<std::string> emotion;
};
// The piece without its "[EMOTION:x]" and <emotion value="x"/> tags and pictographs, and the
// emotion they (or the first telling emoji) carry.
[[nodiscard]] EmotionPiece extract_emotion(std::string_view text);

// The emotion of the first character of `text` that the emoji table lists.
[[nodiscard]] std::optional<std::string> emotion_from_emoji(std::string_view text);

// `text` without the characters of the pictograph ranges.
[[nodiscard]] std::string strip_pictographs(std::string_view text);

}  // namespace vellumora::tts
