#pragma once
// Assessing the learner's side of a conversation: the examiner prompt, the model's verdict cut
// out of its answer and read as a VoiceEvalResult, and the one-shot model call the voice chat
// uses (with the model's thinking sections removed).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "llm/chat_records.hpp"
#include "llm/llm_provider.hpp"
#include "llm/reply_extract.hpp"
#include "voice/eval_records.hpp"

namespace vellumora::voice {

// The first balanced "{" … "}" of a model's answer (braces inside JSON strings do not count):
// the language models' reply reader.
using llm::extract_json_object;

// Removes every closed "<think>…</think>" section (and the white space after it), trims.
[[nodiscard]] std::string voice_strip_think(std::string_view text);

// The examiner instructions, the acoustic block when there are measurements, then the transcript.
[[nodiscard]] std::string eval_prompt(std::string_view transcript,
                                      const std::optional<AcousticFeatures>& acoustic);

// One complete answer of the provider (top-p 0.9, repeat penalty 1.1, presence penalty 0.3),
// without its thinking sections.
[[nodiscard]] Result<std::string> voice_llm_complete(const llm::ActiveProvider& provider,
                                                     const std::vector<llm::WireMessage>& messages,
                                                     std::uint32_t max_tokens, float temperature);

// Turns a model answer into the evaluation: errors "LLM returned no JSON. Response: {first 300
// characters}" and "JSON parse: {why}\nJSON: {json}". The result carries `acoustic` as given.
[[nodiscard]] Result<VoiceEvalResult> eval_from_reply(
    std::string_view reply, const std::optional<AcousticFeatures>& acoustic);

// The whole evaluation: one user message, 700 tokens, temperature 0.3.
[[nodiscard]] Result<VoiceEvalResult> voice_llm_eval(
    const llm::ActiveProvider& provider, std::string_view transcript,
    const std::optional<AcousticFeatures>& acoustic);

}  // namespace vellumora::voice
