#pragma once
// Speech synthesis's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::tts {

// Plays through the registered platform::AudioOutput when the host registered one, and
// registers the card speech of the vocabulary cards (vocabulary::CardSpeech) and of sentence
// study (study::CardSpeech).
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::tts
