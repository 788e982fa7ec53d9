#pragma once
// The card speech settings as card speech reads them: "card_tts.json" in "~/.config/vellumora"
// (written by the speech settings), read into CardTtsSpec with its defaults; and the voice
// parameters of one cloud-voice request. Safe from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vellumora::vocabulary {

inline constexpr const char* kCardTtsFile = "card_tts.json";

// {engine, voice_index, speed, volume, cartesia_voice_id}.
struct CardTtsSpec {
    std::string engine = "auto";  // "auto", "kokoro", "say", "cartesia" or any other text
    std::uint32_t voice_index = 0;
    float speed = 1.0f;
    float volume = 1.0f;
    std::optional<std::string> cartesia_voice_id;
};

// "{home}/.config/vellumora/card_tts.json", the folder created with its parents (a failure to
// create it is ignored).
[[nodiscard]] std::filesystem::path card_tts_spec_path();

// engine, voice_index (an integer of 0 or more) and speed are required; volume defaults to 1.0
// and cartesia_voice_id to none (a null is none). Also as an array of 3 to 5 values in that
// order ("struct CardTtsSpec with 5 elements"). Values are not clamped.
[[nodiscard]] Result<CardTtsSpec> parse_card_tts_spec(std::string_view text);
// The settings of card_tts_spec_path(); a file that is missing or does not read whole gives
// the defaults. Never fails, logs nothing.
[[nodiscard]] CardTtsSpec read_card_tts_spec();

// The voice parameters of one cloud-voice request; a field that is none is left out.
struct VoiceParams {
    std::optional<float> speed;
    std::optional<float> volume;
    std::optional<std::string> emotion;
};
// {"speed", "volume", "emotion"} as far as they are set ({} with nothing set).
[[nodiscard]] OrderedJson serialize_voice_params(const VoiceParams& p);

}  // namespace vellumora::vocabulary
