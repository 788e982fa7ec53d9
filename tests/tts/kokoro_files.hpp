#pragma once
// Local-voice fixtures: small ONNX models with the voice model's input and output names, and
// voice packs whose values tell which voice and which style row a synthesis used.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vellumora::tts::testing {

// The voice model's shape in miniature: "input_ids" [1, n] picks rows of a fixed 178 × 256
// table, "style" [1, 256] is added, then × a 256 × 300 matrix, tanh, × "speed", flattened to
// "waveform" (n × 300 values).
[[nodiscard]] std::string small_voice_model();
// A model whose "waveform" is its "style" input (256 values), so a test reads the style row.
[[nodiscard]] std::string style_echo_model();
// `voices` voices of 510 × 256 values; value = voice × 1000 + row.
void write_voice_pack(const std::filesystem::path& path, std::uint64_t voices);

}  // namespace vellumora::tts::testing
