#pragma once
// A tiny whisper model in the ggml file format the recogniser loads, made on the spot: one layer
// each side, a handful of dimensions, and a decoder whose output is the same every step (its
// final layer norm has zero weight, so every position ends as the norm's bias). The next-token
// scores are therefore fixed by the token embeddings alone: the model "says" whatever the
// scores and whisper's own timestamp rules make it say, the same for any audio.
//
// English-only vocabulary of 51,864 tokens: text tokens 0..50255, end of text 50256, start of
// transcript 50257, timestamps from 50363 on (<|0.00|>, <|0.02|>, ...).

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace vellumora::testing {

inline constexpr std::int32_t kTinyEot = 50256;
inline constexpr std::int32_t kTinyTimestampBegin = 50363;

struct TinyWhisperModel {
    // The score of each token named here; every other token scores `other_score`.
    std::map<std::int32_t, float> scores;
    float other_score = -30.0f;
    // Texts of the first text tokens; unnamed ones become "x<id>".
    std::map<std::int32_t, std::string> words;
    std::int32_t text_words = 1000;  // how many text tokens the file's vocabulary lists
};

// A model that hears " hello" from 0 to 2 s in any audio.
[[nodiscard]] TinyWhisperModel tiny_hello_model();

// Writes the model to `path`.
void write_tiny_whisper_model(const std::filesystem::path& path, const TinyWhisperModel& model);

// The timestamp token for `seconds` (a multiple of 0.02).
[[nodiscard]] std::int32_t tiny_timestamp(double seconds);

}  // namespace vellumora::testing
