#pragma once
// The sentence cards' entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::study {

// Registers what a deck's deletion asks of the sentence cards (vocabulary::DeckSentenceCards).
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::study
