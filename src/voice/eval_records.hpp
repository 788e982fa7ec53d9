#pragma once
// The records of a voice session's evaluation: the learner's acoustic measurements and the
// IELTS-style verdict, read with the core strict reader (from the model's JSON and from the
// page's arguments) and written as compact JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vellumora::voice {

struct AcousticFeatures {
    float speech_rate_wpm = 0;
    std::uint32_t long_pause_count = 0;
    float avg_pause_ms = 0;
    std::uint32_t filler_count = 0;
    float user_speech_seconds = 0;
    std::uint32_t user_word_count = 0;
};

struct VoiceEvalResult {
    float fluency_band = 5.0f;
    std::string fluency_feedback;
    float lexical_band = 5.0f;
    std::string lexical_feedback;
    float grammar_band = 5.0f;
    std::string grammar_feedback;
    float pronunciation_band = 5.0f;
    std::string pronunciation_feedback;
    float overall_band = 5.0f;
    std::string overall_feedback;
    std::optional<AcousticFeatures> acoustic;
};

// The feedback of a criterion the model left out.
[[nodiscard]] std::string_view default_missing_feedback();

// Every key required.
[[nodiscard]] Result<AcousticFeatures> read_acoustic_features(const Json& value);
// Missing bands are 5.0, missing feedbacks the default text; `acoustic` null means none.
[[nodiscard]] Result<VoiceEvalResult> parse_voice_eval(std::string_view json_text);
[[nodiscard]] Result<VoiceEvalResult> read_voice_eval(const Json& value);

// `acoustic` left out when there are none; non-finite numbers as null.
[[nodiscard]] OrderedJson to_json(const AcousticFeatures& a);
[[nodiscard]] OrderedJson to_json(const VoiceEvalResult& r);

}  // namespace vellumora::voice
