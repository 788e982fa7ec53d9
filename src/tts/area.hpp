#pragma once
// Speech synthesis's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::tts {

// Registers the program's espeak-ng data (EspeakData: the installed resources folder's, else the
// development tree's, when either holds "espeak-ng-data") and the card speech of the vocabulary
// cards (vocabulary::CardSpeech) and of sentence study (study::CardSpeech), both playing on the
// platform::AudioOutput the host registered.
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::tts
