#pragma once
// The speech engines as a whole: the engine report of the voice settings, and the chosen local
// voice ("selected_voice.txt" in ~/.config/vellumora). Blocking (files, one espeak-ng probe);
// safe from any thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "llm/config.hpp"
#include "tts/cartesia.hpp"

namespace vellumora::tts {

extern const std::array<VoiceEntry, 11> kKokoroVoices;

// {"id", "label"} per row, in table order.
[[nodiscard]] Json voice_entries_json(std::span<const VoiceEntry> table);

// The report of voice_tts_check: which engines are usable, their voices and hints.
[[nodiscard]] Json tts_engine_status(const llm::ModelsFolder& models);

// The file of the chosen voice in "~/.config/vellumora".
inline constexpr std::string_view kSelectedVoiceFile = "selected_voice.txt";
// "~/.config/vellumora/selected_voice.txt", the folder created (a failure is ignored).
[[nodiscard]] std::filesystem::path selected_voice_path();
// The stored voice index, within the voice pack (0 without one).
[[nodiscard]] std::uint64_t get_active_voice(const llm::ModelsFolder& models);
// Stores `voice_index`, limited to the pack's voices (0 without a pack). Error "Save voice: …".
[[nodiscard]] Result<void> set_active_voice(const llm::ModelsFolder& models,
                                            std::uint64_t voice_index);

// Whether the local voice can speak: a model file and espeak-ng are found.
[[nodiscard]] bool kokoro_usable(const llm::ModelsFolder& models);

}  // namespace vellumora::tts
